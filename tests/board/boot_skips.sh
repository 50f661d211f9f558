#!/usr/bin/env bash
# Checks that each way the emulated board cannot be had on a machine ends boot.sh with 77 and
# a line saying why, on its output and in the console log that the board tests read.
#
#   boot_skips.sh BOOT_SH HELPER
set -euo pipefail
boot=$1 helper=$2
# Each case takes away one thing that the others need.
for tool in qemu-system-arm fdtput cpio gzip dpkg-deb apt-get apt-cache; do
    if ! command -v "$tool" >/dev/null; then
        echo "no $tool on this machine: the skips cannot be told apart"
        exit 77
    fi
done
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

# dpkg as it is, but knowing no foreign architecture, or armel alone.
real_dpkg=$(command -v dpkg)
for architectures in no-armel:'' armel:armel; do
    mkdir "$work/${architectures%%:*}"
    cat >"$work/${architectures%%:*}/dpkg" <<STUB
#!/bin/sh
if [ "\$1" = --print-foreign-architectures ]; then
    [ -n "${architectures#*:}" ] && echo "${architectures#*:}"
    exit 0
fi
exec "$real_dpkg" "\$@"
STUB
    chmod +x "$work/${architectures%%:*}/dpkg"
done

# An apt state with armel configured but no lists yet, as before the first apt-get update;
# busybox is in the cache already, so the kernel's look-up is what meets it.
mkdir -p "$work/lists/partial" "$work/cache-no-lists"
printf 'Dir::State::Lists "%s";\n' "$work/lists" >"$work/apt.conf"
: >"$work/cache-no-lists/busybox-static_1_armel.deb"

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
    local log=$work/$name.log status=0 output
    output=$(env "${environment[@]}" "$boot" --helper "$helper" --log "$log" "$@" 2>&1) || status=$?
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
check no-qemu "no qemu-system-arm on this machine" "PATH=$work/no-qemu" \
    -- --cache "$work/cache" --deb "$work/package.deb"
check no-armel "armel is no dpkg architecture here" "PATH=$work/no-armel:$PATH" \
    -- --cache "$work/cache" --deb "$work/package.deb"
check no-apt-lists "apt-cache knows no linux-image-rpi:armel" "APT_CONFIG=$work/apt.conf" "PATH=$work/armel:$PATH" \
    -- --cache "$work/cache-no-lists" --deb "$work/package.deb"
((failures == 0))
