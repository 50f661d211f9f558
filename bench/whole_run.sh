#!/usr/bin/env bash
# Times whole runs of the default and the MOTION_PINGPONG_YIELD builds with hyperfine and prints
# one table: median wall time, CPU time per run, and the ratios ON/OFF, on all cores and pinned
# to one core.
#
#   bench/whole_run.sh [RUNS]        RUNS timed runs of each case (default 30; CI passes 2)
#
# The two builds are the presets native (folder build) and yield (folder build-yield), both
# configured and their program built here; hyperfine must be installed (Debian's package
# hyperfine, listed in tools/packages.txt). Each run goes through motion_pingpong_reap, which
# waits for the program's forked child as well, so the wall time ends when both processes have
# ended and hyperfine's User and System times, summed as the CPU time, include the child's.
# The whole session runs in a /dev/shm of its own (motion_pingpong_private_shm), as each program
# test does: the names "/semaphore" and "/state" are otherwise machine-wide.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-30}
off_dir=build
on_dir=build-yield

tools/need hyperfine hyperfine

for preset in native yield; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)" --target motion_pingpong motion_pingpong_reap \
        motion_pingpong_private_shm >/dev/null
done
reap=$off_dir/bench/motion_pingpong_reap
private_shm=$off_dir/bench/motion_pingpong_private_shm
off=$off_dir/motion_pingpong
on=$on_dir/motion_pingpong

# The last processor this script may run on.
cpus=$(taskset -pc $$ | sed 's/.*: //')
pin=${cpus##*[,-]}

csv=$(mktemp)
timer=
cleanup() {
    if [[ -n $timer ]]; then
        kill -TERM -- "-$timer" 2>/dev/null || true
        wait "$timer" 2>/dev/null || true
    fi
    rm -f "$csv"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# In a session of its own, so that an interruption ends hyperfine and every run it started.
setsid "$private_shm" hyperfine -N --style basic --warmup "$((runs < 3 ? 1 : 3))" --runs "$runs" --export-csv "$csv" \
    -n "OFF all" "$reap $off" \
    -n "ON all" "$reap $on" \
    -n "OFF one" "taskset -c $pin $reap $off" \
    -n "ON one" "taskset -c $pin $reap $on" >&2 &
timer=$!
wait "$timer"
timer=

awk -F, -v runs="$runs" -v cores="$(nproc)" -v pin="$pin" '
    NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    {
        wall[$col["command"]] = $col["median"] * 1000
        cpu[$col["command"]] = ($col["user"] + $col["system"]) * 1000
    }
    END {
        printf "Whole runs of motion_pingpong, median of %d runs each, %d cores\n\n", runs, cores
        printf "| build | cores | median wall time | CPU time per run |\n"
        printf "|---|---|---:|---:|\n"
        split("all one", where, " ")
        for (w = 1; w <= 2; ++w) {
            label = where[w] == "all" ? "all " cores : "one (CPU " pin ")"
            for (b = 1; b <= 2; ++b) {
                build = b == 1 ? "OFF" : "ON"
                name = build " " where[w]
                printf "| %s | %s | %.2f ms | %.2f ms |\n", build == "OFF" ? "default (OFF)" : "MOTION_PINGPONG_YIELD=ON", label, wall[name], cpu[name]
            }
        }
        for (w = 1; w <= 2; ++w) {
            label = where[w] == "all" ? "all " cores : "one (CPU " pin ")"
            printf "| ratio ON/OFF | %s | %.3f | %.3f |\n", label, wall["ON " where[w]] / wall["OFF " where[w]], cpu["ON " where[w]] / cpu["OFF " where[w]]
        }
    }' "$csv"
