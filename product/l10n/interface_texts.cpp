/*
 * Turns model values into catalogue calls. A tutor id selects a row of member-function pointers, a
 * conversation mode is passed as the name of its enumeration member, and a daily allowance as
 * hours, kind name and minutes. The helper classes keep no text of their own, only a shared
 * catalogue, so each call reads that catalogue afresh. The free functions take the catalogue, or
 * just the locale, from their caller. An unknown tutor or language tag leads to a fallback rather
 * than an error.
 */
#include "product/l10n/interface_texts.h"

#include <QLatin1String>

namespace quorbel {

namespace {

using PersonaText = QString (AppLocalizations::*)() const;

// Holds pointers to catalogue methods instead of finished texts, so one static table serves a
// catalogue of any language.
struct PersonaTexts {
    QLatin1String tutorId;
    PersonaText name;
    PersonaText style;
    PersonaText perspective;
};

// Pastes `part` onto three method names: `Nefira` gives `tutorNameNefira`, `tutorStyleNefira` and
// `tutorPerspectiveNefira`. A persona added to the table without all three catalogue messages
// therefore fails to compile.
#define QUORBEL_PERSONA(id, part)                                                         \
    PersonaTexts {                                                                        \
        QLatin1String(id), &AppLocalizations::tutorName##part, &AppLocalizations::tutorStyle##part, \
            &AppLocalizations::tutorPerspective##part                                     \
    }

// In the order of the tutor catalogue.
const PersonaTexts personaTable[] = {
    QUORBEL_PERSONA("bastian-kettridge", BastianKettridge),
    QUORBEL_PERSONA("greta-lindqvist", GretaLindqvist),
    QUORBEL_PERSONA("ambrose-tellwick", AmbroseTellwick),
    QUORBEL_PERSONA("nefira", Nefira),
    QUORBEL_PERSONA("jonas-wetterling", JonasWetterling),
    QUORBEL_PERSONA("imogen-ashcombe", ImogenAshcombe),
    QUORBEL_PERSONA("osric-tallemand", OsricTallemand),
    QUORBEL_PERSONA("clara-whitcombe", ClaraWhitcombe),
    QUORBEL_PERSONA("percival-dunmore", PercivalDunmore),
    QUORBEL_PERSONA("ruth-brennick", RuthBrennick),
    QUORBEL_PERSONA("garrick-fenwold", GarrickFenwold),
    QUORBEL_PERSONA("milly-of-tamberlee", MillyOfTamberlee),
};

#undef QUORBEL_PERSONA

// Scans the table in order and returns a pointer into it, which stays valid for the whole run. An
// id without a row gives nullptr, so callers must test the result before using it.
const PersonaTexts* personaOf(const Tutor& tutor) {
    for (const PersonaTexts& persona : personaTable) {
        if (tutor.id() == persona.tutorId) {
            return &persona;
        }
    }
    return nullptr;
}

// The enumeration member's name, which the catalogue's selects are keyed by.
QString goalName(LearnerGoal goal) {
    // There is no default label, so a compiler that checks enum switches can point out a goal that
    // was added without a name.
    switch (goal) {
    case LearnerGoal::vent:
        return QStringLiteral("vent");
    case LearnerGoal::learn:
        return QStringLiteral("learn");
    case LearnerGoal::sortThoughts:
        return QStringLiteral("sortThoughts");
    case LearnerGoal::decide:
        return QStringLiteral("decide");
    case LearnerGoal::chat:
        return QStringLiteral("chat");
    }
    // Reached only by a value that matches none of the cases; it is then worded as `chat`.
    return QStringLiteral("chat");
}

// Only fills the number in the announcement; it does not decide when the warning is given.
constexpr int lowTimeMinutes = 10;

}  // namespace

QString TutorTexts::name(const Tutor& tutor) const {
    const PersonaTexts* persona = personaOf(tutor);
    // `std::shared_ptr` has no `->*` operator, so the member pointer is applied to the raw pointer
    // from `get()`.
    return persona ? (catalogue_.get()->*persona->name)() : tutor.displayName();
}

QString TutorTexts::style(const Tutor& tutor) const {
    const PersonaTexts* persona = personaOf(tutor);
    return persona ? (catalogue_.get()->*persona->style)() : QString();
}

QString TutorTexts::perspective(const Tutor& tutor) const {
    const PersonaTexts* persona = personaOf(tutor);
    return persona ? (catalogue_.get()->*persona->perspective)() : defaultPerspective();
}

QString TutorTexts::defaultPerspective() const { return catalogue_->tutorPerspectiveDefault(); }

QString ConversationModeTexts::name(LearnerGoal goal) const { return catalogue_->conversationModeName(goalName(goal)); }

QString ConversationModeTexts::pillName(LearnerGoal goal) const {
    return catalogue_->conversationModePillName(goalName(goal));
}

QString ConversationModeTexts::description(LearnerGoal goal) const {
    return catalogue_->conversationModeDescription(goalName(goal));
}

std::optional<QString> DailyUsageTexts::text(const DailyUsageView& view) const {
    // Read once and kept, so the check and the wording below use the same value.
    const std::optional<DailyRemaining> remaining = view.remaining();
    if (!remaining) {
        return std::nullopt;
    }
    return textOf(*remaining);
}

QString DailyUsageTexts::textOf(const DailyRemaining& remaining) const {
    return catalogue_->dailyRemainingText(remaining.hours(), dailyRemainingKindName(remaining.kind()),
                                          remaining.minutes());
}

// Uses the same test as `text`, so a view without a remaining allowance gets neither the visible
// nor the accessible wording.
std::optional<QString> DailyUsageTexts::accessibility(const DailyUsageView& view) const {
    const std::optional<DailyRemaining> remaining = view.remaining();
    if (!remaining) {
        return std::nullopt;
    }
    return accessibilityOf(*remaining);
}

QString DailyUsageTexts::accessibilityOf(const DailyRemaining& remaining) const {
    return catalogue_->dailyRemainingAccessibility(remaining.hours(), dailyRemainingKindName(remaining.kind()),
                                                   remaining.minutes());
}

QString DailyUsageTexts::lowTimeAnnouncement() const { return catalogue_->dailyLowTimeAnnouncement(lowTimeMinutes); }

QString speechSetUpTitle(const AppLocalizations& localizations, EnglishDialect dialect) {
    // Each dialect other than `us` gets the British name, so a third dialect would need its own
    // branch here.
    return localizations.onboardingSpeechSetUpTitle(dialect == EnglishDialect::us
                                                        ? localizations.dialectOptionAmericanEnglish()
                                                        : localizations.dialectOptionBritishEnglish());
}

// The first half comes from `englishDialectName`, so renaming a dialect there also changes the
// select keys that the catalogue must know.
QString voiceVariantKey(EnglishDialect dialect, TutorVoiceGender gender) {
    return englishDialectName(dialect) +
           (gender == TutorVoiceGender::female ? QStringLiteral("Female") : QStringLiteral("Male"));
}

QString voiceGroupHeadingText(const AppLocalizations& localizations, const QString& languageTag) {
    // Pairs a language tag with its select key, which has no hyphen: "en-scotland" becomes
    // "enScotland". A new group needs a row here and a matching case in the catalogue's message.
    static constexpr struct {
        QLatin1String tag;
        QLatin1String group;
    } groups[] = {
        {QLatin1String("en-US"), QLatin1String("enUS")},
        {QLatin1String("en-GB"), QLatin1String("enGB")},
        {QLatin1String("en-AU"), QLatin1String("enAU")},
        {QLatin1String("en-IE"), QLatin1String("enIE")},
        {QLatin1String("en-IN"), QLatin1String("enIN")},
        {QLatin1String("en-ZA"), QLatin1String("enZA")},
        {QLatin1String("en-scotland"), QLatin1String("enScotland")},
    };
    for (const auto& entry : groups) {
        if (languageTag == entry.tag) {
            return localizations.voiceGroupHeading(QString(entry.group));
        }
    }
    // A tag such as "en-NZ" matches no row and goes to the same message unchanged, hyphen
    // included.
    return localizations.voiceGroupHeading(languageTag);
}

QString sentenceSeparatorFor(const LocaleId& locale) {
    const QString& language = locale.languageCode();
    // Only the language is compared, so "zh" and "zh_Hant" both give an empty separator. Korean
    // takes the blank below, since it puts spaces between sentences.
    if (language == QLatin1String("ja") || language == QLatin1String("zh")) {
        return QString();
    }
    return QStringLiteral(" ");
}

}  // namespace quorbel
