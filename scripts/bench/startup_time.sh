#!/usr/bin/env bash
# Start-up time to the first painted window: the host program (its real start-up, with a probe
# that reports the first paint and quits) next to a bare Qt window of the same size that does
# nothing. Runs each RUNS times, alternating, and prints every sample and the medians in ms.
#
#   scripts/bench/startup_time.sh            # builds a Release tree in build-bench/, 21 runs each
#   RUNS=41 BUILD_DIR=/tmp/b scripts/bench/startup_time.sh
#   STATE_TURNS=10000 scripts/bench/startup_time.sh   # the host starts on a state file of that many exchanges
#   IDLE_MS=3000 scripts/bench/startup_time.sh        # also: resident memory after idling 3 s past the
#                                                     # first paint, and how long the quit then takes
#   PREPARE=1 IDLE_MS=300 ...                         # the host asks the recognizer to prepare at launch
#                                                     # (its models load after the first paint), so the
#                                                     # quit comes while they load
#   JOBS=2 ...                                        # build jobs (default: ninja's own)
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
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} quorbel_startup_probe bare_window long_state_file >/dev/null
fi

export QT_QPA_PLATFORM=xcb
export QUORBEL_DATA_DIR="$(mktemp -d)"
trap 'rm -rf "$QUORBEL_DATA_DIR"' EXIT
if [[ -n "${STATE_TURNS:-}" ]]; then
    # The state loads in the background while the loading view shows; the runs only read it.
    "$build_dir/benchmarks/long_state_file" "$QUORBEL_DATA_DIR/application-data.json" "$STATE_TURNS"
fi

idle_ms="${IDLE_MS:-}"
if [[ -n "$idle_ms" ]]; then
    export QUORBEL_PROBE_IDLE_MS="$idle_ms"
fi
if [[ -n "${PREPARE:-}" ]]; then
    export QUORBEL_PROBE_PREPARE_RECOGNITION=1
fi

# One sample: "<first paint ms> <idle RSS KiB> <quit ms>", the first from just before the start of
# the process to its first flushed paint, the last from the quit asked to the end of the process
# (the last two "-" without IDLE_MS).
sample() {
    local program="$1" start output paint rss quit end
    start=$(date +%s%N)
    output=$("$program")
    end=$(date +%s%N)
    paint=$(sed -n 's/^first_paint_ns=//p' <<<"$output")
    rss=$(sed -n 's/^idle_rss_kb=//p' <<<"$output")
    quit=$(sed -n 's/^quit_ns=//p' <<<"$output")
    if [[ -z "$paint" ]]; then
        echo "no first paint reported by $program" >&2
        exit 1
    fi
    awk -v s="$start" -v p="$paint" -v r="${rss:--}" -v q="${quit:-}" -v e="$end" \
        'BEGIN { printf "%.1f %s %s\n", (p - s) / 1e6, r, (q == "" ? "-" : sprintf("%.1f", (e - q) / 1e6)) }'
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

column() {
    local index="$1"
    shift
    printf '%s\n' "$@" | awk -v i="$index" '{ print $i }'
}

echo "warm-up (left out): quorbel ${host_samples[0]}, bare window ${bare_samples[0]}"
echo "quorbel first paint (ms):     $(column 1 "${host_samples[@]:1}" | tr '\n' ' ')"
echo "bare window first paint (ms): $(column 1 "${bare_samples[@]:1}" | tr '\n' ' ')"
host_paint=$(column 1 "${host_samples[@]:1}" | median)
bare_paint=$(column 1 "${bare_samples[@]:1}" | median)
echo "median quorbel:     $host_paint ms"
echo "median bare window: $bare_paint ms"
awk -v h="$host_paint" -v b="$bare_paint" 'BEGIN { printf "first paint ratio: %.2fx\n", h / b }'
# Each run's own ratio against the bare window started right after it.
for ((i = 1; i <= runs; i++)); do
    awk -v h="$(column 1 "${host_samples[$i]}")" -v b="$(column 1 "${bare_samples[$i]}")" 'BEGIN { print h / b }'
done | median | awk '{ printf "median of paired ratios: %.2fx\n", $1 }'
if [[ -n "$idle_ms" ]]; then
    host_rss=$(column 2 "${host_samples[@]:1}" | median)
    bare_rss=$(column 2 "${bare_samples[@]:1}" | median)
    echo "median idle RSS after ${idle_ms} ms: quorbel $(awk -v k="$host_rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB, bare window $(awk -v k="$bare_rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB ($(awk -v h="$host_rss" -v b="$bare_rss" 'BEGIN { printf "%.2f", h / b }')x)"
    echo "quorbel quit to exit (ms): $(column 3 "${host_samples[@]:1}" | tr '\n' ' ')"
    echo "median quit to exit: quorbel $(column 3 "${host_samples[@]:1}" | median) ms, bare window $(column 3 "${bare_samples[@]:1}" | median) ms"
fi
