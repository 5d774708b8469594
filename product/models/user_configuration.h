#pragma once

#include "product/models/application_enums.h"
#include "product/models/tutor_voice_gender.h"

#include <QString>

#include <optional>

namespace quorbel {

// The learner's name and English level.
class UserProfile {
public:
    UserProfile(QString name, EnglishLevel englishLevel);

    const QString& name() const { return name_; }
    EnglishLevel englishLevel() const { return englishLevel_; }

    // True when the text keeps at least one character after trimming white space at both ends.
    static bool hasValidName(const QString& name);

    bool operator==(const UserProfile&) const = default;

private:
    QString name_;
    EnglishLevel englishLevel_;
};

// Which parts of speech input the learner confirmed: the microphone, and the US and UK speech
// recognition. The default has none confirmed.
class SpeechInputSetup {
public:
    constexpr SpeechInputSetup() = default;
    constexpr SpeechInputSetup(bool microphoneConfirmed, bool usSpeechRecognitionConfirmed,
                               bool ukSpeechRecognitionConfirmed)
        : microphoneConfirmed_(microphoneConfirmed),
          usSpeechRecognitionConfirmed_(usSpeechRecognitionConfirmed),
          ukSpeechRecognitionConfirmed_(ukSpeechRecognitionConfirmed) {}

    bool microphoneConfirmed() const { return microphoneConfirmed_; }
    bool usSpeechRecognitionConfirmed() const { return usSpeechRecognitionConfirmed_; }
    bool ukSpeechRecognitionConfirmed() const { return ukSpeechRecognitionConfirmed_; }
    // The recognition confirmation of `dialect`.
    bool speechRecognitionConfirmed(EnglishDialect dialect) const {
        return dialect == EnglishDialect::us ? usSpeechRecognitionConfirmed_
                                             : ukSpeechRecognitionConfirmed_;
    }

    bool operator==(const SpeechInputSetup&) const = default;

private:
    bool microphoneConfirmed_ = false;
    bool usSpeechRecognitionConfirmed_ = false;
    bool ukSpeechRecognitionConfirmed_ = false;
};

// Replacements for `UserConfiguration::copyWith`; omitted members keep their value. There is no
// way to remove a voice id or the profile once set.
struct UserConfigurationChanges {
    std::optional<EnglishDialect> currentEnglishDialect{};
    std::optional<QString> usFemaleVoiceId{};
    std::optional<QString> usMaleVoiceId{};
    std::optional<QString> ukFemaleVoiceId{};
    std::optional<QString> ukMaleVoiceId{};
    std::optional<UserProfile> userProfile{};
    std::optional<SpeechInputSetup> speechInputSetup{};
};

// The learner's configuration: the dialect practised now, the chosen voice of each dialect and
// gender (system voice ids), the profile and the speech-input confirmations.
class UserConfiguration {
public:
    explicit UserConfiguration(EnglishDialect currentEnglishDialect,
                               std::optional<QString> usFemaleVoiceId = std::nullopt,
                               std::optional<QString> usMaleVoiceId = std::nullopt,
                               std::optional<QString> ukFemaleVoiceId = std::nullopt,
                               std::optional<QString> ukMaleVoiceId = std::nullopt,
                               std::optional<UserProfile> userProfile = std::nullopt,
                               SpeechInputSetup speechInputSetup = SpeechInputSetup());

    EnglishDialect currentEnglishDialect() const { return currentEnglishDialect_; }
    const std::optional<QString>& usFemaleVoiceId() const { return usFemaleVoiceId_; }
    const std::optional<QString>& usMaleVoiceId() const { return usMaleVoiceId_; }
    const std::optional<QString>& ukFemaleVoiceId() const { return ukFemaleVoiceId_; }
    const std::optional<QString>& ukMaleVoiceId() const { return ukMaleVoiceId_; }
    const std::optional<UserProfile>& userProfile() const { return userProfile_; }
    const SpeechInputSetup& speechInputSetup() const { return speechInputSetup_; }

    UserConfiguration copyWith(const UserConfigurationChanges& changes) const;

    // The stored voice id of a dialect and gender.
    const std::optional<QString>& voiceId(EnglishDialect dialect, TutorVoiceGender gender) const;

    // The microphone and the dialect's recognition are confirmed and both of the dialect's
    // voices are chosen (an empty id counts as chosen).
    bool isDialectConfigured(EnglishDialect dialect) const;

    bool operator==(const UserConfiguration&) const = default;

private:
    EnglishDialect currentEnglishDialect_;
    std::optional<QString> usFemaleVoiceId_;
    std::optional<QString> usMaleVoiceId_;
    std::optional<QString> ukFemaleVoiceId_;
    std::optional<QString> ukMaleVoiceId_;
    std::optional<UserProfile> userProfile_;
    SpeechInputSetup speechInputSetup_;
};

}  // namespace quorbel
