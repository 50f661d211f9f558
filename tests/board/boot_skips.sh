#!/usr/bin/env bash
# Checks that each way the emulated board cannot be had on a machine ends boot.sh with 77 and
# a line saying why, on its output and in the console log that the board tests read; that a
# required boot fails instead; and that a kernel the archive does not serve gives way to an older one.
#
#   boot_skips.sh BOOT_SH HELPER
set -euo pipefail
boot=$1 helper=$2
# Each case takes away one thing that the others need.
if ! "$(dirname "$0")/../../tools/need" qemu-system-arm qemu-system-arm fdtput device-tree-compiler cpio cpio \
    gzip gzip dpkg-deb dpkg apt-get apt apt-cache apt; then
    echo "the skips cannot be told apart here"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/motion_pingpong_boot_skips.XXXXXX")
trap 'rm -rf "$work"' EXIT

: >"$work/package.deb"  # never unpacked: every case stops before the guest is made

# A PATH holding every program of this one but qemu-system-arm.
mkdir "$work/no-qemu"
IFS=: read -r -a path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    [[ -d $dir ]] || continue
    for program in "$dir"/*; do
        name=${program##*/}
        if [[ $name != qemu-system-arm && -x $program && ! -e $work/no-qemu/$name ]]; then
            ln -s "$program" "$work/no-qemu/$name"
        fi
    done
done

# apt-get as it is, but failing every update, as where the archive cannot be reached.
mkdir "$work/no-archive"
real_apt_get=$(command -v apt-get)
cat >"$work/no-archive/apt-get" <<STUB
#!/bin/sh
for argument; do
    [ "\$argument" = update ] && exit 100
done
exec "$real_apt_get" "\$@"
STUB
chmod +x "$work/no-archive/apt-get"

# An archive whose index names a newer kernel than it serves: the newest, 6.12.10, answers 404,
# and 6.12.9 downloads (a package holding only the kernel image, so the boot stops at the
# missing device tree); busybox in Debian 13's layout, usr/bin/busybox.
mkdir -p "$work/behind" "$work/debs"
for package in linux-image-6.12.9+deb13-rpi:boot/vmlinuz-6.12.9+deb13-rpi busybox-static:usr/bin/busybox; do
    name=${package%%:*} file=${package#*:}
    mkdir -p "$work/debs/$name/DEBIAN" "$work/debs/$name/$(dirname "$file")"
    : >"$work/debs/$name/$file"
    printf 'Package: %s\nVersion: 1\nArchitecture: armel\nMaintainer: none <none@invalid>\nDescription: stand-in\n' \
        "${name%%+*}" >"$work/debs/$name/DEBIAN/control"
    dpkg-deb --build "$work/debs/$name" "$work/debs/${name}_1_armel.deb" >/dev/null
done
cat >"$work/behind/apt-cache" <<STUB
#!/bin/sh
printf 'linux-image-rpi\nlinux-image-6.12.9+deb13-rpi\nlinux-image-6.12.10+deb13-rpi\n'
STUB
cat >"$work/behind/apt-get" <<STUB
#!/bin/sh
for argument; do last=\$argument; done
case \$last in
update) exit 0 ;;
linux-image-6.12.9+deb13-rpi:armel | busybox-static:armel) cp "$work/debs/\${last%:armel}_1_armel.deb" . ;;
*) echo "E: Failed to fetch \$last  404  Not Found" >&2; exit 100 ;;
esac
STUB
chmod +x "$work/behind/apt-cache" "$work/behind/apt-get"

failures=0
# check NAME MESSAGE [VARIABLE=VALUE]... -- BOOT ARGUMENT...
check() {
    local name=$1 message=$2 environment=()
    shift 2
    while [[ $1 != -- ]]; do
        environment+=("$1")
        shift
    done
    shift
    local log=$work/$name.log status=0
    output=$(env -u CI -u MOTION_PINGPONG_BOARD_REQUIRED "${environment[@]}" "$boot" --helper "$helper" --log "$log" "$@" 2>&1) || status=$?
    if ((status != 77)); then
        echo "FAIL $name: exit $status, expected 77; output:" >&2
        echo "$output" >&2
        failures=$((failures + 1))
    elif ! grep -qF "board: skipped: $message" "$log" || ! grep -qF "board: skipped: $message" <<<"$output"; then
        echo "FAIL $name: no line 'board: skipped: $message'; output:" >&2
        echo "$output" >&2
        failures=$((failures + 1))
    else
        echo "ok $name: $(head -n 1 "$log")"
    fi
}

check no-package "no package $work/missing.deb" \
    -- --cache "$work/cache" --deb "$work/missing.deb"
check no-qemu "need: no qemu-system-arm on PATH: install Debian's package qemu-system-arm" "PATH=$work/no-qemu" \
    -- --cache "$work/cache" --deb "$work/package.deb"
check no-archive "apt-get update of bookworm (armel) from" "PATH=$work/no-archive:$PATH" \
    -- --cache "$work/cache" --deb "$work/package.deb"
check no-archive-6.12 "apt-get update of trixie (armel) from" "PATH=$work/no-archive:$PATH" \
    -- --cache "$work/cache" --deb "$work/package.deb" --kernel 6.12

# Where the boot is required, the same skip says why and fails.
status=0
output=$(env MOTION_PINGPONG_BOARD_REQUIRED=1 "$boot" --helper "$helper" --log "$work/required.log" \
    --cache "$work/cache" --deb "$work/missing.deb" 2>&1) || status=$?
if ((status != 1)) || ! grep -qF "board: skipped: no package" <<<"$output"; then
    echo "FAIL required: exit $status, expected 1 with the skip's line; output:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
else
    echo "ok required: exit 1: $(head -n 1 "$work/required.log")"
fi
check newest-not-served "no bcm2835-rpi-zero.dtb in the kernel package" "PATH=$work/behind:$PATH" \
    -- --cache "$work/cache-behind" --deb "$work/package.deb" --kernel 6.12
for line in "board: linux-image-6.12.10+deb13-rpi:armel did not download, trying an older one" \
    "board: booting Linux 6.12.9+deb13-rpi of Debian 13 (trixie)"; do
    if ! grep -qF "$line" <<<"$output"; then
        echo "FAIL newest-not-served: no line '$line'" >&2
        failures=$((failures + 1))
    fi
done

((failures == 0))
