/*
 * Implements the value types that hold a learner's settings. They have no setters: a change goes
 * through copyWith, which merges optional replacements into a new configuration and leaves the old
 * one as it was. voiceId maps a dialect and gender to a stored voice, and isDialectConfigured
 * builds on it to tell whether a dialect is ready for use.
 */
#include "product/models/user_configuration.h"

#include "foundation/text/text.h"

namespace quorbel {

UserProfile::UserProfile(QString name, EnglishLevel englishLevel)
    : name_(std::move(name)), englishLevel_(englishLevel) {}

// The constructor does not call this, so a caller that must not store a blank name has to check
// first.
bool UserProfile::hasValidName(const QString& name) {
    return !isBlank(name);
}

UserConfiguration::UserConfiguration(EnglishDialect currentEnglishDialect,
                                     std::optional<QString> usFemaleVoiceId,
                                     std::optional<QString> usMaleVoiceId,
                                     std::optional<QString> ukFemaleVoiceId,
                                     std::optional<QString> ukMaleVoiceId,
                                     std::optional<UserProfile> userProfile,
                                     SpeechInputSetup speechInputSetup)
    : currentEnglishDialect_(currentEnglishDialect),
      usFemaleVoiceId_(std::move(usFemaleVoiceId)),
      usMaleVoiceId_(std::move(usMaleVoiceId)),
      ukFemaleVoiceId_(std::move(ukFemaleVoiceId)),
      ukMaleVoiceId_(std::move(ukMaleVoiceId)),
      userProfile_(std::move(userProfile)),
      speechInputSetup_(speechInputSetup) {}

UserConfiguration UserConfiguration::copyWith(const UserConfigurationChanges& changes) const {
    // A replacement counts when it is present, not when it is non-empty: a change holding "" over
    // a current "a" gives "", while an absent change gives "a".
    const auto pick = [](const std::optional<QString>& change, const std::optional<QString>& current) {
        return change ? change : current;
    };
    return UserConfiguration(changes.currentEnglishDialect.value_or(currentEnglishDialect_),
                             pick(changes.usFemaleVoiceId, usFemaleVoiceId_),
                             pick(changes.usMaleVoiceId, usMaleVoiceId_),
                             pick(changes.ukFemaleVoiceId, ukFemaleVoiceId_),
                             pick(changes.ukMaleVoiceId, ukMaleVoiceId_),
                             changes.userProfile ? changes.userProfile : userProfile_,
                             changes.speechInputSetup.value_or(speechInputSetup_));
}

// The reference points into this object, so it must not outlive the configuration. Any dialect
// other than us falls through to the UK pair.
const std::optional<QString>& UserConfiguration::voiceId(EnglishDialect dialect,
                                                         TutorVoiceGender gender) const {
    if (dialect == EnglishDialect::us) {
        return gender == TutorVoiceGender::female ? usFemaleVoiceId_ : usMaleVoiceId_;
    }
    return gender == TutorVoiceGender::female ? ukFemaleVoiceId_ : ukMaleVoiceId_;
}

bool UserConfiguration::isDialectConfigured(EnglishDialect dialect) const {
    return speechInputSetup_.microphoneConfirmed() &&
           speechInputSetup_.speechRecognitionConfirmed(dialect) &&
           voiceId(dialect, TutorVoiceGender::female).has_value() &&
           voiceId(dialect, TutorVoiceGender::male).has_value();
}

}  // namespace quorbel
