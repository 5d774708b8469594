#pragma once

// Measures how long the event loop goes without turning: a precise 1 ms timer notes the time of
// each of its ticks, and the longest gap between two ticks (less the 1 ms period) is the longest
// stretch in which the loop ran one piece of work without coming back for its timers. For probes
// that report the figure; nothing here asserts on real time.
//
// Each gap also notes the loop thread's processor time in it. A gap with little processor time
// was spent waiting (for a processor on a loaded machine, or for another thread, as a virtual
// scheduler's test waits for background work), not working; the processor time of the longest gap
// and the most processor time of any one gap tell the two apart. The processor time counts the
// whole interval between two ticks, the timer's 1 ms period included, so it may exceed the gap by
// up to 1 ms.

#include "tests/support/thread_cpu_time.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace quorbel::test {

class LoopStallWatch final : public QObject {
public:
    explicit LoopStallWatch(QObject* parent = nullptr) : QObject(parent) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        longestNs_ = 0;
        longestEndNs_ = 0;
        longestCpuNs_ = 0;
        mostCpuNs_ = 0;
        ticks_ = 0;
        clock_.start();
        lastNs_ = 0;
        lastCpuNs_ = threadCpuNs();
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }

    // The longest gap between two turns of the loop seen so far, in milliseconds.
    double longestStallMs() const { return static_cast<double>(longestNs_) / 1e6; }
    // When in the watch (milliseconds after start) the longest gap ended.
    double longestStallEndMs() const { return static_cast<double>(longestEndNs_) / 1e6; }
    // The loop thread's processor time in the longest gap, in milliseconds.
    double longestStallCpuMs() const { return static_cast<double>(longestCpuNs_) / 1e6; }
    // The most processor time the loop thread spent in any one gap, in milliseconds.
    double mostCpuInOneStallMs() const { return static_cast<double>(mostCpuNs_) / 1e6; }
    long long ticks() const { return ticks_; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpuNow = threadCpuNs();
        const qint64 gap = std::max<qint64>(0, now - lastNs_ - 1000000);
        const qint64 cpu = cpuNow - lastCpuNs_;
        if (gap > longestNs_) {
            longestNs_ = gap;
            longestEndNs_ = now;
            longestCpuNs_ = cpu;
        }
        mostCpuNs_ = std::max(mostCpuNs_, cpu);
        lastNs_ = now;
        lastCpuNs_ = cpuNow;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 lastCpuNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestEndNs_ = 0;
    qint64 longestCpuNs_ = 0;
    qint64 mostCpuNs_ = 0;
    long long ticks_ = 0;
};

}  // namespace quorbel::test
