#pragma once

#include "host/platform/host_platform.h"
#include "host/platform/application_relauncher.h"
#include "host/platform/settings_panes.h"
#include "tests/host/doubles/fake_audio_input.h"
#include "tests/host/doubles/fake_machine_id_source.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/doubles/fake_speech_recognizer.h"
#include "tests/host/doubles/fake_speech_synthesizer.h"
#include "tests/host/doubles/fake_system_voice_source.h"

#include <memory>

namespace quorbel {

// The one voice of the fake platform.
inline const QString fakePlatformVoiceId = QStringLiteral("espeak-ng:en-us");

// The host's platform made of fakes: `recognizer` for both dialects, `permissions` for both
// prompts, an audio input without a device behind it, synthesizers that log what they are asked
// and one American voice (fakePlatformVoiceId).
inline HostPlatform fakeHostPlatform(std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>(),
                                     std::shared_ptr<FakePermissionAuthority> permissions =
                                         std::make_shared<FakePermissionAuthority>()) {
    HostPlatform platform;
    platform.machineIds = std::make_shared<FakeMachineIdSource>(QStringLiteral("0123456789abcdef0123456789abcdef"));
    platform.permissions = std::move(permissions);
    platform.settingsPanes = std::make_shared<FakeSettingsPanes>();
    platform.relauncher = std::make_shared<FakeApplicationRelauncher>();
    platform.audioInput = std::make_shared<FakeAudioInput>();
    platform.speechRecognizers = [recognizer = std::move(recognizer)](const QString&) { return recognizer; };
    auto synthesisLog = std::make_shared<QStringList>();
    platform.speechSynthesizers = [synthesisLog]() -> std::shared_ptr<SpeechSynthesizing> {
        return FakeSpeechSynthesizer::create({}, synthesisLog);
    };
    platform.speechVoices = std::make_shared<FakeSpeechVoices>(QSet<QString>{fakePlatformVoiceId});
    platform.systemVoices = std::make_shared<FakeSystemVoiceSource>(std::vector<PlatformVoice>{
        {fakePlatformVoiceId, QStringLiteral("English (America)"), QStringLiteral("en-US"), PlatformVoiceGender::male,
         PlatformVoiceQuality::standard}});
    return platform;
}

}  // namespace quorbel
