#!/usr/bin/env bash
# How long closing the window takes, from the real program on a virtual display, at the moments a
# quit is most likely to find work in flight: with nothing going on, with the tutor's reply on its
# way (the loopback worker holds its answer), and 0, 50 and 100 ms after the learner stopped a
# recording. Prints the time of every quit, from the close to the end of the process, in ms.
# The end-to-end test binary of a Debug tree with tests drives the program
# (tests/e2e/quit_moments_test.cpp); the program measured is that tree's own, or PROGRAM:
#
#   scripts/bench/quit_times.sh                          # RUNS=3 quits per moment, build-tests/
#   RUNS=5 PROGRAM=build-rel/host/quorbel scripts/bench/quit_times.sh
#                                                        # the program as scripts/run builds it
#   PROGRAM=build-asan/host/quorbel scripts/bench/quit_times.sh
#                                                        # with AddressSanitizer: a leak at the end
#                                                        # of a quit fails its moment (the report is
#                                                        # in the log the script names)
#
# Build first: cmake --build build-tests --target e2e_first_session_tests (needs xvfb-run and
# libxtst-dev). The machine's load average is printed before and after: on a shared machine the
# times include waiting for a processor.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tests_dir="${BUILD_DIR:-$root/build-tests}"
binary="$tests_dir/tests/e2e/e2e_first_session_tests"
[[ -x "$binary" ]] || { echo "build e2e_first_session_tests in $tests_dir first" >&2; exit 1; }
export QUORBEL_QUIT_RUNS="${RUNS:-3}"
if [[ -n "${PROGRAM:-}" ]]; then
    QUORBEL_E2E_PROGRAM="$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")"
    export QUORBEL_E2E_PROGRAM
fi
# A sanitizer build reports what it leaked and fails with it; the suppressions are those of the
# test command.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
# With no session bus, D-Bus starts one for the program by forking from one of its threads, and a
# child forked from a program built with AddressSanitizer can hang before it runs anything, and
# the program's start with it: the programs measured here get an address that cannot connect.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/quorbel-no-session-bus}"
work=$(mktemp -d)
export QUORBEL_E2E_ARTEFACTS="$work/artefacts"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
# One display per moment: each run of the binary opens its own.
for moment in Idle WithATutorReplyInFlight JustAfterARecognitionStop; do
    log="$work/$moment.log"
    if ! xvfb-run -a -s "-screen 0 1920x1200x24 +extension XTEST" "$binary" \
        --gtest_filter="QuitMomentsTest.$moment" >"$log" 2>&1; then
        echo "$moment: FAILED (see $log)"
        status=1
    fi
    grep '^quit ' "$log" || true
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
