#!/usr/bin/env bash
# Boots the emulated Raspberry Pi Zero once with the package's files in an initramfs and
# writes its serial console to a file; the guest's /init runs the cases (or the timings).
#
#   boot.sh --cache DIR --deb PACKAGE --helper REAP --log FILE [--kernel 6.1|6.12]
#           [--add FILE GUEST_PATH]... [--append KERNEL_ARGS] [--timeout SECONDS]
#
# PACKAGE is the .deb unpacked into the guest, whatever files it holds; REAP is the static
# run-and-reap helper (bench/reap.cpp) the guest runs every program through. The kernel is the
# Pi Zero and 1's armel kernel of Debian 12 (6.1, CFS, the default) or of Debian 13 (6.12,
# EEVDF), whatever Debian this machine runs. DIR caches each kernel with its release's
# busybox-static, fetched with apt-get download on first use through an apt configuration of
# its own in DIR. Exits 0 when the guest got through its /init, 77 (with a line saying why) when
# the guest cannot be had on this machine, else 1; a skip is a failure (1) when CI=true or
# MOTION_PINGPONG_BOARD_REQUIRED=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cache='' deb='' helper='' log='' kernel_version=6.1 append='' timeout=${MOTION_PINGPONG_BOARD_TIMEOUT:-300}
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

# The line the checking tests read to tell a skip from a failure. Where the board must boot
# (CI=true, or MOTION_PINGPONG_BOARD_REQUIRED=1), a skip is a failure: a green CI booted both kernels.
skip() {
    echo "board: skipped: $*" | tee "$log"
    if [[ ${CI:-} == true || ${MOTION_PINGPONG_BOARD_REQUIRED:-} == 1 ]]; then
        echo "board: the boot is required here (CI=true or MOTION_PINGPONG_BOARD_REQUIRED=1): failed" >&2
        exit 1
    fi
    exit 77
}

[[ -f $deb ]] || skip "no package $deb (cpack -G DEB makes it)"
# Each missing tool with its package, on the skip's one line.
missing=$("$here/../../tools/need" qemu-system-arm qemu-system-arm fdtput device-tree-compiler cpio cpio gzip gzip \
    dpkg-deb dpkg apt-get apt apt-cache apt flock util-linux 2>&1) || skip "${missing//$'\n'/; }"

# The one file matching a glob, or nothing; never a failure under pipefail.
first() {
    local matches
    matches=$(compgen -G "$1" || true)
    echo "${matches%%$'\n'*}"
}

# Each kernel and a static shell come from the armel packages of the Debian release that ships
# that kernel, through an apt configuration of its own in the cache (its own sources, lists and
# archives; signatures checked against Debian's archive keyring as for the machine's sources):
# nothing is installed, and neither the machine's sources nor its dpkg architectures change.
# Absolute, as apt takes a relative path from /etc/apt.
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
exec 8>"$cache/.lock"
flock 8
case $kernel_version in
6.1) suite=bookworm release="Debian 12" ;;
6.12) suite=trixie release="Debian 13" ;;
esac
kernel_dir=$cache/kernel-$kernel_version
scratch=$kernel_dir/apt
apt_options=(-o "Dir::Etc::sourcelist=$scratch/sources.list" -o "Dir::Etc::sourceparts=$scratch/sources.list.d"
    -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache" -o Dir::State::status=/dev/null
    -o APT::Architecture=armel -o APT::Architectures::=armel -o APT::Sandbox::User=root)
# The Debian archive this machine's apt uses, else Debian's own.
mirror=$("$here/../../tools/debian-mirror" 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
if [[ -z $(first "$kernel_dir/linux-image-*_armel.deb") || -z $(first "$kernel_dir/busybox-static_*_armel.deb") ]]; then
    rm -rf "$kernel_dir"
    mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial" "$scratch/sources.list.d"
    echo "deb [arch=armel signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$scratch/sources.list"
    apt-get "${apt_options[@]}" update >&2 || skip "apt-get update of $suite (armel) from $mirror into $scratch failed"
    # An archive may not serve the newest kernel its index names (a mirror behind its index):
    # the newest one that downloads is taken.
    kernels=$(apt-cache "${apt_options[@]}" pkgnames linux-image- | grep -E '^linux-image-[0-9][^ ]*-rpi$' | sort -rV || true)
    [[ -n $kernels ]] || skip "the $suite (armel) lists from $mirror name no linux-image-*-rpi"
    for package in $kernels; do
        if (cd "$kernel_dir" && apt-get "${apt_options[@]}" download "$package:armel") >&2; then
            break
        fi
        echo "board: $package:armel did not download, trying an older one" >&2
    done
    [[ -n $(first "$kernel_dir/linux-image-*_armel.deb") ]] || skip "no linux-image-*-rpi:armel of $suite downloaded from $mirror"
    (cd "$kernel_dir" && apt-get "${apt_options[@]}" download busybox-static:armel) >&2 ||
        skip "apt-get download busybox-static:armel of $suite from $mirror failed"
fi
if [[ ! -d $kernel_dir/root ]]; then
    rm -rf "$kernel_dir/root.new" "$kernel_dir/bcm2835-rpi-zero.dtb"
    dpkg-deb -x "$(first "$kernel_dir/linux-image-*_armel.deb")" "$kernel_dir/root.new"
    dpkg-deb -x "$(first "$kernel_dir/busybox-static_*_armel.deb")" "$kernel_dir/root.new"
    mv "$kernel_dir/root.new" "$kernel_dir/root"
fi
kernel=$(first "$kernel_dir/root/boot/vmlinuz-*")
[[ -n $kernel ]] || skip "no /boot/vmlinuz-* in $(first "$kernel_dir/linux-image-*_armel.deb")"
kernel_deb=$(first "$kernel_dir/linux-image-*_armel.deb")
echo "board: booting Linux ${kernel##*/vmlinuz-} of $release ($suite), ${kernel_deb##*/}"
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
# Debian 12's busybox-static ships bin/busybox, Debian 13's usr/bin/busybox.
busybox=$(first "$kernel_dir/root/bin/busybox")
busybox=${busybox:-$(first "$kernel_dir/root/usr/bin/busybox")}
[[ -n $busybox ]] || skip "no bin/busybox or usr/bin/busybox in $(first "$kernel_dir/busybox-static_*_armel.deb")"
cp "$busybox" "$root/bin/busybox"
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
# -icount shift=0: guest time is one nanosecond per instruction run. On host time, a QEMU thread
# that the host preempts between the kernel's read of the system timer and its write of the next
# compare value can leave that value in the past; QEMU 7.2's raspi0 timer then fires only when
# the 32-bit counter comes round again, 71.6 minutes on, and the guest, which has no other
# clock event, sleeps until the boot's bound ends it.
qemu-system-arm -M raspi0 -icount shift=0 -kernel "$kernel" -dtb "$dtb" -initrd "$work/initramfs.gz" \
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
