#!/usr/bin/env bash
# Boots the emulated Raspberry Pi Zero once with the package's files in an initramfs and
# writes its serial console to a file; the guest's /init runs the cases (or the timings).
#
#   boot.sh --cache DIR --deb PACKAGE --helper REAP --log FILE [--kernel 6.1|6.12]
#           [--add FILE GUEST_PATH]... [--append KERNEL_ARGS] [--icount] [--timeout SECONDS]
#
# PACKAGE is the .deb unpacked into the guest, whatever files it holds; REAP is the static
# run-and-reap helper (bench/reap.cpp) the guest runs every program through. The kernel is
# Debian 12's own for the Pi Zero and 1 (6.1, the default) or the same boards' 6.12 from
# bookworm-backports. DIR caches the kernels and busybox-static, fetched with apt-get download
# on first use: 6.1 and busybox through this machine's apt lists, 6.12 through an apt
# configuration of its own in DIR, so the machine's sources stay as they are. Exits 0 when the
# guest got through its /init, 77 (with a line saying why) when the guest cannot be had on this
# machine, else 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cache='' deb='' helper='' log='' kernel_version=6.1 append='' icount=() timeout=${MOTION_PINGPONG_BOARD_TIMEOUT:-300}
adds=()
while (($#)); do
    case $1 in
    --cache) cache=$2; shift 2 ;;
    --deb) deb=$2; shift 2 ;;
    --helper) helper=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --kernel) kernel_version=$2; shift 2 ;;
    --add) adds+=("$2" "$3"); shift 3 ;;
    --append) append=$2; shift 2 ;;
    --icount) icount=(-icount shift=0); shift ;;
    --timeout) timeout=$2; shift 2 ;;
    *) echo "boot.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [[ -z $cache || -z $deb || -z $helper || -z $log ]]; then
    echo "usage: boot.sh --cache DIR --deb PACKAGE --helper REAP --log FILE [...]" >&2
    exit 2
fi
case $kernel_version in
6.1 | 6.12) ;;
*) echo "boot.sh: --kernel is 6.1 or 6.12, not $kernel_version" >&2; exit 2 ;;
esac
mkdir -p "$(dirname "$log")"
rm -f "$log"

# The line the checking tests read to tell a skip from a failure.
skip() {
    echo "board: skipped: $*" | tee "$log"
    exit 77
}

[[ -f $deb ]] || skip "no package $deb (cpack -G DEB makes it)"
for tool in qemu-system-arm fdtput cpio gzip dpkg-deb apt-get apt-cache; do
    command -v "$tool" >/dev/null || skip "no $tool on this machine (Debian: apt-get install qemu-system-arm device-tree-compiler cpio)"
done

# The one file matching a glob, or nothing; never a failure under pipefail.
first() {
    local matches
    matches=$(compgen -G "$1" || true)
    echo "${matches%%$'\n'*}"
}

# Debian's armel kernel packages for the Pi Zero and 1, and a static shell: fetched once,
# never installed. Absolute, as apt takes a relative path from /etc/apt.
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
exec 8>"$cache/.lock"
flock 8
if [[ -z $(first "$cache/busybox-static_*_armel.deb") ]]; then
    dpkg --print-foreign-architectures | grep -qx armel ||
        skip "armel is no dpkg architecture here (dpkg --add-architecture armel && apt-get update)"
    (cd "$cache" && apt-get download busybox-static:armel) >&2 ||
        skip "apt-get download busybox-static:armel failed (apt-get update?)"
fi
kernel_dir=$cache/kernel-$kernel_version
apt_options=()
if [[ $kernel_version == 6.12 ]]; then
    # A scratch apt state that knows bookworm-backports' armel packages alone, signatures
    # checked against Debian's archive keyring as for the machine's own sources.
    scratch=$kernel_dir/apt
    # An empty folder for the parts: apt 2.6 reads "-" as a folder's name and warns.
    apt_options=(-o "Dir::Etc::sourcelist=$scratch/sources.list" -o "Dir::Etc::sourceparts=$scratch/sources.list.d"
        -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache" -o Dir::State::status=/dev/null
        -o APT::Architecture=armel -o APT::Architectures::=armel)
fi
if [[ -z $(first "$kernel_dir/linux-image-*_armel.deb") ]]; then
    if [[ $kernel_version == 6.12 ]]; then
        mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial" "$scratch/sources.list.d"
        echo "deb [arch=armel signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" >"$scratch/sources.list"
        apt-get "${apt_options[@]}" update >&2 ||
            skip "apt-get update of bookworm-backports (armel) into $scratch failed"
    else
        dpkg --print-foreign-architectures | grep -qx armel ||
            skip "armel is no dpkg architecture here (dpkg --add-architecture armel && apt-get update)"
    fi
    # apt-cache exits 100 when its lists hold no such package, as before a first apt-get update.
    depends=$(apt-cache "${apt_options[@]}" depends linux-image-rpi:armel 2>/dev/null) ||
        skip "apt-cache knows no linux-image-rpi:armel (apt-get update?)"
    kernel_package=$(sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-rpi\)\(:armel\)\{0,1\}$/\1/p' <<<"$depends" | head -n 1)
    [[ -n $kernel_package ]] || skip "apt-cache knows no linux-image-*-rpi that linux-image-rpi:armel depends on"
    rm -rf "$kernel_dir"/*.deb "$kernel_dir/root" "$kernel_dir/bcm2835-rpi-zero.dtb"
    mkdir -p "$kernel_dir"
    (cd "$kernel_dir" && apt-get "${apt_options[@]}" download "$kernel_package:armel") >&2 ||
        skip "apt-get download $kernel_package:armel failed"
fi
if [[ ! -d $kernel_dir/root ]]; then
    rm -rf "$kernel_dir/root.new"
    dpkg-deb -x "$(first "$kernel_dir/linux-image-*_armel.deb")" "$kernel_dir/root.new"
    dpkg-deb -x "$(first "$cache/busybox-static_*_armel.deb")" "$kernel_dir/root.new"
    mv "$kernel_dir/root.new" "$kernel_dir/root"
fi
kernel=$(first "$kernel_dir/root/boot/vmlinuz-*")
[[ -n $kernel ]] || skip "no /boot/vmlinuz-* in $(first "$kernel_dir/linux-image-*_armel.deb")"
dtb=$kernel_dir/bcm2835-rpi-zero.dtb
if [[ ! -f $dtb ]]; then
    source_dtb=$(first "$kernel_dir/root/usr/lib/linux-image-*/bcm2835-rpi-zero.dtb")
    [[ -n $source_dtb ]] || skip "no bcm2835-rpi-zero.dtb in the kernel package"
    # QEMU's raspi0 has no ASB register block, on which the power driver would stop the boot;
    # the watchdog keeps its own range, through which poweroff still works.
    cp "$source_dtb" "$dtb.new"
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
cp "$kernel_dir/root/bin/busybox" "$root/bin/busybox"
dpkg-deb -x "$deb" "$root"
install -m 0755 "$helper" "$root/bin/reap"
install -m 0755 "$here/init" "$root/init"
install -m 0644 "$here/cases" "$root/cases"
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
# cryptomgr.notests: 6.12 runs the crypto self-tests in kernel threads for about a second after
# /init starts, and every run in that time would share the one core with them; off, not waited for.
qemu-system-arm -M raspi0 "${icount[@]}" -kernel "$kernel" -dtb "$dtb" -initrd "$work/initramfs.gz" \
    -append "console=ttyAMA0 rdinit=/init panic=-1 cryptomgr.notests $append" \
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
