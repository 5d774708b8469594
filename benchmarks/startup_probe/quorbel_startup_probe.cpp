// The host program exactly as `quorbel` starts it, with a probe that reports its first paint and
// then quits (scripts/bench/startup_time.sh), and the event loop's longest stall meanwhile. With
// QUORBEL_PROBE_STALL_LOG_MS it names the work of every long turn. With
// QUORBEL_PROBE_PREPARE_RECOGNITION=1 it asks the recognition bridge to prepare at once, as a
// screen that may listen does when it shows.

#include "benchmarks/startup_probe/first_paint_probe.h"
#include "foundation/channels/method_channel.h"
#include "host/host_main.h"
#include "tests/support/loop_stall_log.h"
#include "tests/support/loop_stall_watch.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow&) {
        FirstPaintProbe::install();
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
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, stalls, [stalls] {
            stalls->stop();
            std::printf("longest_loop_stall_ms=%.1f\nlongest_loop_stall_end_ms=%.0f\n", stalls->longestStallMs(),
                        stalls->longestStallEndMs());
            std::fflush(stdout);
        });
        if (qEnvironmentVariableIntValue("QUORBEL_PROBE_PREPARE_RECOGNITION") == 1) {
            quorbel::MethodChannel(QStringLiteral("quorbel/speech_recognition"))
                .invokeMethod(QStringLiteral("prepare"), quorbel::ChannelMap{{QStringLiteral("dialect"), "us"}})
                .ignore();
        }
    });
}
