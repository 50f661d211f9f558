#!/usr/bin/env bash
# Times whole runs on the emulated Raspberry Pi Zero, under each kernel the boards run, and
# prints one table per kernel: the median wall and CPU time per run of the package's program
# (the yield build), of the spin build, of the reference (two processes handing over through
# blocking semaphores, bench/reference.cpp) and of one static process doing nothing, each with
# its ratio to the reference; then the transcript shapes seen and each process's polls,
# yields and sleeps per run, from the counting builds (tests/preload/wait_count.cpp). Each kernel is
# booted twice: unloaded, and with a CPU hog (a busy shell loop at nice 0) beside the timed runs.
#
#   bench/board_timing.sh [RUNS]        RUNS timed runs of each (default 9)
#
# EXTRA="NAME=PROGRAM ..." times more static ARM programs beside them (an older build, say), and
# EXTRA_COUNTED="NAME=PROGRAM ..." runs more counting builds.
# Builds build-board-timing-yield (preset armv6-static without the tests) and its package, and
# the spin build in build-board-timing-spin (the same with -DMOTION_PINGPONG_YIELD=OFF), folders of
# its own, so that the reader's build folders stay as they were; takes the kernels from the board
# test's cache in build-armv6-static when that has both, else fetches them once into its own; then
# boots the guest of the board test once per kernel with -icount shift=0: guest time is then
# one nanosecond per emulated instruction, whatever else the host is doing. The programs run
# round-robin, each through the static run-and-reap helper, which waits for the program's
# forked child too. Nothing here runs on the host's names: the guest has a /dev/shm of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
yield_dir=build-board-timing-yield
spin_dir=build-board-timing-spin
cache=$yield_dir/board/cache
if [[ -d build-armv6-static/board/cache/kernel-6.1/root && -d build-armv6-static/board/cache/kernel-6.12/root ]]; then
    cache=build-armv6-static/board/cache
fi
bench_targets=(motion_pingpong motion_pingpong_reap motion_pingpong_reference motion_pingpong_counted)

cmake --preset armv6-static -B "$yield_dir" -DMOTION_PINGPONG_TESTS=OFF >/dev/null
cmake --build "$yield_dir" -j"$(nproc)" >/dev/null
cmake --preset armv6-static -B "$spin_dir" -DMOTION_PINGPONG_YIELD=OFF -DMOTION_PINGPONG_TESTS=OFF >/dev/null
cmake --build "$spin_dir" -j"$(nproc)" --target "${bench_targets[@]}" >/dev/null

bench=$yield_dir/board/bench
rm -rf "$bench"
(cd "$yield_dir" && cpack -G DEB -B "$PWD/board/bench/package" >/dev/null)
debs=("$bench"/package/*.deb)
adds=(--add "$spin_dir/motion_pingpong" /opt/bench/spin
    --add "$yield_dir/bench/motion_pingpong_reference" /opt/bench/reference
    --add "$yield_dir/bench/motion_pingpong_counted" /opt/count/package
    --add "$spin_dir/bench/motion_pingpong_counted" /opt/count/spin)
for extra in ${EXTRA:-}; do
    adds+=(--add "${extra#*=}" "/opt/bench/${extra%%=*}")
done
for extra in ${EXTRA_COUNTED:-}; do
    adds+=(--add "${extra#*=}" "/opt/count/${extra%%=*}")
done

for kernel in 6.1 6.12; do
  for hog in 0 1; do
    status=0
    log=$bench/console-$kernel-hog$hog.log
    tests/board/boot.sh --cache "$cache" --kernel "$kernel" --deb "${debs[0]}" \
        --helper "$yield_dir/bench/motion_pingpong_reap" --log "$log" \
        --append "board.mode=bench board.runs=$runs board.hog=$hog" "${adds[@]}" >&2 || status=$?
    if ((status == 77)); then
        continue  # boot.sh has said why the guest cannot be had here
    fi
    ((status == 0)) || exit "$status"

    tr -d '\r' <"$log" | awk -v runs="$runs" -v hog="$hog" '
        $1 == "@@board" && $2 == "up" { kernel = $3 }
        $1 == "@@time" {
            if (!($2 in n)) order[++programs] = $2
            n[$2]++; wall[$2, n[$2]] = $3; cpu[$2, n[$2]] = $4
            shape = $5; for (f = 6; f <= NF; ++f) shape = shape " " $f
            if (!(($2, shape) in shapes)) shapeList[$2] = shapeList[$2] "\n" shape
            shapes[$2, shape]++
        }
        $1 == "@@count" {
            # The two lines of a run, one per process, in the order the processes end.
            p = $2; counted[p]++
            if (!(p in countOrder)) countOrder[p] = ++countPrograms
            half[$4] = $4 " " $5 "/" $6 "/" $7
            if (counted[p] % 2 == 0) {
                run = half["child"] ", " half["parent"]
                if (!((p, run) in tally)) runList[p] = runList[p] "\n" run
                tally[p, run]++
            }
        }
        function median(values, count,    i, j, t, sorted) {
            for (i = 1; i <= count; ++i) sorted[i] = values[i]
            for (i = 2; i <= count; ++i)
                for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
            return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        END {
            printf "Emulated Raspberry Pi Zero (qemu-system-arm -M raspi0, -icount shift=0, kernel %s), median of %d runs each, round-robin, %s\n\n", kernel, runs, hog ? "beside a CPU hog (busy shell loop, nice 0)" : "unloaded"
            printf "| program | median wall time per run | median CPU time per run | wall / reference | CPU / reference |\n"
            printf "|---|---:|---:|---:|---:|\n"
            label["package"] = "the package'"'"'s program (MOTION_PINGPONG_YIELD=ON)"
            label["spin"] = "the spin build (MOTION_PINGPONG_YIELD=OFF)"
            label["reference"] = "the reference (two blocking semaphores)"
            label["nothing"] = "one static process doing nothing (busybox true)"
            for (k = 1; k <= programs; ++k) {
                b = order[k]
                for (i = 1; i <= n[b]; ++i) { w[i] = wall[b, i]; c[i] = cpu[b, i] }
                mw[b] = median(w, n[b]); mc[b] = median(c, n[b])
            }
            for (k = 1; k <= programs; ++k) {
                b = order[k]
                name = b in label ? label[b] : b
                printf "| %s | %.2f ms | %.2f ms | %.2f | %.2f |\n", name, mw[b] / 1000, mc[b] / 1000,
                    mw["reference"] ? mw[b] / mw["reference"] : 0, mc["reference"] ? mc[b] / mc["reference"] : 0
            }
            printf "\nTranscript shapes (line numbers of F[orked] P/C, destructor lines P/C and T[erminate]): runs\n"
            for (k = 1; k <= programs; ++k) {
                b = order[k]
                if (b == "nothing") continue
                count = split(substr(shapeList[b], 2), list, "\n")
                for (s = 1; s <= count; ++s) printf "  %s: %s: %d\n", b, list[s], shapes[b, list[s]]
            }
            if (countPrograms) {
                printf "\nPolls/yields/sleeps of each process per run, counting builds: runs\n"
                for (p in countOrder) {
                    count = split(substr(runList[p], 2), list, "\n")
                    for (r = 1; r <= count; ++r) printf "  %s: %s: %d\n", p, list[r], tally[p, list[r]]
                }
            }
        }'
  done
done
