#pragma once

// Names the work behind each long turn of the event loop: an application-wide event filter notes
// every event as it is delivered, and the time until the next delivery is charged to the event
// before it (with a fine timer running, such as LoopStallWatch's, an idle loop delivers every
// millisecond, so a long gap is work, not waiting). Every turn longer than the threshold is
// printed as "loop_stall ms=<length> cpu_ms=<the loop thread's processor time in it> at_ms=<end,
// from start()> event=<type> receiver=<class>(<object name>)"; on a loaded machine the processor
// time tells the work from the waits for a processor. For probes only; nothing here asserts on
// real time.

#include "tests/support/thread_cpu_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>

#include <cstdio>

namespace quorbel::test {

class LoopStallLog final : public QObject {
public:
    explicit LoopStallLog(double thresholdMs, QObject* parent = nullptr) : QObject(parent), thresholdMs_(thresholdMs) {}

    void start() {
        clock_.start();
        lastNs_ = 0;
        lastCpuNs_ = threadCpuNs();
        last_ = QByteArrayLiteral("(start)");
        QCoreApplication::instance()->installEventFilter(this);
    }
    void stop() {
        note("(stop)");
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QByteArray type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        const QByteArray name = watched ? watched->objectName().toUtf8() : QByteArray();
        note(QByteArray("event=") + (type.isEmpty() ? QByteArray::number(int(event->type())) : type) + " receiver=" +
             (watched ? watched->metaObject()->className() : "?") + (name.isEmpty() ? QByteArray() : "(" + name + ")"));
        return false;
    }

private:
    void note(const QByteArray& now) {
        const qint64 ns = clock_.nsecsElapsed();
        const qint64 cpuNs = threadCpuNs();
        const double gapMs = static_cast<double>(ns - lastNs_) / 1e6;
        if (gapMs > thresholdMs_) {
            std::printf("loop_stall ms=%.1f cpu_ms=%.1f at_ms=%.0f %s\n", gapMs,
                        static_cast<double>(cpuNs - lastCpuNs_) / 1e6, static_cast<double>(ns) / 1e6,
                        last_.constData());
            std::fflush(stdout);
        }
        lastNs_ = ns;
        lastCpuNs_ = cpuNs;
        last_ = now;
    }

    double thresholdMs_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 lastCpuNs_ = 0;
    QByteArray last_;
};

}  // namespace quorbel::test
