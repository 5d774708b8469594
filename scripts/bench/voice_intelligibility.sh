#!/usr/bin/env bash
# How intelligible each English voice of this machine is to the product's recognizer: 20 everyday
# sentences (scripts/bench/everyday_sentences.txt, spelt alike in US and UK English) spoken by each
# voice into WAV files, recognised by the recognizer with the application's settings, and scored;
# one line per voice with its word error rate (lower is more intelligible to the machine), its
# pitch, and its speaking time per sentence. The recognizer's model is of US English: it favours US
# voices. Each voice speaks at the loudness the program plays it; --engine-level: as its engine
# renders it. The WAVs stay in the output folder, for listening.
#
#   scripts/bench/voice_intelligibility.sh [OUTPUT]            # every voice the catalogue offers
#   scripts/bench/voice_intelligibility.sh OUTPUT VOICE_ID...  # the given voices (any espeak-ng variant)
#   scripts/bench/voice_intelligibility.sh OUTPUT --engine-level [VOICE_ID...]
#   SKIP_BUILD=1 JOBS=2 BUILD_DIR=/tmp/b ...
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
output="${1:-$(mktemp -d)}"
shift || true

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} voice_samples speech_recognition_accuracy >/dev/null
fi

mkdir -p "$output"
"$build_dir/benchmarks/voice_samples" "$root/scripts/bench/everyday_sentences.txt" "$output" "$@" \
    >"$output/sound.txt"
printf '%-28s %6s %9s %7s\n' voice "WER %" "pitch Hz" "s/sent"
tail -n +2 "$output/sound.txt" | while read -r _ voice pitch _ seconds _; do
    folder="$output/${voice//[^A-Za-z0-9_-]/_}"
    # One hearing of the recordings in order, as a learner's turns come.
    wer=$("$build_dir/benchmarks/speech_recognition_accuracy" "$folder" |
        sed -n 's/^word error rate: \([0-9.]*\) %.*/\1/p')
    printf '%-28s %6s %9s %7s\n' "$voice" "$wer" "$pitch" "$seconds"
done
echo "recordings and each voice's spectral distances: $output (sound.txt)"
