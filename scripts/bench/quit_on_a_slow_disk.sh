#!/usr/bin/env bash
# How long a log-out takes on a slow disk: the real program on a virtual display, with every fsync
# and fdatasync it makes delayed by DELAYS milliseconds in turn (0 200 500 1500 by default), gets
# SIGTERM just after the tutor's reply to a typed turn has appeared (the reply is being spoken and the
# turn saved). For each quit it prints the time from the signal to the end of the process, whether
# the turn is in the state file, and how many times the speech trace was replaced after the signal.
# Measured, never asserted. The flushes are slowed by a small LD_PRELOAD library that this script
# builds (it also notes every rename, for the count); the test binary itself is not slowed.
#
#   scripts/bench/quit_on_a_slow_disk.sh                          # RUNS=2 quits per delay, build-tests/
#   BUILD_DIR=build DELAYS="500 1500" scripts/bench/quit_on_a_slow_disk.sh
#   PROGRAM=/tmp/other/quorbel scripts/bench/quit_on_a_slow_disk.sh     # another build of the program
#
# Build first: cmake --build build-tests --target e2e_first_session_tests (needs xvfb-run,
# libxtst-dev and a C compiler). The machine's load average is printed before and after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tests_dir="${BUILD_DIR:-$root/build-tests}"
binary="$tests_dir/tests/e2e/e2e_first_session_tests"
[[ -x "$binary" ]] || { echo "build e2e_first_session_tests in $tests_dir first" >&2; exit 1; }
program="${PROGRAM:-$tests_dir/host/quorbel}"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }
export QUORBEL_QUIT_RUNS="${RUNS:-2}"
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/quorbel-no-session-bus}"
work=$(mktemp -d)
export QUORBEL_E2E_ARTEFACTS="$work/artefacts"

# The flushes wait after the call (as a disk that takes its time would), the renames are noted
# with the monotonic clock the test reads at the signal.
cat >"$work/slow_flush.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void waitAWhile(void) {
    const char* value = getenv("QUORBEL_BENCH_FLUSH_DELAY_MS");
    const long ms = value ? atol(value) : 0;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (ms > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const int result = real(fd);
    const int saved = errno;
    waitAWhile();
    errno = saved;
    return result;
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    const int result = real(fd);
    const int saved = errno;
    waitAWhile();
    errno = saved;
    return result;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    const int saved = errno;
    const char* log = getenv("QUORBEL_BENCH_RENAME_LOG");
    if (result == 0 && log) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            char line[4200];
            const int length = snprintf(line, sizeof line, "%lld %s\n",
                                        (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000, to);
            if (length > 0 && length < (int)sizeof line) {
                (void)!write(fd, line, (size_t)length);
            }
            close(fd);
        }
    }
    errno = saved;
    return result;
}
EOF
cc -O2 -shared -fPIC -o "$work/slow_flush.so" "$work/slow_flush.c" -ldl
cat >"$work/quorbel" <<EOF
#!/bin/sh
LD_PRELOAD="$work/slow_flush.so\${LD_PRELOAD:+:\$LD_PRELOAD}" exec "$program" "\$@"
EOF
chmod +x "$work/quorbel"
export QUORBEL_E2E_PROGRAM="$work/quorbel"
export QUORBEL_BENCH_RENAME_LOG="$work/renames.log"

echo "program: $program; logs in $work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for delay in ${DELAYS:-0 200 500 1500}; do
    export QUORBEL_BENCH_FLUSH_DELAY_MS="$delay"
    log="$work/slow-disk-$delay.log"
    if ! xvfb-run -a -s "-screen 0 1920x1200x24 +extension XTEST" "$binary" \
        --gtest_filter="QuitMomentsTest.AfterATypedTurnOnASlowDisk" >"$log" 2>&1; then
        echo "$delay ms a flush: FAILED (see $log)"
        status=1
    fi
    grep '^quit on a slow disk' "$log" || true
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
