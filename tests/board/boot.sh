#!/usr/bin/env bash
# Boots the emulated Raspberry Pi Zero once with the package's files in an initramfs and
# writes its serial console to a file; the guest's /init runs the cases (or the timings).
#
#   boot.sh --cache DIR --deb-dir PACKAGES --helper BOARD_RUN --log FILE
#           [--add FILE GUEST_PATH]... [--append KERNEL_ARGS] [--icount] [--timeout SECONDS]
#
# The newest .deb in PACKAGES is the package unpacked into the guest, whatever files it holds.
# DIR caches Debian's armel kernel and busybox-static, fetched with apt-get download on first
# use. Exits 0 when the guest got through its /init, 77 (with a line saying why) when the
# guest cannot be had on this machine, else 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cache='' debs='' helper='' log='' append='' icount=() timeout=${MOTION_PINGPONG_BOARD_TIMEOUT:-300}
adds=()
while (($#)); do
    case $1 in
    --cache) cache=$2; shift 2 ;;
    --deb-dir) debs=$2; shift 2 ;;
    --helper) helper=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --add) adds+=("$2" "$3"); shift 3 ;;
    --append) append=$2; shift 2 ;;
    --icount) icount=(-icount shift=0); shift ;;
    --timeout) timeout=$2; shift 2 ;;
    *) echo "boot.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [[ -z $cache || -z $debs || -z $helper || -z $log ]]; then
    echo "usage: boot.sh --cache DIR --deb-dir PACKAGES --helper BOARD_RUN --log FILE [...]" >&2
    exit 2
fi
mkdir -p "$(dirname "$log")"
rm -f "$log"
deb=$(ls -t "$debs"/*.deb 2>/dev/null | head -n 1)
if [[ -z $deb ]]; then
    echo "boot.sh: no package in $debs" >&2
    exit 1
fi

# The line the checking tests read to tell a skip from a failure.
skip() {
    echo "board: skipped: $*" | tee "$log"
    exit 77
}

for tool in qemu-system-arm fdtput cpio gzip dpkg-deb apt-get; do
    command -v "$tool" >/dev/null || skip "no $tool on this machine (Debian: apt-get install qemu-system-arm device-tree-compiler cpio)"
done

# Debian's armel kernel for the Pi Zero and 1, and a static shell: fetched once, never installed.
mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8
if ! compgen -G "$cache/linux-image-*_armel.deb" >/dev/null || ! compgen -G "$cache/busybox-static_*_armel.deb" >/dev/null; then
    dpkg --print-foreign-architectures | grep -qx armel ||
        skip "armel is no dpkg architecture here (dpkg --add-architecture armel && apt-get update)"
    kernel_package=$(apt-cache depends linux-image-rpi:armel 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-rpi\)\(:armel\)\{0,1\}$/\1/p' | head -n 1)
    [[ -n $kernel_package ]] || skip "apt-cache knows no linux-image-rpi:armel (apt-get update?)"
    rm -rf "$cache"/*.deb "$cache/root" "$cache/bcm2835-rpi-zero.dtb"
    (cd "$cache" && apt-get download "$kernel_package:armel" busybox-static:armel) >&2 ||
        skip "apt-get download $kernel_package:armel busybox-static:armel failed"
fi
if [[ ! -d $cache/root ]]; then
    rm -rf "$cache/root.new"
    for package in "$cache"/linux-image-*_armel.deb "$cache"/busybox-static_*_armel.deb; do
        dpkg-deb -x "$package" "$cache/root.new"
    done
    mv "$cache/root.new" "$cache/root"
fi
kernel=$(compgen -G "$cache/root/boot/vmlinuz-*" | head -n 1)
dtb=$cache/bcm2835-rpi-zero.dtb
if [[ ! -f $dtb ]]; then
    # QEMU's raspi0 has no ASB register block, on which the power driver would stop the boot;
    # the watchdog keeps its own range, through which poweroff still works.
    cp "$(compgen -G "$cache/root/usr/lib/linux-image-*/bcm2835-rpi-zero.dtb" | head -n 1)" "$dtb.new"
    fdtput -t x "$dtb.new" /soc/watchdog@7e100000 reg 0x7e100000 0x114
    fdtput -t s "$dtb.new" /soc/watchdog@7e100000 reg-names pm
    mv "$dtb.new" "$dtb"
fi
flock -u 8

# The initramfs: busybox, the whole package as it is shipped, the helper and /init.
work=$(mktemp -d "${log%/*}/board-initramfs.XXXXXX")
qemu=
cleanup() {
    if [[ -n $qemu ]] && kill -0 "$qemu" 2>/dev/null; then
        kill -TERM "$qemu" 2>/dev/null || true
        sleep 1
        kill -KILL "$qemu" 2>/dev/null || true
        wait "$qemu" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
root=$work/root
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
cp "$cache/root/bin/busybox" "$root/bin/busybox"
dpkg-deb -x "$deb" "$root"
install -m 0755 "$helper" "$root/bin/board_run"
install -m 0755 "$here/init" "$root/init"
for ((i = 0; i < ${#adds[@]}; i += 2)); do
    install -D -m 0755 "${adds[i]}" "$root${adds[i + 1]}"
done
(cd "$root" && find . | cpio -o -H newc --quiet -R 0:0) | gzip -1 >"$work/initramfs.gz"

# Bounded: a guest that hangs ends here, and QEMU, which now and then stays after poweroff,
# is ended by its pid a grace period after the guest is done.
start=$(date +%s%N) boot_start=$SECONDS
elapsed() {
    local ms=$((($(date +%s%N) - start) / 1000000))
    printf '%d.%03d s' $((ms / 1000)) $((ms % 1000))
}
qemu-system-arm -M raspi0 "${icount[@]}" -kernel "$kernel" -dtb "$dtb" -initrd "$work/initramfs.gz" \
    -append "console=ttyAMA0 rdinit=/init panic=-1 $append" \
    -display none -monitor none -serial "file:$log" -no-reboot </dev/null >&2 &
qemu=$!
up='' done_at=''
while kill -0 "$qemu" 2>/dev/null; do
    if [[ -z $up ]] && grep -q '^@@board up' "$log" 2>/dev/null; then
        up=1
        echo "board: $(elapsed) of host time from QEMU's start to /init" >&2
    fi
    if [[ -z $done_at ]] && grep -q '^@@board done' "$log" 2>/dev/null; then
        done_at=$SECONDS
    fi
    if [[ -n $done_at ]] && ((SECONDS - done_at > 10)); then
        echo "board: QEMU did not exit after poweroff, ended it" >&2
        break
    fi
    if ((SECONDS - boot_start > timeout)); then
        echo "board: the guest did not finish within $timeout s" >&2
        break
    fi
    sleep 0.2
done
echo "board: $(elapsed) of host time from QEMU's start to its end" >&2
grep -q '^@@board done' "$log" || {
    echo "board: the guest did not get through /init; the end of its console:" >&2
    tail -n 40 "$log" >&2
    exit 1
}
