#pragma once

#include <QtGlobal>

#include <ctime>

namespace quorbel::test {

// The processor time the calling thread has used so far, in nanoseconds.
inline qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace quorbel::test
