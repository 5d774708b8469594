#!/usr/bin/env bash
# Start-up time: the host program (its real start-up, with a probe that reports its first paint, the
# first paint of the welcome screen and the welcome complete, then quits) next to a bare Qt window of
# the same size that does nothing and one that shows a single line of text. The welcome is complete
# at its last paint before it rests for 250 ms (the tutors' portraits come in off the loop and paint
# it again). Runs each RUNS times, alternating, and prints every sample, the medians and spreads in
# ms, and the peak resident memory of each program.
#
#   scripts/bench/startup_time.sh            # builds a Release tree in build-bench/, 21 runs each
#   RUNS=41 BUILD_DIR=/tmp/b scripts/bench/startup_time.sh
#   STATE_TURNS="0 10000 50000" scripts/bench/startup_time.sh
#                                            # the host starts on a state file of each of these many
#                                            # exchanges (a data folder each), in the same rounds;
#                                            # without it, on an empty data folder
#   IDLE_MS=3000 scripts/bench/startup_time.sh        # also: resident memory after idling 3 s past the
#                                                     # welcome, and how long the quit then takes
#   PREPARE=1 IDLE_MS=300 ...                         # the host asks the recognizer to prepare at launch
#                                                     # (its models load after the first paint), so the
#                                                     # quit comes while they load
#   JOBS=2 ...                                        # build jobs (default: ninja's own)
#
# Needs a display; without one the script reruns itself under xvfb-run (1920x1200x24).
# Each time runs from just before the process is started until the paint has been flushed, so it
# includes loading the program and its libraries. The file cache is warm after the first run of
# each program; that first round is shown but left out of the medians. The machine's load average
# is printed before and after: on a shared machine compare the paired ratios, not the times.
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
data_root="$(mktemp -d)"
trap 'rm -rf "$data_root"' EXIT

# One data folder per state: "empty" (nothing in it) or a number of exchanges.
states=(${STATE_TURNS:-empty})
for state in "${states[@]}"; do
    mkdir -p "$data_root/$state"
    if [[ "$state" != empty ]]; then
        # The state loads in the background while the loading view shows; the runs only read it.
        "$build_dir/benchmarks/long_state_file" "$data_root/$state/application-data.json" "$state"
    fi
done

idle_ms="${IDLE_MS:-}"
if [[ -n "$idle_ms" ]]; then
    export QUORBEL_PROBE_IDLE_MS="$idle_ms"
fi
if [[ -n "${PREPARE:-}" ]]; then
    export QUORBEL_PROBE_PREPARE_RECOGNITION=1
fi

# One sample: "<first paint ms> <complete ms> <peak RSS KiB> <idle RSS KiB> <quit ms> <first paint of
# the completing view ms>", the times from just before the start of the process to the flushed
# paint, the quit from the quit asked to the end of the process ("-" without IDLE_MS).
sample() {
    local start output first complete peak rss quit end shown
    start=$(date +%s%N)
    output=$("$@")
    end=$(date +%s%N)
    first=$(sed -n 's/^first_paint_ns=//p' <<<"$output")
    shown=$(sed -n 's/^complete_first_ns=//p' <<<"$output")
    complete=$(sed -n 's/^complete_ns=//p' <<<"$output")
    peak=$(sed -n 's/^peak_rss_kb=//p' <<<"$output")
    rss=$(sed -n 's/^idle_rss_kb=//p' <<<"$output")
    quit=$(sed -n 's/^quit_ns=//p' <<<"$output")
    if [[ -z "$first" || -z "$complete" || -z "$shown" ]]; then
        echo "no complete start reported by $*" >&2
        exit 1
    fi
    awk -v s="$start" -v f="$first" -v c="$complete" -v p="${peak:--}" -v r="${rss:--}" -v q="${quit:-}" -v e="$end" \
        -v w="$shown" \
        'BEGIN { printf "%.1f %.1f %s %s %s %.1f\n", (f - s) / 1e6, (c - s) / 1e6, p, r,
                 (q == "" ? "-" : sprintf("%.1f", (e - q) / 1e6)), (w - s) / 1e6 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "min–max" of a column of numbers.
spread() {
    sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}

# Samples by program name: "quorbel:<state>", "bare", "label"; one line per round.
declare -A samples
programs=()
for state in "${states[@]}"; do
    programs+=("quorbel:$state")
done
programs+=(bare label)

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i <= runs; i++)); do
    for state in "${states[@]}"; do
        samples["quorbel:$state"]+="$(QUORBEL_DATA_DIR="$data_root/$state" sample "$build_dir/benchmarks/quorbel_startup_probe")"$'\n'
    done
    samples[bare]+="$(sample "$build_dir/benchmarks/bare_window")"$'\n'
    samples[label]+="$(sample "$build_dir/benchmarks/bare_window" --label)"$'\n'
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# A column of a program's samples, the warm-up round left out.
column() {
    tail -n +2 <<<"${samples[$1]}" | awk -v i="$2" 'NF { print $i }'
}

# Per round, the ratio (or difference) of a column of one program and a column of another (the same
# one unless given); the median of those.
paired() {
    local op="$1" a="$2" b="$3" col="$4" other="${5:-$4}"
    paste <(column "$a" "$col") <(column "$b" "$other") |
        awk -v op="$op" '{ print (op == "ratio" ? $1 / $2 : $1 - $2) }' | median
}

for program in "${programs[@]}"; do
    echo "warm-up (left out) $program: $(head -n 1 <<<"${samples[$program]}")"
done
for program in "${programs[@]}"; do
    echo "$program first paint (ms):   $(column "$program" 1 | tr '\n' ' ')"
    echo "$program welcome shown (ms): $(column "$program" 6 | tr '\n' ' ')"
    echo "$program complete (ms):      $(column "$program" 2 | tr '\n' ' ')"
done
echo
printf '%-16s %22s %22s %22s %14s\n' program "first paint ms (range)" "welcome shown (range)" "complete ms (range)" \
    "peak RSS MiB"
for program in "${programs[@]}"; do
    printf '%-16s %8s (%s) %8s (%s) %8s (%s) %14s\n' "$program" \
        "$(column "$program" 1 | median)" "$(column "$program" 1 | spread)" \
        "$(column "$program" 6 | median)" "$(column "$program" 6 | spread)" \
        "$(column "$program" 2 | median)" "$(column "$program" 2 | spread)" \
        "$(column "$program" 3 | median | awk '{ printf "%.1f", $1 / 1024 }')"
done
echo
for state in "${states[@]}"; do
    echo "quorbel:$state complete, median of paired ratios: $(paired ratio "quorbel:$state" label 2 | awk '{ printf "%.2f", $1 }')x the window with a label," \
        "$(paired ratio "quorbel:$state" bare 2 | awk '{ printf "%.2f", $1 }')x the bare window;" \
        "welcome shown $(paired ratio "quorbel:$state" label 6 2 | awk '{ printf "%.2f", $1 }')x the window with a label"
    if [[ "$state" != "${states[0]}" ]]; then
        echo "quorbel:$state complete, median of paired differences to quorbel:${states[0]}: $(paired diff "quorbel:$state" "quorbel:${states[0]}" 2) ms" \
            "(welcome shown: $(paired diff "quorbel:$state" "quorbel:${states[0]}" 6) ms);" \
            "peak RSS $(paired diff "quorbel:$state" "quorbel:${states[0]}" 3 | awk '{ printf "%.1f", $1 / 1024 }') MiB above it;" \
            "file $(stat -c %s "$data_root/$state/application-data.json" | awk '{ printf "%.1f", $1 / 1048576 }') MiB"
    fi
done
if [[ -n "$idle_ms" ]]; then
    for program in "${programs[@]}"; do
        echo "$program after idling ${idle_ms} ms: RSS $(column "$program" 4 | median | awk '{ printf "%.1f", $1 / 1024 }') MiB," \
            "quit to exit $(column "$program" 5 | median) ms"
    done
fi
