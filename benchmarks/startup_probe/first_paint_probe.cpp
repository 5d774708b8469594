#include "benchmarks/startup_probe/first_paint_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

long long realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A field of /proc/self/status in kB ("VmRSS", the resident memory now; "VmHWM", its peak); -1
// when it cannot be read.
long long statusKilobytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// With QUORBEL_PROBE_RSS_DETAIL=1: the resident memory of each mapped file (and of the anonymous
// memory and the heap), largest first, from /proc/self/smaps, as "rss_kb=<n> <mapping>".
void printResidentDetail() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return;
    }
    QHash<QByteArray, long long> byMapping;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith("Rss:")) {
            byMapping[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (const QByteArray first = line.left(line.indexOf(' ')); first.contains('-') && !first.contains(':')) {
            // A mapping's first line: "start-end perms offset dev inode [path]".
            const QList<QByteArray> fields = line.simplified().split(' ');
            current = fields.size() >= 6 ? fields.mid(5).join(' ') : QByteArray("[anonymous]");
        }
    }
    QList<QPair<long long, QByteArray>> sorted;
    for (auto it = byMapping.constBegin(); it != byMapping.constEnd(); ++it) {
        sorted.append({it.value(), it.key()});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [kb, mapping] : sorted) {
        if (kb >= 256) {
            std::printf("rss_kb=%lld %s\n", kb, mapping.constData());
        }
    }
}

}  // namespace

FirstPaintProbe::FirstPaintProbe(QObject* parent, std::function<bool(const QWidget&)> completes)
    : QObject(parent), completes_(std::move(completes)) {
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { reportComplete(); });
}

void FirstPaintProbe::install(std::function<bool(const QWidget& painted)> completes) {
    QCoreApplication::instance()->installEventFilter(new FirstPaintProbe(QCoreApplication::instance(), std::move(completes)));
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || reported_) {
        return QObject::eventFilter(watched, event);
    }
    // The paint itself runs after this filter, and the backing store is flushed to the window
    // right after it: the clock is read on the next turn of the loop.
    if (!firstSeen_) {
        firstSeen_ = true;
        QTimer::singleShot(0, [] {
            std::printf("first_paint_ns=%lld\n", realtimeNs());
            std::fflush(stdout);
        });
    }
    if (!completes_ || completes_(*static_cast<const QWidget*>(watched))) {
        // The view may paint again as what it shows comes in (pictures decoded off the loop): it is
        // complete at the last of its paints before it rests for settleMs.
        if (!flushPending_) {
            flushPending_ = true;
            ++completingPaints_;
            QTimer::singleShot(0, this, [this] {
                flushPending_ = false;
                lastCompleteNs_ = realtimeNs();
                if (completingPaints_ == 1) {
                    std::printf("complete_first_ns=%lld\n", lastCompleteNs_);
                    std::fflush(stdout);
                }
            });
        }
        if (!settle_.isActive() && completingPaints_ == 1) {
            // A view that never rests is reported after this long all the same.
            QTimer::singleShot(maxSettleMs, this, [this] { reportComplete(); });
        }
        settle_.start(settleMs);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintProbe::reportComplete() {
    if (reported_) {
        return;
    }
    reported_ = true;
    settle_.stop();
    std::printf("complete_ns=%lld\ncomplete_paints=%d\n", lastCompleteNs_, completingPaints_);
    std::fflush(stdout);
    // QUORBEL_PROBE_IDLE_MS: the program idles that long after the paint that completes its start,
    // then reports its resident memory and the moment it was asked to quit, so that the script can
    // tell how long the quit took.
    const int idleMs = qEnvironmentVariableIntValue("QUORBEL_PROBE_IDLE_MS");
    if (idleMs <= 0) {
        std::printf("peak_rss_kb=%lld\n", statusKilobytes("VmHWM"));
        std::fflush(stdout);
        QCoreApplication::quit();
        return;
    }
    QTimer::singleShot(idleMs, [] {
        if (qEnvironmentVariableIntValue("QUORBEL_PROBE_RSS_DETAIL") == 1) {
            printResidentDetail();
        }
        std::printf("peak_rss_kb=%lld\nidle_rss_kb=%lld\nquit_ns=%lld\n", statusKilobytes("VmHWM"),
                    statusKilobytes("VmRSS"), realtimeNs());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
