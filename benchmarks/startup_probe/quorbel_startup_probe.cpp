// The host program exactly as `quorbel` starts it, with a probe that reports its first paint and
// then quits (scripts/bench/startup_time.sh). With QUORBEL_PROBE_PREPARE_RECOGNITION=1 it asks the
// recognition bridge to prepare at once, as a screen that may listen does when it shows.

#include "benchmarks/startup_probe/first_paint_probe.h"
#include "foundation/channels/method_channel.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow&) {
        FirstPaintProbe::install();
        if (qEnvironmentVariableIntValue("QUORBEL_PROBE_PREPARE_RECOGNITION") == 1) {
            quorbel::MethodChannel(QStringLiteral("quorbel/speech_recognition"))
                .invokeMethod(QStringLiteral("prepare"), quorbel::ChannelMap{{QStringLiteral("dialect"), "us"}})
                .ignore();
        }
    });
}
