#pragma once

// Measures how long the event loop goes without turning: a precise 1 ms timer notes the time of
// each of its ticks, and the longest gap between two ticks (less the 1 ms period) is the longest
// stretch in which the loop ran one piece of work without coming back for its timers. For probes
// that report the figure; nothing here asserts on real time.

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
        ticks_ = 0;
        clock_.start();
        lastNs_ = 0;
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
    long long ticks() const { return ticks_; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 gap = std::max<qint64>(0, now - lastNs_ - 1000000);
        if (gap > longestNs_) {
            longestNs_ = gap;
            longestEndNs_ = now;
        }
        lastNs_ = now;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestEndNs_ = 0;
    long long ticks_ = 0;
};

}  // namespace quorbel::test
