// The host program exactly as `quorbel` starts it, with a probe that reports its first paint and
// the first paint of the welcome screen, then quits (scripts/bench/startup_time.sh), and the event
// loop's longest stall meanwhile. With
// QUORBEL_PROBE_STALL_LOG_MS it names the work of every long turn. With
// QUORBEL_PROBE_PREPARE_RECOGNITION=1 it asks the recognition bridge to prepare at once, as a
// screen that may listen does when it shows.

#include "benchmarks/startup_probe/first_paint_probe.h"
#include "foundation/channels/method_channel.h"
#include "host/host_main.h"
#include "tests/support/loop_stall_log.h"
#include "tests/support/loop_stall_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

// Calls `seen` once, at the first paint of any widget.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QObject* parent, std::function<void()> seen) : QObject(parent), onSeen_(std::move(seen)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            seen_ = true;
            onSeen_();
        }
        return false;
    }

private:
    std::function<void()> onSeen_;
    bool seen_ = false;
};

// Whether `widget` is the welcome screen or lies on it.
bool onWelcome(const QWidget& widget) {
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("welcome")) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow&) {
        FirstPaintProbe::install(onWelcome);
        // The loop's longest stall from its first turn until the quit (with QUORBEL_PROBE_IDLE_MS,
        // through the start-up work that finishes after the first paint).
        auto* stalls = new quorbel::test::LoopStallWatch(QCoreApplication::instance());
        QTimer::singleShot(0, stalls, [stalls] { stalls->start(); });
        // QUORBEL_PROBE_STALL_LOG_MS=<ms>: also every turn of the loop longer than that, with the
        // event it delivered.
        if (const int logMs = qEnvironmentVariableIntValue("QUORBEL_PROBE_STALL_LOG_MS"); logMs > 0) {
            auto* log = new quorbel::test::LoopStallLog(logMs, QCoreApplication::instance());
            log->start();
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, log, [log] { log->stop(); });
        }
        // And from the first flushed paint on: the work of start-up that follows the first frame
        // (composing the services, building and painting the first screen).
        auto* afterFirstPaint = new quorbel::test::LoopStallWatch(QCoreApplication::instance());
        auto* firstPaint = new FirstPaintWatch(QCoreApplication::instance(), [afterFirstPaint] {
            QTimer::singleShot(0, afterFirstPaint, [afterFirstPaint] { afterFirstPaint->start(); });
        });
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, stalls,
                         [stalls, afterFirstPaint, firstPaint] {
                             stalls->stop();
                             std::printf("longest_loop_stall_ms=%.1f\nlongest_loop_stall_end_ms=%.0f\n",
                                         stalls->longestStallMs(), stalls->longestStallEndMs());
                             if (firstPaint->seen()) {
                                 afterFirstPaint->stop();
                                 std::printf("longest_loop_stall_after_first_paint_ms=%.1f\n",
                                             afterFirstPaint->longestStallMs());
                             }
                             std::fflush(stdout);
                         });
        if (qEnvironmentVariableIntValue("QUORBEL_PROBE_PREPARE_RECOGNITION") == 1) {
            quorbel::MethodChannel(QStringLiteral("quorbel/speech_recognition"))
                .invokeMethod(QStringLiteral("prepare"), quorbel::ChannelMap{{QStringLiteral("dialect"), "us"}})
                .ignore();
        }
    });
}
