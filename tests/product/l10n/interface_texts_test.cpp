// Interface texts of model values: tutors by id, conversation modes, the daily allowance, voice
// groups and the sentence separator of the interface language.

#include "product/l10n/interface_texts.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Shares ownership of the English catalogue, the form in which each text class below takes it.
// Every call does its own lookup, so a test that passes the catalogue by reference must hold the
// pointer in a local first.
std::shared_ptr<const AppLocalizations> english() {
    return std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(LocaleId(QStringLiteral("en"))));
}

// Only the id varies. The name "Someone New" acts as a marker: a test that gets it back knows the
// text came from the tutor itself and not from the catalogue.
Tutor tutorWithId(const QString& id) {
    return Tutor(id, QStringLiteral("Someone New"), std::nullopt, TutorVoiceGender::female, QStringLiteral("x"),
                 QStringLiteral("Hello."), {}, {});
}

TEST(TutorTextsTest, DispatchesOnTheExactIdAndFallsBackPerOperation) {
    const TutorTexts texts(english());
    const Tutor bastian = tutorWithId(QStringLiteral("bastian-kettridge"));
    EXPECT_EQ(texts.name(bastian), QStringLiteral("Bastian Kettridge"));
    EXPECT_EQ(texts.style(bastian), QStringLiteral("Inventor"));
    EXPECT_NE(texts.perspective(bastian), texts.defaultPerspective());

    // The second id differs from a known one only in its capitals, so it proves that ids are
    // matched case-sensitively. Each operation has its own fallback: the tutor's own name, an
    // empty style, a general perspective.
    for (const QString& id : {QStringLiteral("unknown-tutor"), QStringLiteral("Bastian-Kettridge")}) {
        const Tutor stranger = tutorWithId(id);
        EXPECT_EQ(texts.name(stranger), QStringLiteral("Someone New"));
        EXPECT_EQ(texts.style(stranger), QString());
        EXPECT_EQ(texts.perspective(stranger),
                  QStringLiteral("A curious conversation partner who helps you see the topic from a new angle."));
    }

    // Every persona of the catalogue has texts of its own.
    for (const char* id : {"bastian-kettridge", "greta-lindqvist", "ambrose-tellwick", "nefira", "jonas-wetterling",
                           "imogen-ashcombe", "osric-tallemand", "clara-whitcombe", "percival-dunmore", "ruth-brennick",
                           "garrick-fenwold", "milly-of-tamberlee"}) {
        const Tutor tutor = tutorWithId(QString::fromLatin1(id));
        // These three checks mirror the three fallbacks above, so a persona missing from just one
        // of the lookups still fails, and the streamed id tells which one.
        EXPECT_NE(texts.name(tutor), QStringLiteral("Someone New")) << id;
        EXPECT_FALSE(texts.style(tutor).isEmpty()) << id;
        EXPECT_NE(texts.perspective(tutor), texts.defaultPerspective()) << id;
    }
}

TEST(ConversationModeTextsTest, PassesTheGoalNameAsTheSelectKey) {
    const ConversationModeTexts texts(english());
    EXPECT_EQ(texts.name(LearnerGoal::sortThoughts), QStringLiteral("Sort out my thoughts"));
    EXPECT_EQ(texts.pillName(LearnerGoal::sortThoughts), QStringLiteral("sort out my thoughts"));
    EXPECT_EQ(texts.pillName(LearnerGoal::decide), QStringLiteral("make a decision"));
    EXPECT_EQ(texts.description(LearnerGoal::vent), QStringLiteral("The tutor understands how you feel."));
    EXPECT_EQ(texts.description(LearnerGoal::chat), QStringLiteral("A relaxed conversation."));
}

TEST(DailyUsageTextsTest, ShowsNothingWithoutAnIndicatorAndWordsTheRemainingTime) {
    const DailyUsageTexts texts(english());
    // A default view has neither scope nor remaining time and gives no text. Either one alone is
    // enough for a text: a scope without a time reads as 0 min, and 25 * 60 seconds without a
    // scope reads as 25 min.
    EXPECT_EQ(texts.text(DailyUsageView()), std::nullopt);
    EXPECT_EQ(texts.accessibility(DailyUsageView()), std::nullopt);
    EXPECT_EQ(texts.text(DailyUsageView(DailyLimitScope::device, std::nullopt)), QStringLiteral("Left today: 0 min"));
    EXPECT_EQ(texts.accessibility(DailyUsageView(DailyLimitScope::device, std::nullopt)),
              QStringLiteral("Conversation time left today: 0 min"));
    EXPECT_EQ(texts.text(DailyUsageView(std::nullopt, 25 * 60)), QStringLiteral("Left today: 25 min"));
    EXPECT_EQ(texts.textOf(DailyRemaining(DailyRemainingKind::hoursAndMinutes, 1, 5)),
              QStringLiteral("Left today: 1 h 5 min"));
    EXPECT_EQ(texts.lowTimeAnnouncement(), QStringLiteral("Less than 10 minutes of conversation left today."));
}

TEST(VoiceTextsTest, VariantKeysAndGroupHeadings) {
    EXPECT_EQ(voiceVariantKey(EnglishDialect::uk, TutorVoiceGender::male), QStringLiteral("ukMale"));
    EXPECT_EQ(voiceVariantKey(EnglishDialect::us, TutorVoiceGender::female), QStringLiteral("usFemale"));
    const auto catalogue = english();
    // Known tags get a worded heading, and the match is exact: "en-gb" in lower case is treated
    // like the unlisted "en-NZ", with the tag itself put before "voices".
    EXPECT_EQ(voiceGroupHeadingText(*catalogue, QStringLiteral("en-GB")), QStringLiteral("English UK voices"));
    EXPECT_EQ(voiceGroupHeadingText(*catalogue, QStringLiteral("en-scotland")), QStringLiteral("English Scotland voices"));
    EXPECT_EQ(voiceGroupHeadingText(*catalogue, QStringLiteral("en-gb")), QStringLiteral("en-gb voices"));
    EXPECT_EQ(voiceGroupHeadingText(*catalogue, QStringLiteral("en-NZ")), QStringLiteral("en-NZ voices"));
}

TEST(SentenceSeparatorTest, NothingBetweenJapaneseOrChineseSentences) {
    // The language alone decides here; the script Hant and the country JP leave the result empty.
    EXPECT_EQ(sentenceSeparatorFor(LocaleId(QStringLiteral("zh"), QStringLiteral("Hant"))), QString());
    EXPECT_EQ(sentenceSeparatorFor(LocaleId(QStringLiteral("ja"), QString(), QStringLiteral("JP"))), QString());
    // Korean and Thai take a space just as English does, so the exception must not be widened to
    // them.
    for (const char* language : {"ko", "th", "hi", "en"}) {
        EXPECT_EQ(sentenceSeparatorFor(LocaleId(QString::fromLatin1(language))), QStringLiteral(" ")) << language;
    }
}

}  // namespace
}  // namespace quorbel
