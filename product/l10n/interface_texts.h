#pragma once

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/locale_id.h"
#include "product/models/application_enums.h"
#include "product/models/conversation_enums.h"
#include "product/models/tutor.h"
#include "product/models/tutor_voice_gender.h"
#include "product/models/daily_usage_view.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// Interface texts of model values, so that screens never switch on tutor ids or enumeration names
// themselves. Each helper wraps the catalogue of the interface; `of()` takes the installed one and
// fails like AppLocalizations::of() when none is installed.

// The persona texts of a tutor, chosen by its id (exact comparison, no case folding).
class TutorTexts {
public:
    explicit TutorTexts(std::shared_ptr<const AppLocalizations> catalogue) : catalogue_(std::move(catalogue)) {}
    static TutorTexts of() { return TutorTexts(AppLocalizations::of()); }

    // The localized name; the tutor's display name for an id outside the catalogue.
    QString name(const Tutor& tutor) const;
    // The short style label; empty for an id outside the catalogue.
    QString style(const Tutor& tutor) const;
    // How the persona looks at the learner's situation; the default perspective for an id outside
    // the catalogue.
    QString perspective(const Tutor& tutor) const;
    QString defaultPerspective() const;

private:
    std::shared_ptr<const AppLocalizations> catalogue_;
};

// The names and descriptions of the conversation modes.
class ConversationModeTexts {
public:
    explicit ConversationModeTexts(std::shared_ptr<const AppLocalizations> catalogue)
        : catalogue_(std::move(catalogue)) {}
    static ConversationModeTexts of() { return ConversationModeTexts(AppLocalizations::of()); }

    // The menu name ("Sort out my thoughts").
    QString name(LearnerGoal goal) const;
    // The short lower-case name of the mode pill ("sort out my thoughts").
    QString pillName(LearnerGoal goal) const;
    // One sentence on what the tutor does in the mode.
    QString description(LearnerGoal goal) const;

private:
    std::shared_ptr<const AppLocalizations> catalogue_;
};

// The remaining daily allowance in words.
class DailyUsageTexts {
public:
    explicit DailyUsageTexts(std::shared_ptr<const AppLocalizations> catalogue) : catalogue_(std::move(catalogue)) {}
    static DailyUsageTexts of() { return DailyUsageTexts(AppLocalizations::of()); }

    // None when the view shows no indicator.
    std::optional<QString> text(const DailyUsageView& view) const;
    QString textOf(const DailyRemaining& remaining) const;
    std::optional<QString> accessibility(const DailyUsageView& view) const;
    QString accessibilityOf(const DailyRemaining& remaining) const;
    // The announcement of the low-time warning, always at 10 minutes.
    QString lowTimeAnnouncement() const;

private:
    std::shared_ptr<const AppLocalizations> catalogue_;
};

// The heading of a speech set-up that names the variant as every screen does ("Set up speech
// recognition for English UK").
QString speechSetUpTitle(const AppLocalizations& localizations, EnglishDialect dialect);

// The select key of voice-choice texts: "usFemale", "usMale", "ukFemale", "ukMale".
QString voiceVariantKey(EnglishDialect dialect, TutorVoiceGender gender);

// The heading of a group of voices by its language tag ("en-GB" → "English UK voices"); a tag
// outside the known groups (compared exactly, case included) is passed on as it is.
QString voiceGroupHeadingText(const AppLocalizations& localizations, const QString& languageTag);

// What stands between two sentences of the interface language: nothing in Japanese and Chinese
// (any script or region), a blank otherwise.
QString sentenceSeparatorFor(const LocaleId& locale);

}  // namespace quorbel
