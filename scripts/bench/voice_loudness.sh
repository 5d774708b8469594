#!/usr/bin/env bash
# How loud each English voice of this machine is heard: one sample per voice (the voice step's
# sample sentence, after the lead-in) played through the file-backed sound output as
# QUORBEL_AUDIO_OUTPUT_FOLDER makes the program do, read back from its WAV file, and the loudness
# test's fixed sentences rendered by the same synthesizer (benchmarks/voice_loudness.cpp). One table
# at the engines' own levels (no gain), one at the levels the program plays (each voice's gain from
# host/platform/voice_loudness.cpp): per voice its gain, sample rate, the sample's length, peak and
# RMS in dBFS, and the peak and RMS over the fixed sentences. The samples stay in OUTPUT/engine and
# OUTPUT/program, for listening.
#
#   scripts/bench/voice_loudness.sh [OUTPUT [VOICE_ID...]]
#   SKIP_BUILD=1 JOBS=2 BUILD_DIR=/tmp/b scripts/bench/voice_loudness.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
output="${1:-$(mktemp -d)}"
shift || true

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} voice_loudness >/dev/null
fi

# The output numbers its files from 0001 on: each run gets a folder of its own, emptied first.
rm -rf "$output/engine" "$output/program"
"$build_dir/benchmarks/voice_loudness" "$output/engine" --engine-level "$@"
echo
"$build_dir/benchmarks/voice_loudness" "$output/program" "$@"
echo "samples: $output/engine and $output/program"
