#!/usr/bin/env bash
# The speech engines' speed on a 40-word tutor reply, each voice next to a bare call of its
# engine's library: the time to the first audio sample, and the time to render the whole reply
# (benchmarks/speech_synthesis_benchmark.cpp). The bare calls run in a process of their own, since
# each library keeps its state in the process. Prints the median of each figure in ms.
#
#   scripts/bench/speech_synthesis.sh
#   SKIP_BUILD=1 JOBS=2 BUILD_DIR=/tmp/b scripts/bench/speech_synthesis.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} speech_synthesis_benchmark >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
benchmark="$build_dir/benchmarks/speech_synthesis_benchmark"
for part in engine:-Bare bare:Bare; do
    QT_QPA_PLATFORM=offscreen "$benchmark" --benchmark_filter="${part#*:}" --benchmark_format=json \
        --benchmark_report_aggregates_only=true >"$work/${part%%:*}.json" 2>/dev/null
done
python3 - "$work"/*.json <<'PAIRS'
import json, sys
medians = {}
for path in sys.argv[1:]:
    for run in json.load(open(path))["benchmarks"]:
        if run.get("aggregate_name") == "median":
            figure, voice = run["run_name"].split("/")[:2]
            medians[(figure, voice)] = run["real_time"]
figures = ["TextToFirstAudioFrame", "BareFirstSample", "WholeReplyIntoMemory", "BareWholeReply"]
print("%-22s %14s %14s %14s %14s" % ("voice (median ms)", "first sample", "bare first", "whole reply", "bare whole"))
for voice in sorted({voice for _, voice in medians}):
    print("%-22s" % voice + "".join(
        " %14s" % ("%.1f" % medians[(figure, voice)] if (figure, voice) in medians else "-") for figure in figures))
PAIRS
