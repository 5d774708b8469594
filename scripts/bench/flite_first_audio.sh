#!/usr/bin/env bash
# How soon each Flite voice is heard: a long sentence (239 characters) and a short one handed to the
# Flite engine, to its first block of audio, each paired with Flite's own streaming synthesis of the
# same sentence to its first samples (benchmarks/flite_first_audio_probe.cpp). Prints per voice and
# sentence the medians in ms, the ratio engine / library, pair by pair (median, lowest, highest), and
# the page faults each side took before its first samples. Flite renders on a thread of the engine's
# own; the probe, as the program does, has every allocator arena keep free memory at its end
# (limitAllocatorArenas), so that thread does not take its memory again, page by page, before each
# sentence.
#
#   scripts/bench/flite_first_audio.sh [pairs]
#   SKIP_BUILD=1 JOBS=2 BUILD_DIR=/tmp/b scripts/bench/flite_first_audio.sh 40
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"

if [[ -z "${SKIP_BUILD:-}" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORBEL_BUILD_BENCHMARKS=ON -DQUORBEL_BUILD_TESTS=OFF >/dev/null
    ninja -C "$build_dir" ${JOBS:+-j"$JOBS"} flite_first_audio_probe >/dev/null
fi

QT_QPA_PLATFORM=offscreen "$build_dir/benchmarks/flite_first_audio_probe" "${1:-25}"
