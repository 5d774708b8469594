#!/usr/bin/env bash
# The event loop's long turns through start-up: runs the host's start-up probe RUNS times (it
# idles IDLE_MS past the first paint, so the work that follows the first frame is included) and
# prints, per run, the longest stall, the longest after the first paint, and the TOP turns that
# kept the loop's own thread busiest (cpu_ms; on a loaded machine the wall-clock length also holds
# the waits for a processor). Prints the load average before and after.
#
#   scripts/bench/loop_stalls.sh                 # builds a RelWithDebInfo tree in build-bench-stalls/
#   RUNS=10 TOP=6 LOG_MS=2 BUILD_DIR=/tmp/b scripts/bench/loop_stalls.sh
#   SKIP_BUILD=1 BUILD_DIR=build-rel scripts/bench/loop_stalls.sh
#
# Needs a display; without one the script reruns itself under xvfb-run (1920x1200x24).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench-stalls}"
runs="${RUNS:-5}"
top="${TOP:-5}"

if [[ -z "${DISPLAY:-}" && -z "${LOOP_STALLS_UNDER_XVFB:-}" ]]; then
    export LOOP_STALLS_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} quorbel_startup_probe >/dev/null
fi

export QT_QPA_PLATFORM=xcb
export QUORBEL_PROBE_IDLE_MS="${IDLE_MS:-3000}"
export QUORBEL_PROBE_STALL_LOG_MS="${LOG_MS:-3}"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= runs; i++)); do
    data="$(mktemp -d)"
    output=$(QUORBEL_DATA_DIR="$data" "$build_dir/benchmarks/quorbel_startup_probe" 2>/dev/null)
    rm -rf "$data"
    longest=$(sed -n 's/^longest_loop_stall_ms=//p' <<<"$output")
    after=$(sed -n 's/^longest_loop_stall_after_first_paint_ms=//p' <<<"$output")
    echo "run $i: longest stall ${longest} ms, after the first paint ${after} ms; busiest turns:"
    grep '^loop_stall ' <<<"$output" | sed 's/cpu_ms=\([0-9.]*\)/& \1/' | sort -k4 -g -r | head -n "$top" |
        awk '{ $4 = ""; print "  " $0 }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
