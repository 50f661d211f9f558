#!/usr/bin/env bash
# Times whole runs on the emulated Raspberry Pi Zero and prints one table: the median wall and
# CPU time per run of the package's program (the yield build), of the spin build, and of one
# static process doing nothing (busybox true).
#
#   bench/board_timing.sh [RUNS]        RUNS timed runs of each (default 9)
#
# Builds build-armv6-static (preset armv6-static) and its package, and the spin build in
# build-armv6-static-spin (the same preset with -DMOTION_PINGPONG_YIELD=OFF), then boots the
# guest of the board test once with -icount shift=0: guest time is then one nanosecond per
# emulated instruction, whatever else the host is doing. Every run goes through the board
# test's helper, which waits for the program's forked child too. Nothing here runs on the
# host's names: the guest has a /dev/shm of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
yield_dir=build-armv6-static
spin_dir=build-armv6-static-spin

cmake --preset armv6-static >/dev/null
cmake --build "$yield_dir" -j"$(nproc)" --target motion_pingpong board_run >/dev/null
cmake --preset armv6-static -B "$spin_dir" -DMOTION_PINGPONG_YIELD=OFF -DMOTION_PINGPONG_TESTS=OFF >/dev/null
cmake --build "$spin_dir" -j"$(nproc)" --target motion_pingpong >/dev/null

bench=$yield_dir/board/bench
rm -rf "$bench"
(cd "$yield_dir" && cpack -G DEB -B "$PWD/board/bench/package" >/dev/null)

status=0
tests/board/boot.sh --cache "$yield_dir/board/cache" --deb-dir "$bench/package" \
    --helper "$yield_dir/tests/board_run" --log "$bench/console.log" --icount \
    --append "board.mode=bench board.runs=$runs" \
    --add "$spin_dir/motion_pingpong" /opt/spin/motion_pingpong >&2 || status=$?
if ((status == 77)); then
    exit 0  # boot.sh has said why the guest cannot be had here
fi
((status == 0)) || exit "$status"

tr -d '\r' <"$bench/console.log" | awk -v runs="$runs" '
    $1 == "@@board" && $2 == "up" { kernel = $3 }
    $1 == "@@time" { n[$2]++; wall[$2, n[$2]] = $3; cpu[$2, n[$2]] = $4 }
    function median(values, count,    i, j, t, sorted) {
        for (i = 1; i <= count; ++i) sorted[i] = values[i]
        for (i = 2; i <= count; ++i)
            for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
    }
    END {
        printf "Emulated Raspberry Pi Zero (qemu-system-arm -M raspi0, -icount shift=0, kernel %s), median of %d runs each\n\n", kernel, runs
        printf "| build | median wall time per run | median CPU time per run |\n"
        printf "|---|---:|---:|\n"
        split("yield spin nothing", order, " ")
        label["yield"] = "the package'"'"'s program (MOTION_PINGPONG_YIELD=ON)"
        label["spin"] = "the spin build (MOTION_PINGPONG_YIELD=OFF)"
        label["nothing"] = "one static process doing nothing (busybox true)"
        for (k = 1; k <= 3; ++k) {
            b = order[k]
            for (i = 1; i <= n[b]; ++i) { w[i] = wall[b, i]; c[i] = cpu[b, i] }
            printf "| %s | %.2f ms | %.2f ms |\n", label[b], median(w, n[b]) / 1000, median(c, n[b]) / 1000
        }
    }'
