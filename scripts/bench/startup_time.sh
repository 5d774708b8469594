#!/usr/bin/env bash
# Start-up time to the first painted window: the host program (its real start-up, with a probe
# that reports the first paint and quits) next to a bare Qt window of the same size that does
# nothing. Runs each RUNS times, alternating, and prints every sample and the medians in ms.
#
#   scripts/bench/startup_time.sh            # builds a Release tree in build-bench/, 21 runs each
#   RUNS=41 BUILD_DIR=/tmp/b scripts/bench/startup_time.sh
#   STATE_TURNS=10000 scripts/bench/startup_time.sh   # the host starts on a state file of that many exchanges
#
# Needs a display; without one the script reruns itself under xvfb-run (1920x1200x24).
# The time runs from just before the process is started until the first paint has been flushed,
# so it includes loading the program and its libraries. The file cache is warm after the first
# run of each program; that first run is shown but left out of the medians.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
runs="${RUNS:-21}"

if [[ -z "${DISPLAY:-}" && -z "${STARTUP_TIME_UNDER_XVFB:-}" ]]; then
    export STARTUP_TIME_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" quorbel_startup_probe bare_window long_state_file >/dev/null
fi

export QT_QPA_PLATFORM=xcb
export QUORBEL_DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$QUORBEL_DATA_DIR"' EXIT
if [[ -n "${STATE_TURNS:-}" ]]; then
    # The state loads in the background while the loading view shows; the runs only read it.
    "$build_dir/benchmarks/long_state_file" "$QUORBEL_DATA_DIR/application-data.json" "$STATE_TURNS"
fi

# One sample in ms: from just before the start of the process to its first flushed paint.
sample() {
    local program="$1" start paint
    start=$(date +%s%N)
    paint=$("$program" | sed -n 's/^first_paint_ns=//p')
    if [[ -z "$paint" ]]; then
        echo "no first paint reported by $program" >&2
        exit 1
    fi
    awk -v s="$start" -v p="$paint" 'BEGIN { printf "%.1f\n", (p - s) / 1e6 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

host_samples=()
bare_samples=()
for ((i = 0; i <= runs; i++)); do
    host_samples+=("$(sample "$build_dir/benchmarks/quorbel_startup_probe")")
    bare_samples+=("$(sample "$build_dir/benchmarks/bare_window")")
done

echo "warm-up (left out): quorbel ${host_samples[0]} ms, bare window ${bare_samples[0]} ms"
echo "quorbel samples (ms):     ${host_samples[*]:1}"
echo "bare window samples (ms): ${bare_samples[*]:1}"
echo "median quorbel:     $(printf '%s\n' "${host_samples[@]:1}" | median) ms"
echo "median bare window: $(printf '%s\n' "${bare_samples[@]:1}" | median) ms"
