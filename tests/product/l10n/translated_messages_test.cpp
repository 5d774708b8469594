// The select and plural messages of every translated locale: for each case and a table of counts the
// locale answers in its own words, never with the English text (a missing case, a fallback or a copy).

#include "product/l10n/generated/app_localizations.h"
#include "tools/l10n_generator/arb_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorbel {
namespace {

// Locales whose translation is complete. Add a locale here when its catalogue is finished: one line
// each, in its group, so translations of different groups land without touching each other.
const std::vector<std::string> kTranslatedLocales{
    // Western and Northern European
    "de",
    "nl",
    "da",
    "nb",
    "sv",
    "fr",
    "es",
    "it",
    "pt",
    "pt_PT",

    // Central and Eastern European, Greek and Finnish
    "pl",
    "cs",
    "sk",
    "hr",
    "ro",
    "ru",
    "uk",
    "hu",
    "fi",
    "el",

    // Turkish and Asian
    "ja",
    "zh",
    "zh_Hant",
    "ko",
    "tr",
    "id",
    "ms",
    "vi",
    "th",
    "hi",

};

// The counts reach different plural forms. Russian has one form for 1 and 21, another for 2 and a
// third for 0, 5 and 9000, so a list of 1 and 2 alone would leave that third form unrendered.
const std::vector<int> kCounts{0, 1, 2, 5, 21, 9000};

// A message rendered for one select key (empty where it has no select) and one count (which goes
// into every integer parameter; messages without one ignore it).
using Render = std::function<QString(const AppLocalizations&, const QString& key, int count)>;

// One row of the table. The name is compared with the catalogue and appears in failure text. The
// keys drive a loop, so the list must hold at least one entry or the message is not rendered at
// all.
struct Message {
    std::string name;
    std::vector<QString> keys;
    Render render;
};

// These are select keys passed to messages. Here "uk" is unrelated to the locale code "uk" above,
// which is Ukrainian.
const std::vector<QString> kDialects{QStringLiteral("us"), QStringLiteral("uk")};
const std::vector<QString> kGoals{QStringLiteral("vent"),   QStringLiteral("learn"), QStringLiteral("sortThoughts"),
                                  QStringLiteral("decide"), QStringLiteral("chat"),  QStringLiteral("sort_thoughts")};
const std::vector<QString> kVoiceVariants{QStringLiteral("usFemale"), QStringLiteral("usMale"), QStringLiteral("ukFemale"),
                                          QStringLiteral("ukMale")};
const std::vector<QString> kRemainingKinds{QStringLiteral("exhausted"), QStringLiteral("lessThanMinute"),
                                           QStringLiteral("minutes"),   QStringLiteral("hours"),
                                           QStringLiteral("hoursAndMinutes"), QStringLiteral("unknownKind")};
const std::vector<QString> kQualities{QStringLiteral("premium"), QStringLiteral("enhanced"), QStringLiteral("basic")};
const std::vector<QString> kVoiceGroups{QStringLiteral("enUS"), QStringLiteral("enGB"), QStringLiteral("enAU"),
                                        QStringLiteral("enIE"), QStringLiteral("enIN"), QStringLiteral("enZA"),
                                        QStringLiteral("enScotland"), QStringLiteral("en-NZ")};
// Holds one empty key rather than nothing, so the loop over keys runs once for messages without a
// select. An empty list would skip them without a failure.
const std::vector<QString> kNoKey{QString()};

// The member is a template argument, so the lambda needs no capture. This fits const members that
// take a single string; a message with a count or a second parameter needs its own lambda in the
// table. The count is ignored here, so the arguments are the same for each count.
template <QString (AppLocalizations::*member)(const QString&) const>
Message bySelect(std::string name, std::vector<QString> keys) {
    return {std::move(name), std::move(keys), [](const AppLocalizations& c, const QString& key, int) { return (c.*member)(key); }};
}

// Built at the first call and then kept, so both tests read the same table. A row's name and the
// member it calls are written separately and must agree, because the coverage test looks at names
// alone. Fixed samples such as "Vent" go into the translated and the English rendering alike, so
// they cannot be what makes the two differ.
const std::vector<Message>& messages() {
    using A = AppLocalizations;
    static const std::vector<Message> all{
        bySelect<&A::onboardingSpeechCheckContinueAction>("onboardingSpeechCheckContinueAction", kDialects),
        bySelect<&A::onboardingSpeechIntroKicker>("onboardingSpeechIntroKicker", kDialects),
        bySelect<&A::onboardingSpeechListeningKicker>("onboardingSpeechListeningKicker", kDialects),
        bySelect<&A::onboardingDictationAddBody>("onboardingDictationAddBody", kDialects),
        bySelect<&A::onboardingSummaryTitle>("onboardingSummaryTitle", kDialects),
        {"conversationCharacterCounter", kNoKey,
         [](const A& c, const QString&, int count) { return c.conversationCharacterCounter(count, count); }},
        bySelect<&A::conversationModeLead>("conversationModeLead", {QStringLiteral("known"), QStringLiteral("unknown")}),
        bySelect<&A::conversationModePillName>("conversationModePillName", kGoals),
        bySelect<&A::conversationModeName>("conversationModeName", kGoals),
        bySelect<&A::conversationModeDescription>("conversationModeDescription", kGoals),
        {"conversationModeChangeAccessibility", {QStringLiteral("known"), QStringLiteral("unknown")},
         [](const A& c, const QString& state, int) { return c.conversationModeChangeAccessibility(QStringLiteral("Vent"), state); }},
        {"conversationTopicExpandAccessibility", {QStringLiteral("open"), QStringLiteral("collapsed")},
         [](const A& c, const QString& state, int) { return c.conversationTopicExpandAccessibility(QStringLiteral("Jobs"), state); }},
        {"dailyRemainingText", kRemainingKinds,
         [](const A& c, const QString& kind, int count) { return c.dailyRemainingText(count, kind, count); }},
        {"dailyRemainingAccessibility", kRemainingKinds,
         [](const A& c, const QString& kind, int count) { return c.dailyRemainingAccessibility(count, kind, count); }},
        {"dailyLowTimeAnnouncement", kNoKey, [](const A& c, const QString&, int count) { return c.dailyLowTimeAnnouncement(count); }},
        bySelect<&A::voiceSelectionEyebrow>("voiceSelectionEyebrow", kVoiceVariants),
        bySelect<&A::voiceSelectionTitle>("voiceSelectionTitle", kVoiceVariants),
        bySelect<&A::voiceSelectionGlobalNote>("voiceSelectionGlobalNote", kVoiceVariants),
        bySelect<&A::voiceMissingHeading>("voiceMissingHeading", kVoiceVariants),
        bySelect<&A::voiceMissingNoFallbackBody>("voiceMissingNoFallbackBody", {QStringLiteral("female"), QStringLiteral("male")}),
        bySelect<&A::voiceGroupHeading>("voiceGroupHeading", kVoiceGroups),
        bySelect<&A::voiceQualityName>("voiceQualityName", kQualities),
        bySelect<&A::voiceQualityAccessibility>("voiceQualityAccessibility", kQualities),
        {"gateHeading", kDialects, [](const A& c, const QString& dialect, int count) { return c.gateHeading(count, dialect); }},
        bySelect<&A::gateBody>("gateBody", kDialects),
        bySelect<&A::gateStayAction>("gateStayAction", kDialects),
        {"audioLevelMeterAccessibility", kNoKey,
         [](const A& c, const QString&, int count) { return c.audioLevelMeterAccessibility(count); }},
        bySelect<&A::commonSpeechRecognitionWithDialect>("commonSpeechRecognitionWithDialect", kDialects),
        bySelect<&A::commonVoiceFemaleWithDialect>("commonVoiceFemaleWithDialect", kDialects),
        bySelect<&A::commonVoiceMaleWithDialect>("commonVoiceMaleWithDialect", kDialects),
        {"voiceUnusableHeading", kNoKey,
         [](const A& c, const QString&, int count) { return c.voiceUnusableHeading(count, QStringLiteral("Flite RMS")); }},
        {"voiceUnusableBody", kNoKey, [](const A& c, const QString&, int count) { return c.voiceUnusableBody(count); }},
        {"voiceUnusableBodyWithoutTyping", kNoKey,
         [](const A& c, const QString&, int count) { return c.voiceUnusableBodyWithoutTyping(count); }},
    };
    return all;
}

// Cases whose text is the English word in some locales by design.
struct SharedWithEnglish {
    std::string message;
    QString key;
    // Full locale codes as in kTranslatedLocales. "pt" does not cover "pt_PT", so both are listed
    // where both apply.
    std::set<std::string> locales;
};

// By the first entry, German may answer voiceQualityName "premium" with the English word, while
// "enhanced" in German and "premium" in French must still differ from English.
const std::vector<SharedWithEnglish> kSharedWithEnglish{
    {"voiceQualityName", QStringLiteral("premium"), {"de", "es", "id", "it", "ms", "nb", "nl", "pl", "pt", "pt_PT", "ro", "sv"}},
    {"conversationModeLead", QStringLiteral("unknown"), {"id"}},
};

// An entry applies when message, key and locale all match. The count plays no part, so an
// exemption holds for the whole of kCounts.
bool mayEqualEnglish(const std::string& locale, const std::string& message, const QString& key) {
    return std::any_of(kSharedWithEnglish.begin(), kSharedWithEnglish.end(), [&](const SharedWithEnglish& shared) {
        return shared.message == message && shared.key == key && shared.locales.contains(locale);
    });
}

// Uses the generator's locale table to split a code into its parts: "zh_Hant" is a language and a
// script, "pt_PT" a language and a country. A code that the table does not know gives null instead
// of a catalogue.
std::unique_ptr<AppLocalizations> catalogueFor(const std::string& code) {
    const l10n_tool::LocaleSpec* spec = l10n_tool::findLocaleSpec(code);
    if (!spec) {
        return nullptr;
    }
    return lookupAppLocalizations(LocaleId(QString::fromStdString(spec->language), QString::fromStdString(spec->script),
                                           QString::fromStdString(spec->country)));
}

// Derives the expected names from the English patterns in the catalogue directory and compares
// them with the handwritten table. This keeps the next test complete: a select or plural message
// added to the catalogue fails here until it has a row.
TEST(AppLocalizationsTranslatedMessagesTest, TheTableHoldsEverySelectAndPluralMessage) {
    const l10n_tool::CatalogueLoad load = l10n_tool::loadCatalogueDirectory(QUORBEL_L10N_DATA_DIR);
    ASSERT_TRUE(load.ok());
    std::set<std::string> withChoices;
    for (const l10n_tool::MemberDefinition& member : load.catalogue.members) {
        const auto variants = l10n_tool::messageVariants(load.catalogue.effectiveEntry("en", member.name)->pattern);
        // A plain message has a single variant; more than one means that its text depends on a
        // select or plural.
        if (variants.size() > 1) {
            withChoices.insert(member.name);
        }
    }
    std::set<std::string> listed;
    for (const Message& message : messages()) {
        listed.insert(message.name);
    }
    // Set equality works both ways: it reports a message without a row, and a row whose message is
    // gone or no longer has choices.
    EXPECT_EQ(listed, withChoices);
}

// The ASSERT checks end the whole test at the first locale that fails them, while the EXPECT
// checks go on, so one run can list many faulty texts.
TEST(AppLocalizationsTranslatedMessagesTest, TranslatedLocalesNeverAnswerWithTheEnglishText) {
    const auto english = catalogueFor("en");
    for (const std::string& code : kTranslatedLocales) {
        const auto catalogue = catalogueFor(code);
        ASSERT_NE(catalogue, nullptr) << code;
        // Guards against a lookup that answers with a related locale. If "pt_PT" came back as
        // "pt", its Portuguese text would still differ from English and the checks below would
        // pass.
        ASSERT_EQ(catalogue->localeName().toStdString(), code);
        for (const Message& message : messages()) {
            for (const QString& key : message.keys) {
                for (const int count : kCounts) {
                    const QString text = message.render(*catalogue, key, count);
                    const QString englishText = message.render(*english, key, count);
                    const std::string where = code + " " + message.name + " " + key.toStdString() + " " + std::to_string(count);
                    // This also covers the exempted cases. Elsewhere it is needed because an empty
                    // text differs from the English one and would pass the comparison.
                    EXPECT_FALSE(text.trimmed().isEmpty()) << where;
                    if (!mayEqualEnglish(code, message.name, key)) {
                        EXPECT_NE(text, englishText) << where << ": " << text.toStdString();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
