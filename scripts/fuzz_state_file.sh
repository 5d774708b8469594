#!/usr/bin/env bash
# Fuzzes the application-state reader with libFuzzer for a number of seconds (default 600).
#   scripts/fuzz_state_file.sh [seconds] [extra libFuzzer arguments...]
# Builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ (override with
# QUORBEL_FUZZ_BUILD_DIR). New inputs go to build-fuzz/state_file_corpus; the seeds in
# fuzz/corpus/state_file are read but never changed. A crash leaves its input in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
build=${QUORBEL_FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/scripts/setup" clang libclang-rt-14-dev

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUORBEL_BUILD_FUZZERS=ON -DQUORBEL_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
# Several people may build on one machine: at most QUORBEL_FUZZ_JOBS compile jobs (3 by default).
ninja -C "$build" -j"${QUORBEL_FUZZ_JOBS:-3}" state_file_fuzzer

mkdir -p "$build/state_file_corpus"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  ./fuzz/state_file_fuzzer -max_total_time="$seconds" -dict="$root/fuzz/state_file.dict" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@" \
    state_file_corpus "$root/fuzz/corpus/state_file"
