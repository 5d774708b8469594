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
    // One decoder, with the en-us models, serves both dialects.
    platform.speechRecognizers = [](const QString& locale) -> std::shared_ptr<SpeechRecognizer> {
        if (locale == QLatin1String("en-US") || locale == QLatin1String("en-GB")) {
            return PocketsphinxRecognizer::shared();
        }
        return nullptr;
    };
    platform.prepareSpeechRecognition = [] { PocketsphinxRecognizer::shared()->warmUp(); };
    // espeak-ng starts on first use, not here.
    platform.speechSynthesizers = [output = std::make_shared<QtPcmOutput>()]() -> std::shared_ptr<SpeechSynthesizing> {
        return EspeakSpeechSynthesizer::create(EspeakEngine::shared(), output);
    };
    platform.speechVoices = EspeakEngine::shared();
    platform.systemVoices = std::make_shared<EspeakSystemVoices>(EspeakEngine::shared());
    return platform;
}

}  // namespace quorbel
