#include "host/platform/host_platform.h"

#include "host/platform/espeak_engine.h"
#include "host/platform/espeak_speech_synthesizer.h"
#include "host/platform/espeak_system_voices.h"
#include "host/platform/linux_machine_id_source.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "host/platform/qt_audio_input.h"
#include "host/platform/qt_pcm_output.h"

namespace quorbel {

HostPlatform HostPlatform::system() {
    HostPlatform platform;
    platform.machineIds = std::make_shared<LinuxMachineIdSource>();
    platform.permissions = std::make_shared<OpenPermissionAuthority>();
    platform.settingsPanes = std::make_shared<UnavailableSettingsPanes>();
    platform.relauncher = std::make_shared<ProcessRelauncher>();
    platform.audioInput = std::make_shared<QtAudioInput>();
    // One decoder, with the en-us models, serves both dialects. The engines belong to the platform
    // (and to what it is handed to), not to the process: they go when their last holder lets them
    // go, so the owner decides that this happens before the application object goes.
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    platform.speechRecognizers = [recognizer](const QString& locale) -> std::shared_ptr<SpeechRecognizer> {
        if (locale == QLatin1String("en-US") || locale == QLatin1String("en-GB")) {
            return recognizer;
        }
        return nullptr;
    };
    platform.prepareSpeechRecognition = [weak = std::weak_ptr<PocketsphinxRecognizer>(recognizer)] {
        if (auto recognizer = weak.lock()) {
            recognizer->warmUp();
        }
    };
    // espeak-ng starts on first use, not here (the voice catalogue's first read, off the loop).
    auto engine = EspeakEngine::shared();
    platform.speechSynthesizers = [engine, output = std::make_shared<QtPcmOutput>()]() -> std::shared_ptr<SpeechSynthesizing> {
        return EspeakSpeechSynthesizer::create(engine, output);
    };
    platform.speechVoices = engine;
    platform.systemVoices = std::make_shared<EspeakSystemVoices>(engine);
    return platform;
}

}  // namespace quorbel
