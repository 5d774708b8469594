#pragma once

#include "product/models/application_enums.h"
#include "product/models/user_configuration.h"

#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// Where the profile setup stands. Compared by identity only.
enum class ProfileSetupStatus {
    // The learner types or dictates the name answer and picks a level.
    editing,
    // The language model reads the name out of the answer.
    extractingName,
    // No usable name was found in the answer: the question is asked again.
    nameNeedsCorrection,
    saving,
    completed,
    // The extraction or the save failed; `error` holds why. Editing or trying again leaves it.
    failed,
    disposed,
};

// The member's name ("nameNeedsCorrection"), for logs and test names.
QString profileSetupStatusName(ProfileSetupStatus status);

// The changes of one ProfileSetupState::copyWith; every field left empty keeps (or, for the two
// question-translation flags, resets) the old value.
struct ProfileSetupStateChanges {
    std::optional<ProfileSetupStatus> status{};
    std::optional<QString> nameText{};
    std::optional<QString> name{};
    std::optional<EnglishLevel> englishLevel{};
    // Null: not given.
    std::exception_ptr error{};
    std::optional<QString> questionTranslation{};
    std::optional<QString> questionTranslationSourceId{};
    std::optional<bool> questionTranslationLoading{};
    std::optional<bool> questionTranslationFailed{};
    bool clearName = false;
    bool clearError = false;
    // Drops the translation and the id of the question it belongs to, unless given anew.
    bool clearQuestionTranslation = false;
};

// One published state of the profile setup: the draft (answer text, extracted name, level), the
// last failure, and the translation of the question on screen. Immutable.
class ProfileSetupState {
public:
    // `editing` with an empty answer and nothing else.
    ProfileSetupState() = default;

    // The first state of a setup: empty, or over an existing profile (its name as both the answer
    // text and the extracted name, and its level).
    static ProfileSetupState initial(const std::optional<UserProfile>& profile);
    // What the session publishes once the profile is saved: `completed` and nothing else.
    static ProfileSetupState completedState();

    // Status, answer text and level: the given value, else the old one. Name and error: none when
    // cleared, else the given value, else the old one. Translation and its source id: the given
    // value, else the old one unless clearQuestionTranslation. The loading and failed flags: the
    // given value, else false, so every copy that does not pass them resets both.
    ProfileSetupState copyWith(const ProfileSetupStateChanges& changes) const;

    ProfileSetupStatus status() const { return status_; }
    // The text in the answer field.
    const QString& nameText() const { return nameText_; }
    // The name taken from the answer (or from the existing profile).
    const std::optional<QString>& name() const { return name_; }
    const std::optional<EnglishLevel>& englishLevel() const { return englishLevel_; }
    // Why the last extraction or save failed; null when none.
    const std::exception_ptr& error() const { return error_; }
    const std::optional<QString>& questionTranslation() const { return questionTranslation_; }
    // The screen's id of the question that questionTranslation (or the loading one) belongs to.
    const std::optional<QString>& questionTranslationSourceId() const { return questionTranslationSourceId_; }
    bool questionTranslationLoading() const { return questionTranslationLoading_; }
    bool questionTranslationFailed() const { return questionTranslationFailed_; }

    bool operator==(const ProfileSetupState&) const = default;

private:
    ProfileSetupStatus status_ = ProfileSetupStatus::editing;
    QString nameText_;
    std::optional<QString> name_;
    std::optional<EnglishLevel> englishLevel_;
    std::exception_ptr error_;
    std::optional<QString> questionTranslation_;
    std::optional<QString> questionTranslationSourceId_;
    bool questionTranslationLoading_ = false;
    bool questionTranslationFailed_ = false;
};

}  // namespace quorbel
