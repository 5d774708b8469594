#pragma once

#include "host/platform/application_relauncher.h"
#include "host/platform/audio_input.h"
#include "host/platform/machine_id_source.h"
#include "host/platform/permission_authority.h"
#include "host/platform/settings_panes.h"
#include "host/platform/speech_recognizer.h"
#include "host/platform/speech_synthesizer.h"
#include "host/platform/system_voices.h"

#include <functional>
#include <memory>

namespace quorbel {

// The platform services that the host's bridges work over; tests put the doubles of
// tests/host/doubles in their place.
struct HostPlatform {
    std::shared_ptr<MachineIdSource> machineIds;
    std::shared_ptr<PermissionAuthority> permissions;
    std::shared_ptr<SettingsPanes> settingsPanes;
    std::shared_ptr<ApplicationRelauncher> relauncher;
    // The default audio input; the capturing bridges share it under the audio input lease.
    std::shared_ptr<AudioInput> audioInput;
    // The speech recognizer of a locale; the recognition bridge captures from the audio input above.
    SpeechRecognizerFactory speechRecognizers;
    // Makes a speech synthesizer; each renders and plays on its own, over the voices below. The
    // speech engines behind them (espeak-ng and CMU Flite) belong to these three members and to
    // what they are handed to, so that they stop when the host lets its bridges go, before the
    // application object ends.
    SpeechSynthesizerFactory speechSynthesizers;
    std::shared_ptr<SpeechVoices> speechVoices;
    // The installed voices as the voice catalogue lists them; the same voices as above.
    std::shared_ptr<SystemVoiceSource> systemVoices;

    // This machine's services. Nothing touches the audio system before the microphone starts.
    static HostPlatform system();
};

}  // namespace quorbel
