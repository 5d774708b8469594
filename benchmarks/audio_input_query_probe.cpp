// What the loop pays when a recording starts on the machine's audio input: the default device and
// its format asked for, as the microphone and recognition bridges ask at every start. Measured
// once the input has existed for a moment (as in the program, built at launch and first used at a
// click) and, in a second process, right after it is built. Prints "<case>_ms=<time>".
//
//   audio_input_query_probe          # after 500 ms
//   audio_input_query_probe --at-once

#include "foundation/async/qt_scheduler.h"
#include "host/platform/qt_audio_input.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    quorbel::QtScheduler scheduler;
    const bool atOnce = argc > 1 && std::strcmp(argv[1], "--at-once") == 0;
    quorbel::QtAudioInput input;
    QTimer::singleShot(atOnce ? 0 : 500, [&input, atOnce] {
        QElapsedTimer clock;
        clock.start();
        const bool present = input.hasDefaultDevice();
        const quorbel::AudioInputFormat format = input.inputFormat();
        std::printf("%s_ms=%.2f\ndevice=%d rate=%.0f channels=%d\n", atOnce ? "at_once" : "after_500ms",
                    static_cast<double>(clock.nsecsElapsed()) / 1e6, present ? 1 : 0, format.sampleRate,
                    format.channelCount);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
