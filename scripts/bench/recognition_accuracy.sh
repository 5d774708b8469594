#!/usr/bin/env bash
# How well and how fast the application's recognizer hears recorded English, on each set of
# recordings given (by default the evaluation set tests/host/fixtures/recorded_english, the tuning set
# tests/host/fixtures/recorded_english_tuning, and both together):
# - the word error rate of each recording alone in a fresh process, of the recordings in order, in
#   reverse order and each twice in a row, and whether every recording gave the same words each time;
# - beside the engine's own command-line tool with its defaults (pocketsphinx_continuous, package
#   pocketsphinx) on the same recordings, scored the same way;
# - the time from the end of each recording's audio (handed over at a microphone's pace) to its final
#   transcript, with the machine as it is and with every processor busy (a busy loop per processor),
#   and whether the busy machine heard the same words; beside it the processor time the recognizer
#   spent in that wait, which is what an idle machine waits; and how far into each recording its
#   first partial words came.
#
#   scripts/bench/recognition_accuracy.sh [FOLDER...]
#   BUILD_DIR=build-bench scripts/bench/recognition_accuracy.sh
# Build first: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BUILD_BENCHMARKS=ON
#              -DQUORBEL_BUILD_TESTS=OFF && cmake --build build-bench --target speech_recognition_accuracy
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
accuracy="$build_dir/benchmarks/speech_recognition_accuracy"
[[ -x "$accuracy" ]] || { echo "build speech_recognition_accuracy first (-DQUORBEL_BUILD_BENCHMARKS=ON)" >&2; exit 1; }
tool=$(command -v pocketsphinx_continuous || true)
if [[ $# -gt 0 ]]; then
    folders=("$@")
else
    folders=("$root/tests/host/fixtures/recorded_english" "$root/tests/host/fixtures/recorded_english_tuning")
fi

work=$(mktemp -d)
busy=()
stop_busy() {
    local pid
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${busy[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

names() { sed -n 's/.*(\([^()]*\))[[:space:]]*$/\1/p' "$1/transcription"; }
load() { printf 'load average %s, %s processors' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"; }
score() { "$accuracy" "$1" --score "$2" | tail -1; }

# Runs the recognizer on `folder` in `order` (alone: each recording in a fresh process), writing the
# transcripts to $work/<set>.<label>.hyp and printing the figures.
hear() {
    local folder=$1 set=$2 order=$3 label=$4 name
    shift 4
    if [[ "$order" == alone ]]; then
        : >"$work/$set.$label.hyp"
        for name in $(names "$folder"); do
            "$accuracy" "$folder" --only "$name" --hypotheses "$work/one.hyp" "$@" >/dev/null
            cat "$work/one.hyp" >>"$work/$set.$label.hyp"
        done
        score "$folder" "$work/$set.$label.hyp"
    else
        "$accuracy" "$folder" --order "$order" --hypotheses "$work/$set.$label.hyp" "$@" |
            grep -E '^(word error|changed|end of audio|processor time|first partial|real-time)' | paste -sd ';' -
    fi
}

labels=(tool alone forward reverse twice idle busy)
for folder in "${folders[@]}"; do
    set=$(basename "$folder")
    echo "=================== $set ($(names "$folder" | wc -l) recordings)"
    if [[ -n "$tool" ]]; then
        : >"$work/$set.tool.hyp"
        for name in $(names "$folder"); do
            echo "$("$tool" -infile "$folder/$name.wav" 2>/dev/null | tr '\n' ' ') ($name)" >>"$work/$set.tool.hyp"
        done
        echo "-- the engine's command-line tool, defaults: $(score "$folder" "$work/$set.tool.hyp")"
    else
        echo "-- pocketsphinx_continuous is not installed (apt-get install pocketsphinx): the tool's side is left out"
        : >"$work/$set.tool.hyp"
    fi
    for order in alone forward reverse twice; do
        echo "-- the application's recognizer, $order: $(hear "$folder" "$set" "$order" "$order")"
    done
    echo "-- end of audio to final transcript, each recording handed over at a microphone's pace"
    echo "   as the machine is ($(load)): $(hear "$folder" "$set" forward idle --realtime)"
    for _ in $(seq "$(nproc)"); do
        bash -c 'while :; do :; done' &
        busy+=($!)
    done
    sleep 1
    echo "   every processor busy ($(load)): $(hear "$folder" "$set" forward busy --realtime)"
    stop_busy

    same=0
    total=0
    for name in $(names "$folder"); do
        total=$((total + 1))
        if [[ $(grep -h "($name)\$" "$work/$set".{alone,forward,reverse,twice,idle,busy}.hyp | sort -u | wc -l) -eq 1 ]]; then
            same=$((same + 1))
        else
            echo "   not the same words every time: $name"
            grep -h "($name)\$" "$work/$set".{alone,forward,reverse,twice,idle,busy}.hyp | sed 's/^/      /'
        fi
    done
    echo "-- the same words alone, in order, in reverse, heard twice, at a microphone's pace, idle and busy:" \
         "$same of $total recordings"
done

if [[ ${#folders[@]} -gt 1 ]]; then
    # Every set together, scored from the transcripts above.
    mkdir -p "$work/all"
    for folder in "${folders[@]}"; do
        cat "$folder/transcription"
    done >"$work/all/transcription"
    echo "=================== all sets together ($(names "$work/all" | wc -l) recordings)"
    for label in "${labels[@]}"; do
        for folder in "${folders[@]}"; do
            cat "$work/$(basename "$folder").$label.hyp"
        done >"$work/all.$label.hyp"
        echo "-- $label: $(score "$work/all" "$work/all.$label.hyp")"
    done
fi
