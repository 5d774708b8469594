#!/usr/bin/env bash
# Word error rate on recorded speech: the engine's own command-line tool with its defaults
# (pocketsphinx_continuous, package pocketsphinx) next to the application's recognizer, on the same
# recordings and scored the same way; with the recognizer's real-time factor and finalisation, and
# the tool's real-time factor (its time per recording less its time on a silent one, over the audio).
#
#   scripts/bench/recognition_accuracy.sh [FOLDER]     # default: tests/host/fixtures/recorded_english
#   BUILD_DIR=build-tests RUNS=3 scripts/bench/recognition_accuracy.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
folder="${1:-$root/tests/host/fixtures/recorded_english}"
build_dir="${BUILD_DIR:-$root/build-tests}"
runs="${RUNS:-3}"
tool=$(command -v pocketsphinx_continuous || true)
accuracy="$build_dir/benchmarks/speech_recognition_accuracy"
[[ -x "$accuracy" ]] || { echo "build speech_recognition_accuracy first (-DQUORBEL_BUILD_BENCHMARKS=ON)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -n "$tool" ]]; then
    # A second of silence: the tool's own start (the models' load) without speech.
    python3 -c 'import sys, wave; w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(bytes(32000)); w.close()' "$work/silence.wav"
    now() { date +%s%N; }
    start=$(now); "$tool" -infile "$work/silence.wav" >/dev/null 2>&1; base=$(( $(now) - start ))
    decoding=0
    audio=0
    : >"$work/tool.hyp"
    while read -r name; do
        wav="$folder/$name.wav"
        start=$(now)
        words=$("$tool" -infile "$wav" 2>/dev/null | tr '\n' ' ')
        elapsed=$(( $(now) - start - base ))
        decoding=$(( decoding + (elapsed > 0 ? elapsed : 0) ))
        audio=$(( audio + ($(stat -c %s "$wav") - 44) * 1000000000 / 32000 ))
        echo "$words ($name)" >>"$work/tool.hyp"
    done < <(sed -n 's/.*(\([^()]*\))[[:space:]]*$/\1/p' "$folder/transcription")
    echo "== the engine's command-line tool, defaults ($tool)"
    "$accuracy" "$folder" --score "$work/tool.hyp"
    awk -v d="$decoding" -v a="$audio" 'BEGIN { printf "real-time factor: %.3f (16 kHz recordings)\n", d / a }'
else
    echo "pocketsphinx_continuous is not installed (apt-get install pocketsphinx): the tool's side is left out"
fi
echo "== the application's recognizer"
"$accuracy" "$folder" --runs "$runs"
echo "== the application's recognizer with pocketsphinx's defaults"
"$accuracy" "$folder" --runs "$runs" --defaults
