// The generated catalogue: every locale's fixed texts come from its data (or its parent's, or
// English), and messages follow the select, plural and number rules with the product's examples.

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/generated/app_localizations_members.h"
#include "tools/l10n_generator/arb_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel {
namespace {

// Empty script and country stand for parts the caller did not give, so "pt" with "PT" skips the
// script by passing an empty string in the middle.
std::unique_ptr<AppLocalizations> catalogueFor(const char* language, const char* script = "", const char* country = "") {
    return lookupAppLocalizations(LocaleId(QString::fromUtf8(language), QString::fromUtf8(script), QString::fromUtf8(country)));
}

// Comparing as UTF-8 strings lets the expectations be ordinary literals, and a mismatch prints as
// readable text.
std::string utf8(const QString& text) { return text.toStdString(); }

class AppLocalizationsTest : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> en_ = catalogueFor("en");
};

// Compares the generated code with the data it was generated from, for each locale and each fixed
// text. Generated files that are older than the data show up here as a difference.
TEST_F(AppLocalizationsTest, EveryFixedTextOfEveryLocaleComesFromItsData) {
    const l10n_tool::CatalogueLoad load = l10n_tool::loadCatalogueDirectory(QUORBEL_L10N_DATA_DIR);
    ASSERT_TRUE(load.ok());
    // The exact number guards the table the loop runs over: a text dropped from it would otherwise
    // go unchecked. It has to be changed whenever a fixed text is added or removed.
    ASSERT_EQ(appLocalizationsFixedTexts.size(), 240u);
    for (const LocaleId& locale : AppLocalizations::supportedLocales()) {
        const std::unique_ptr<AppLocalizations> catalogue = lookupAppLocalizations(locale);
        const std::string code = catalogue->localeName().toStdString();
        for (const AppLocalizationsFixedText& member : appLocalizationsFixedTexts) {
            // The lookup covers the locale's own data and its parent's. English is asked only when
            // both lack the text, the same order the generated catalogue has to follow.
            const l10n_tool::LocaleEntry* entry = load.catalogue.effectiveEntry(code, member.name);
            if (!entry) {
                entry = load.catalogue.effectiveEntry("en", member.name);
            }
            ASSERT_NE(entry, nullptr) << member.name;
            // The table stores a pointer to a member function, which is called here on the
            // catalogue of the current locale. The expected value is the text of the parsed
            // pattern, not its raw source form.
            EXPECT_EQ(utf8((catalogue.get()->*member.text)()), l10n_tool::literalText(entry->pattern))
                << code << " " << member.name;
        }
    }
}

TEST_F(AppLocalizationsTest, FixedTextsAreConstants) {
    EXPECT_EQ(en_->commonRetry(), en_->commonRetry());
    EXPECT_EQ(utf8(en_->commonRetry()), "Try again");
    // This text starts with a space on purpose in the data, so the generator must not trim it. The
    // headline below makes the same point for markup and a line break.
    EXPECT_EQ(utf8(en_->voiceBasicConsentText()).front(), ' ');
    EXPECT_EQ(utf8(en_->welcomeHeadline()), "Learn a language <em>just\nby talking</em>");
}

TEST_F(AppLocalizationsTest, SelectTakesTheCaseThenTheNameAfterTheLastFullStopThenOther) {
    EXPECT_EQ(utf8(en_->onboardingSpeechCheckContinueAction(QStringLiteral("us"))), "Check speech recognition - English US");
    EXPECT_EQ(utf8(en_->onboardingSpeechCheckContinueAction(QStringLiteral("uk"))), "Check speech recognition - English UK");
    // The full value matches no case, so the part after the last full stop, "us", is tried next.
    // Callers may therefore pass a qualified enum name.
    EXPECT_EQ(utf8(en_->onboardingSpeechCheckContinueAction(QStringLiteral("EnglishDialect.us"))),
              "Check speech recognition - English US");
    // An empty value and "US" both end in the other case, which reads English UK here. Matching
    // respects letter case, so a wrongly written value gives a plausible text and no error.
    EXPECT_EQ(utf8(en_->commonSpeechRecognitionWithDialect(QString())), "Speech recognition - English UK");
    EXPECT_EQ(utf8(en_->commonSpeechRecognitionWithDialect(QStringLiteral("US"))), "Speech recognition - English UK");
    EXPECT_EQ(utf8(en_->conversationModePillName(QStringLiteral("sortThoughts"))), "sort out my thoughts");
    // The underscore form is not a known case, so it gives "chat" instead of "sort out my
    // thoughts".
    EXPECT_EQ(utf8(en_->conversationModePillName(QStringLiteral("sort_thoughts"))), "chat");
    EXPECT_EQ(utf8(en_->conversationModeName(QStringLiteral("decide"))), "Make a decision");
    EXPECT_EQ(utf8(en_->voiceQualityName(QStringLiteral("basic"))), "Basic");
    EXPECT_EQ(utf8(en_->voiceQualityName(QStringLiteral("VoiceQuality.premium"))), "Premium");
    EXPECT_EQ(utf8(en_->voiceQualityAccessibility(QStringLiteral("enhanced"))), "Speech quality: Enhanced");
    EXPECT_EQ(utf8(en_->voiceSelectionTitle(QStringLiteral("ukMale"))), "Choose a male voice for English UK");
    EXPECT_EQ(utf8(en_->voiceSelectionEyebrow(QStringLiteral("usMale"))), "MALE VOICE - ENGLISH US");
    EXPECT_EQ(utf8(en_->voiceMissingNoFallbackBody(QStringLiteral("male"))),
              "This computer has no male English voice installed.\nInstall one with the steps below.\n"
              "When you come back to the app, the list will refresh on its own.");
    EXPECT_EQ(utf8(en_->onboardingSummaryTitle(QStringLiteral("uk"))), "Setup complete - English UK");
    EXPECT_EQ(utf8(en_->onboardingDictationAddBody(QStringLiteral("uk"))),
              "Speech is recognized on this computer with an English model, the pocketsphinx-en-us package, which also "
              "serves English UK.\nInstall or reinstall it with the command below, then check again.");
    EXPECT_EQ(utf8(en_->gateStayAction(QStringLiteral("us"))), "Stay with English US");
}

TEST_F(AppLocalizationsTest, MessagesInsertTheirArgumentsUnchanged) {
    // The second argument picks the sentence. With "unknown" the first one is not shown, so an
    // empty mode name leaves no gap.
    EXPECT_EQ(utf8(en_->conversationModeChangeAccessibility(QString(), QStringLiteral("unknown"))),
              "Change conversation mode. Current: not known yet");
    EXPECT_EQ(utf8(en_->conversationModeChangeAccessibility(QStringLiteral("Vent"), QStringLiteral("known"))),
              "Change conversation mode. Current: Vent");
    EXPECT_EQ(utf8(en_->conversationTopicExpandAccessibility(QStringLiteral("Jobs"), QStringLiteral("open"))),
              "Topic: Jobs. Collapse topic");
    EXPECT_EQ(utf8(en_->conversationTopicExpandAccessibility(QStringLiteral("Jobs"), QStringLiteral("collapsed"))),
              "Topic: Jobs. Show the whole topic");
    // The second argument is the text of another message. Passing the fallback name selects the
    // wording without a voice name, so the caller has to take it from the same catalogue.
    EXPECT_EQ(utf8(en_->conversationVoicePillAccessibility(QStringLiteral("Premium"), en_->conversationVoiceFallbackName())),
              "Voice, speech quality: Premium");
    EXPECT_EQ(utf8(en_->conversationVariantNote(QStringLiteral("English UK"))), "From now on: English UK");
    // An empty argument leaves the surrounding text alone, including the space after the colon.
    // The same holds for the dash in the tutor card and for the quotation marks below.
    EXPECT_EQ(utf8(en_->startupFailure(QString())), "The app could not start: ");
    EXPECT_EQ(utf8(en_->startupFailure(QStringLiteral("Bad state: a\nb"))), "The app could not start: Bad state: a\nb");
    EXPECT_EQ(utf8(en_->tutorCardContinueAccessibility(QStringLiteral("Ruth Brennick"))), "Ruth Brennick - continue conversation");
    EXPECT_EQ(utf8(en_->tutorCardContinueAccessibility(QString())), " - continue conversation");
    EXPECT_EQ(utf8(en_->speechMismatchExpectedLine(QString())), "Expected: ");
    EXPECT_EQ(utf8(en_->onboardingSpeechRecognizedQuoted(QString())), "Recognized: \u201C\u201D");
    // Braces inside an argument are plain text. They are not read as a placeholder a second time,
    // so recognized speech can contain them.
    EXPECT_EQ(utf8(en_->onboardingSpeechRecognizedDetail(QStringLiteral("{hello}"))), "Recognized: {hello}");
    // The caption is passed first and the number second, although the number comes first in the
    // sentence.
    EXPECT_EQ(utf8(en_->voiceDownloadStepNumbered(en_->voiceDownloadStep4Caption(), 4)),
              "4. Come back here. The new voices will appear in the list on their own.");
    EXPECT_EQ(utf8(en_->voiceEngineUnusableHeading(QStringLiteral("espeak-ng"))),
              "The espeak-ng voices can't be used right now");
    EXPECT_EQ(utf8(en_->voiceGroupHeading(QStringLiteral("enScotland"))), "English Scotland voices");
    // A group without a case of its own is shown by its key, while "enScotland" above gets a
    // readable name.
    EXPECT_EQ(utf8(en_->voiceGroupHeading(QStringLiteral("en-NZ"))), "en-NZ voices");
    EXPECT_EQ(utf8(en_->profileLevelLegendBeginner(QString())), " - short sentences, simple words and more hints.");

    // U+FFFC marks the place where the caller puts something other than text. The hint is cut at
    // the mark: section 0 is the text before it, and section 1 to the end is the rest. Both keep
    // their spaces next to the gap.
    const QString hint = en_->recordingHint(QStringLiteral("\uFFFC"));
    EXPECT_EQ(utf8(hint.section(QChar(0xFFFC), 0, 0)), "Speak now - press ");
    EXPECT_EQ(utf8(hint.section(QChar(0xFFFC), 1)), " when you're done.");
    EXPECT_EQ(utf8(en_->recordingHint(QStringLiteral("\u25A0"))), "Speak now - press \u25A0 when you're done.");
}

TEST_F(AppLocalizationsTest, IntegersArePlainDigitsUnlessAMessageFormatsThem) {
    EXPECT_EQ(utf8(en_->onboardingElapsedSeconds(0)), "0s");
    EXPECT_EQ(utf8(en_->onboardingElapsedSeconds(75)), "75s");
    // No group separator appears here, while the character counter below prints the same number as
    // 12,345. Grouping belongs to the message and not to the integer type.
    EXPECT_EQ(utf8(en_->onboardingElapsedSeconds(12345)), "12345s");
    EXPECT_EQ(utf8(en_->onboardingElapsedSeconds(-3)), "-3s");
    // The arguments are hours, the form to use, and minutes. The form decides which numbers
    // appear: "minutes" drops the hours, "hours" drops the minutes, and an unknown form such as
    // "somethingElse" shows both.
    EXPECT_EQ(utf8(en_->dailyRemainingText(0, QStringLiteral("minutes"), 7)), "Left today: 7 min");
    EXPECT_EQ(utf8(en_->dailyRemainingText(1, QStringLiteral("hoursAndMinutes"), 5)), "Left today: 1 h 5 min");
    EXPECT_EQ(utf8(en_->dailyRemainingText(2, QStringLiteral("hours"), 0)), "Left today: 2 h");
    EXPECT_EQ(utf8(en_->dailyRemainingText(0, QStringLiteral("exhausted"), 0)), "Left today: 0 min");
    EXPECT_EQ(utf8(en_->dailyRemainingText(3, QStringLiteral("somethingElse"), 4)), "Left today: 3 h 4 min");
    EXPECT_EQ(utf8(en_->dailyRemainingAccessibility(0, QStringLiteral("lessThanMinute"), 0)),
              "Conversation time left today: less than 1 min");
    EXPECT_EQ(utf8(en_->conversationCharacterCounter(1, 9000)), "1 / 9,000 characters");
    EXPECT_EQ(utf8(en_->conversationCharacterCounter(12345, 9000)), "12,345 / 9,000 characters");
    // The noun follows the limit and not the count: 5 of 1 gives "character", while 1 of 9,000
    // above gives "characters".
    EXPECT_EQ(utf8(en_->conversationCharacterCounter(5, 1)), "5 / 1 character");
}

TEST_F(AppLocalizationsTest, PluralsTakeExactZeroAndOneFirstThenTheCategory) {
    EXPECT_EQ(utf8(en_->gateHeading(1, QStringLiteral("us"))), "English US still needs one thing");
    // Zero has the same wording as one in this message. By the plural category alone English would
    // treat 0 like 2 and say "a few things", so the exact case has to be tried first.
    EXPECT_EQ(utf8(en_->gateHeading(0, QStringLiteral("us"))), "English US still needs one thing");
    EXPECT_EQ(utf8(en_->gateHeading(2, QStringLiteral("uk"))), "English UK still needs a few things");
    EXPECT_EQ(utf8(en_->gateHeading(3, QStringLiteral("uk"))), "English UK still needs a few things");
    EXPECT_EQ(utf8(en_->dailyLowTimeAnnouncement(10)), "Less than 10 minutes of conversation left today.");
    EXPECT_EQ(utf8(en_->dailyLowTimeAnnouncement(1)), "Less than 1 minute of conversation left today.");
    // This message has no special wording for zero, so 0 takes the general form "minutes", and
    // only 1 gives "minute".
    EXPECT_EQ(utf8(en_->dailyLowTimeAnnouncement(0)), "Less than 0 minutes of conversation left today.");
    EXPECT_EQ(utf8(en_->audioLevelMeterAccessibility(20)), "Microphone level: 20 readings");
    EXPECT_EQ(utf8(en_->audioLevelMeterAccessibility(1)), "Microphone level: 1 reading");
}

TEST_F(AppLocalizationsTest, LocalesGiveTheirOwnFormsOfTheMessagesTheyHave) {
    EXPECT_EQ(utf8(catalogueFor("de")->onboardingElapsedSeconds(0)), "0 s");
    // French puts a no-break space before the unit and German an ordinary one. The two look alike
    // on screen, so the escape shows which is meant.
    EXPECT_EQ(utf8(catalogueFor("fr")->onboardingElapsedSeconds(0)), "0\u00A0s");
    EXPECT_EQ(utf8(catalogueFor("ja")->onboardingElapsedSeconds(0)), "0\u79D2");
    EXPECT_EQ(utf8(catalogueFor("zh", "Hant")->onboardingElapsedSeconds(12)), "12\u79D2");
    EXPECT_EQ(utf8(catalogueFor("pt", "", "PT")->onboardingElapsedSeconds(9)), "9s");
    // The quotation marks come from the locale's pattern, while the phrase inside stays English as
    // passed. French also sets no-break spaces inside its marks.
    EXPECT_EQ(utf8(catalogueFor("pl")->onboardingSpeechPromptPhrase(QStringLiteral("I like tea."))), "\u201EI like tea.\u201D");
    EXPECT_EQ(utf8(catalogueFor("fr")->onboardingSpeechPromptPhrase(QStringLiteral("I like tea."))),
              "\u00AB\u00A0I like tea.\u00A0\u00BB");
    EXPECT_EQ(utf8(catalogueFor("ja")->onboardingSpeechPromptPhrase(QStringLiteral("I like tea."))), "\u300CI like tea.\u300D");
    EXPECT_EQ(utf8(catalogueFor("de")->voiceGroupHeading(QStringLiteral("enScotland"))), "Stimmen für English Scotland");
    EXPECT_EQ(utf8(catalogueFor("de")->voiceGroupHeading(QStringLiteral("en-NZ"))), "Stimmen für en-NZ");
    // The digits are grouped by the rules of the locale, so 12345 becomes 12.345 in German and
    // 12,345 in English.
    EXPECT_EQ(utf8(catalogueFor("de")->conversationCharacterCounter(12345, 9000)), "12.345 / 9.000 Zeichen");
    // The wordmark, the tutor names and the dialect name must read the same in every supported
    // locale, so a translated entry for one of them fails here.
    for (const LocaleId& locale : AppLocalizations::supportedLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        EXPECT_EQ(utf8(catalogue->voiceDownloadStepNumbered(QStringLiteral("Caption"), 4)), "4. Caption");
        EXPECT_EQ(utf8(catalogue->appWordmark()), "QUORBEL");
        EXPECT_EQ(utf8(catalogue->tutorNameNefira()), "Nefira");
        EXPECT_EQ(utf8(catalogue->tutorNameMillyOfTamberlee()), "Milly of Tamberlee");
        EXPECT_EQ(utf8(catalogue->dialectOptionBritishEnglish()), "English UK");
        // These pairs are separate entries that must have equal text within a locale. A translator
        // who changes one has to change the other.
        EXPECT_EQ(catalogue->welcomeStartAction(), catalogue->tutorCardStartAction());
        EXPECT_EQ(catalogue->onboardingSummaryMicrophoneLabel(), catalogue->stepperMicrophone());
    }
}

TEST_F(AppLocalizationsTest, VariantsTakeWhatTheyDoNotOverrideFromTheirParent) {
    const auto pt = catalogueFor("pt", "", "BR");
    const auto ptPt = catalogueFor("pt", "", "PT");
    // The Portugal variant gives the same text as the Brazilian request, which shows inheritance.
    // The quotation marks further down differ, which shows an override in the same pair of
    // catalogues.
    EXPECT_EQ(utf8(ptPt->onboardingMicrophoneStartAction()), "Iniciar o teste do microfone");
    EXPECT_EQ(ptPt->onboardingMicrophoneStartAction(), pt->onboardingMicrophoneStartAction());
    EXPECT_EQ(utf8(ptPt->welcomeStartAction()), "Come\u00E7ar a conversar");
    EXPECT_EQ(utf8(pt->welcomeStartAction()), "Come\u00E7ar a conversar");
    EXPECT_EQ(utf8(ptPt->onboardingSpeechPromptPhrase(QStringLiteral("x"))), "\u00ABx\u00BB");
    EXPECT_EQ(utf8(pt->onboardingSpeechPromptPhrase(QStringLiteral("x"))), "\u201Cx\u201D");
    // The script decides between Traditional and Simplified text. Without "Hant", the country TW
    // alone gives the Simplified wording in the next check.
    EXPECT_EQ(utf8(catalogueFor("zh", "Hant", "TW")->onboardingMicrophoneStartAction()), "\u958B\u59CB\u6AA2\u67E5\u9EA5\u514B\u98A8");
    EXPECT_EQ(utf8(catalogueFor("zh", "", "TW")->onboardingMicrophoneStartAction()), "\u5F00\u59CB\u68C0\u67E5\u9EA6\u514B\u98CE");
}

// Covers messages with arguments as well as a fixed text, whereas the data comparison at the top
// covers fixed texts only.
TEST_F(AppLocalizationsTest, MissingTranslationsFallBackToTheWholeEnglishText) {
    // A locale without its own text shows the English text as English shows it, numbers included.
    const l10n_tool::CatalogueLoad load = l10n_tool::loadCatalogueDirectory(QUORBEL_L10N_DATA_DIR);
    ASSERT_TRUE(load.ok());
    for (const LocaleId& locale : AppLocalizations::supportedLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        const std::string code = catalogue->localeName().toStdString();
        // True when neither the locale nor its parent has the entry. The data is asked at run
        // time, so a newly translated message drops out of these checks and the test needs no
        // edit.
        const auto lacks = [&](const char* member) { return load.catalogue.effectiveEntry(code, member) == nullptr; };
        if (lacks("commonRetry")) {
            EXPECT_EQ(utf8(catalogue->commonRetry()), "Try again") << code;
        }
        if (lacks("conversationCharacterCounter")) {
            // The fallback uses English number rules too: a locale that would write 12.345 still
            // shows 12,345 here, so the sentence does not mix two conventions.
            EXPECT_EQ(utf8(catalogue->conversationCharacterCounter(12345, 9000)), "12,345 / 9,000 characters") << code;
        }
        if (lacks("gateHeading")) {
            // The count and the dialect are both resolved by the English message, so the plural
            // choice follows English rules and not those of the locale.
            EXPECT_EQ(utf8(catalogue->gateHeading(2, QStringLiteral("us"))), "English US still needs a few things") << code;
        }
        if (lacks("audioLevelMeterAccessibility")) {
            EXPECT_EQ(utf8(catalogue->audioLevelMeterAccessibility(1)), "Microphone level: 1 reading") << code;
        }
    }
}

}  // namespace
}  // namespace quorbel
