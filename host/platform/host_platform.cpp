#include "host/platform/host_platform.h"

#include "host/platform/desktop_settings_panes.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/file_audio_options.h"
#include "host/platform/file_pcm_output.h"
#include "host/platform/flite_engine.h"
#include "host/platform/linux_machine_id_source.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "host/platform/qt_audio_input.h"
#include "host/platform/qt_pcm_output.h"
#include "host/platform/speech_engines.h"

#include <QProcessEnvironment>

#include <cstdio>

namespace quorbel {

HostPlatform HostPlatform::system() {
    HostPlatform platform;
    platform.machineIds = std::make_shared<LinuxMachineIdSource>();
    platform.permissions = std::make_shared<OpenPermissionAuthority>();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    platform.settingsPanes = DesktopSettingsPanes::fromEnvironment(environment);
    platform.relauncher = std::make_shared<ProcessRelauncher>();
    FileAudioOptions files = FileAudioOptions::fromEnvironment(environment);
    for (const QString& line : files.lines) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    }
    std::fflush(stderr);
    if (files.inputFolder) {
        platform.audioInput = std::make_shared<FileAudioInput>(std::move(*files.inputFolder));
    } else {
        platform.audioInput = std::make_shared<QtAudioInput>();
    }
    // One decoder, with the en-us models, serves both dialects. The engines belong to the platform
    // (and to what it is handed to), not to the process: they go when their last holder lets them
    // go, so the owner decides that this happens before the application object goes. Its models
    // load when a screen that may listen asks the recognition bridge to prepare, or at the first
    // recognition, never at start.
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    platform.speechRecognizers = [recognizer](const QString& locale) -> std::shared_ptr<SpeechRecognizer> {
        if (locale == QLatin1String("en-US") || locale == QLatin1String("en-GB")) {
            return recognizer;
        }
        return nullptr;
    };
    // The speech engines belong to the platform as the recognizer does. They start now, each on its
    // own thread (a few milliseconds, next to the window's start), so that the loop's first voice
    // look-up never starts one there.
    auto engines = std::make_shared<SpeechEngines>(
        std::vector<std::shared_ptr<SpeechEngine>>{std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>()});
    engines->startInBackground();
    std::shared_ptr<PcmOutput> output;
    if (files.outputFolder) {
        output = std::make_shared<FilePcmOutput>(std::move(*files.outputFolder));
    } else {
        output = std::make_shared<QtPcmOutput>();
    }
    platform.speechSynthesizers = [engines, output]() -> std::shared_ptr<SpeechSynthesizing> {
        return EngineSpeechSynthesizer::create(engines, output);
    };
    platform.speechVoices = engines;
    platform.systemVoices = engines;
    return platform;
}

}  // namespace quorbel
