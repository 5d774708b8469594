/*
 * Checks how a heard transcript is reduced to comparable words and how it is then matched with the
 * sentence the learner reads aloud. Normalising lowers the case, deletes characters other than a-z
 * and digits, collapses white space and removes one leading greeting. The sentence comes from the
 * shared English texts, which the fixture installs for each test from the real asset.
 */
#include "product/services/onboarding/speech_recognition_test_phrase.h"

#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

class SpeechRecognitionTestPhraseTest : public ::testing::Test {
protected:
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    // The installed texts are shared by the whole process, so they are removed again and cannot
    // leak into another test.
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }
};

// Deleting happens inside a word, so "don't" becomes "dont" and not two words. A greeting counts
// only as whole words: "hellothere" stays, and so does "good" without its second word.
TEST_F(SpeechRecognitionTestPhraseTest, NormalisingKeepsLowerCaseLettersDigitsAndSingleSpaces) {
    const struct {
        const char* text;
        const char* normalised;
    } cases[] = {
        {"  Every   MORNING,\tI listen!\n", "every morning i listen"},
        {"I don't drink 2 cups.", "i dont drink 2 cups"},
        // Letters outside a-z are deleted, not folded; a word made only of them disappears.
        {"Caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me \xe2\x80\x94 \xd0\xb4\xd0\xb0", "caf la crme"},
        // Any white space separates words, a no-break space too.
        {"cup\xc2\xa0of tea", "cup of tea"},
        {"?!... ,", ""},
        {"", ""},
        // One leading greeting goes.
        {"Hello, every morning", "every morning"},
        {"hi every morning", "every morning"},
        {"Hey! every morning", "every morning"},
        {"Good morning every day", "every day"},
        {"good afternoon every day", "every day"},
        {"GOOD EVENING. every day", "every day"},
        // Only one, and only at the start.
        {"hello hi every morning", "hi every morning"},
        {"hi good morning every day", "good morning every day"},
        {"every morning hello", "every morning hello"},
        {"good", "good"},
        {"good night every day", "good night every day"},
        {"hello", ""},
        {"good morning", ""},
        {"hellothere every day", "hellothere every day"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(normalizeSpeechRecognitionTranscript(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.normalised))
            << entry.text;
    }
}

TEST_F(SpeechRecognitionTestPhraseTest, TheTestSentenceMatchesWhateverItsCasePunctuationSpacingAndOneGreeting) {
    const QString phrase = canonicalSpeechRecognitionPhrase();
    EXPECT_EQ(phrase, sharedText(SharedText::speechRecognitionTestPhrase));
    // With an empty sentence the variants below would lose their meaning, so the test stops here.
    ASSERT_FALSE(normalizeSpeechRecognitionTranscript(phrase).isEmpty());
    const QString words = normalizeSpeechRecognitionTranscript(phrase);
    // The variants are built from the sentence itself. Extra commas and spaces between words are
    // harmless, but removing the spaces altogether joins the words and no longer matches. A
    // greeting at the end is an extra word, not a greeting.
    const struct {
        QString transcript;
        bool matches;
    } cases[] = {
        {phrase, true},
        {words, true},
        {words.toUpper(), true},
        {QStringLiteral("  ") + QString(words).replace(QLatin1Char(' '), QStringLiteral(" ,  ")) + QStringLiteral("?!"),
         true},
        {QStringLiteral("Hello. ") + phrase, true},
        {QStringLiteral("hey ") + words, true},
        {QStringLiteral("Good afternoon, ") + phrase, true},
        {QStringLiteral("hello hi ") + words, false},
        {words + QStringLiteral(" hello"), false},
        {words + QStringLiteral(" please"), false},
        {words.left(words.lastIndexOf(QLatin1Char(' '))), false},
        {QString(words).remove(QLatin1Char(' ')), false},
        {QStringLiteral("good"), false},
        {QString(), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(matchesCanonicalSpeechRecognitionPhrase(entry.transcript), entry.matches)
            << entry.transcript.toStdString();
    }
}

}  // namespace
}  // namespace quorbel
