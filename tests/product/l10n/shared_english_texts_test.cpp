/*
 * Checks the table of English texts that is shared by all learners, from parsing its JSON to the
 * copy loaded for the run. Parsing pairs each text with its "@" metadata and refuses a table whose
 * parameters and declared placeholders disagree, so a lookup can later insist on exactly the right
 * parameters. One group of tests works on small inline tables, a second holds the bundled asset to
 * rules about wording and punctuation that other code relies on. The last group loads through an
 * AssetLocator into process-wide state, where the first table loaded stays until it is reset, so
 * its fixture clears that state around each test.
 */
#include "product/l10n/shared_english_texts.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/models/tutor_catalog.h"
#include "tests/support/async_test_support.h"
#include "tests/support/failure_message.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace quorbel {
namespace {

using test::failureMessage;
using test::settle;

// Parses an inline table without installing it, so tests built on this helper leave the loaded
// table of the run alone.
SharedEnglishTexts parseText(const char* json) {
    return SharedEnglishTexts::parse(QString::fromUtf8(json));
}

// Reads and parses the asset afresh on each call. The standard locator honours QUORBEL_ASSETS_DIR,
// so a value set in the environment decides which asset these tests see.
SharedEnglishTexts bundledTexts() {
    return SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey));
}

// --- Parsing --------------------------------------------------------------------------------

TEST(SharedEnglishTextsTest, SkipsMetadataAndNonTextMembers) {
    // Only "hello" survives. Names starting with "@" are metadata and values that are not strings
    // are passed over, and neither needs a description, so "@orphan" and "count" cause no error.
    const auto texts = parseText(R"({
        "@@locale": "en",
        "@orphan": {"description": "metadata of no text"},
        "count": 3,
        "nested": {"a": "b"},
        "hello": "Hello!",
        "@hello": {"description": "A greeting."}
    })");
    EXPECT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.lookup(QStringLiteral("hello")), QStringLiteral("Hello!"));
    // A member that was passed over is as unknown to lookup as one that never existed.
    EXPECT_EQ(failureMessage<StateError>([&] { texts.lookup(QStringLiteral("count")); }),
              QStringLiteral("Unknown shared English text: count"));
}

TEST(SharedEnglishTextsTest, AcceptsTextsWhoseParametersMatchTheirPlaceholders) {
    // A parameter is a name enclosed directly by braces. Spaces, a hyphen or nothing at all
    // between them make the braces ordinary text, so "braces" has the single parameter ok. Using a
    // parameter twice still needs just one placeholder, and a missing placeholders object means
    // the same as an empty one.
    const auto texts = parseText(R"({
        "plain": "No parameters.",
        "@plain": {"description": "Without placeholders."},
        "emptyPlaceholders": "Also none.",
        "@emptyPlaceholders": {"description": "Empty placeholders.", "placeholders": {}},
        "twice": "{word}, I said {word}!",
        "@twice": {"description": "One parameter used twice.", "placeholders": {"word": {}}},
        "braces": "{ not } {a-b} {} {x y} {ok}",
        "@braces": {"description": "Only {ok} is a parameter.", "placeholders": {"ok": {"type": "String"}}}
    })");
    EXPECT_EQ(texts.lookup(QStringLiteral("plain")), QStringLiteral("No parameters."));
    EXPECT_EQ(texts.lookup(QStringLiteral("emptyPlaceholders")), QStringLiteral("Also none."));
    EXPECT_EQ(texts.lookup(QStringLiteral("twice"), {{QStringLiteral("word"), QStringLiteral("Hi")}}),
              QStringLiteral("Hi, I said Hi!"));
    // The brace groups that are no parameters come out unchanged, while {ok} is replaced.
    EXPECT_EQ(texts.lookup(QStringLiteral("braces"), {{QStringLiteral("ok"), QStringLiteral("yes")}}),
              QStringLiteral("{ not } {a-b} {} {x y} yes"));
}

TEST(SharedEnglishTextsTest, RejectsBadDocumentsWithTheirFormatError) {
    struct Case {
        const char* name;
        const char* json;
        const char* message;
    };
    // The first rows fail on the shape of the document, the next on the description, which must be
    // a string with something besides white space. The rest fail because the set of parameters
    // used differs from the set declared, in either direction. With "Hi {name}" and placeholders
    // for name and place, the message prints both sets, so the surplus "place" can be seen at
    // once.
    const Case cases[] = {
        {"array", R"(["a"])", "shared English texts must be a JSON object"},
        {"string", R"("text")", "shared English texts must be a JSON object"},
        {"no metadata", R"({"a": "A"})", "shared English text a has no description"},
        {"metadata not an object", R"({"a": "A", "@a": "about a"})", "shared English text a has no description"},
        {"no description", R"({"a": "A", "@a": {"placeholders": {}}})", "shared English text a has no description"},
        {"description not a text", R"({"a": "A", "@a": {"description": 1}})", "shared English text a has no description"},
        {"blank description", R"({"a": "A", "@a": {"description": " \t\n "}})",
         "shared English text a has no description"},
        {"placeholder not used", R"({"a": "Hi {name}", "@a": {"description": "d", "placeholders": {"name": {}, "place": {}}}})",
         "shared English text a: parameters {name} differ from placeholders {name, place}"},
        {"parameter not declared", R"({"a": "{x} and {y}", "@a": {"description": "d", "placeholders": {"x": {}}}})",
         "shared English text a: parameters {x, y} differ from placeholders {x}"},
        {"parameter without placeholders", R"({"a": "Hi {name}", "@a": {"description": "d"}})",
         "shared English text a: parameters {name} differ from placeholders {}"},
        {"placeholders without parameter", R"({"a": "Hi", "@a": {"description": "d", "placeholders": {"name": {}}}})",
         "shared English text a: parameters {} differ from placeholders {name}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureMessage<FormatError>([&] { parseText(c.json); }), QString::fromUtf8(c.message));
    }
}

TEST(SharedEnglishTextsTest, RejectsTextThatIsNotJson) {
    // The object is cut off after its first member, so the JSON itself is incomplete.
    EXPECT_THROW(parseText(R"({"a": "A",)"), FormatError);
    // The byte 0xFF cannot occur in UTF-8. It is passed as a QByteArray because converting to
    // QString first would replace the byte, and the parser would never meet it.
    EXPECT_THROW(SharedEnglishTexts::parse(QByteArray("{\"a\": \"\xff\"}")), FormatError);
}

TEST(SharedEnglishTextsTest, LaterMemberWithTheSameNameWins) {
    // Names may repeat in JSON text. The later value replaces the earlier one, and the metadata
    // standing between the two still serves as its description.
    const auto texts = parseText(R"({
        "a": "first",
        "@a": {"description": "d"},
        "a": "second"
    })");
    EXPECT_EQ(texts.lookup(QStringLiteral("a")), QStringLiteral("second"));
}

// --- Lookup ---------------------------------------------------------------------------------

TEST(SharedEnglishTextsTest, LookupTakesExactlyTheTextsOwnParameters) {
    // The table has one text with a parameter and one without, which is enough to try missing,
    // surplus and misnamed parameters. Leaving out the other keys also lets the last checks ask
    // for texts that the table lacks.
    const auto texts = parseText(R"({
        "trainingOpeningMessage": "Let's work on “{sentence}”.",
        "@trainingOpeningMessage": {"description": "d", "placeholders": {"sentence": {}}},
        "voicePreviewSample": "Hello.",
        "@voicePreviewSample": {"description": "d"}
    })");
    const QString sentence = QStringLiteral("sentence");
    EXPECT_EQ(texts.text(SharedText::trainingOpeningMessage, {{sentence, QStringLiteral("I went home.")}}),
              QStringLiteral("Let's work on “I went home.”."));
    // A value is put in as given, even when it looks like a parameter.
    EXPECT_EQ(texts.text(SharedText::trainingOpeningMessage, {{sentence, QStringLiteral("{sentence}")}}),
              QStringLiteral("Let's work on “{sentence}”."));

    // The error lists the names the text needs in braces and the names it was given in
    // parentheses; here nothing was given.
    EXPECT_EQ(failureMessage<ArgumentError>([&] { texts.text(SharedText::trainingOpeningMessage); }),
              QStringLiteral("Shared English text trainingOpeningMessage takes {sentence}, got ()"));
    // A surplus parameter is refused even though the needed one is present. The given names are
    // listed alphabetically, so "extra" comes before "sentence" although it was passed second.
    EXPECT_EQ(failureMessage<ArgumentError>([&] {
                  texts.text(SharedText::trainingOpeningMessage,
                             {{sentence, QStringLiteral("x")}, {QStringLiteral("extra"), QStringLiteral("y")}});
              }),
              QStringLiteral("Shared English text trainingOpeningMessage takes {sentence}, got (extra, sentence)"));
    EXPECT_EQ(failureMessage<ArgumentError>([&] {
                  texts.text(SharedText::trainingOpeningMessage, {{QStringLiteral("form"), QStringLiteral("x")}});
              }),
              QStringLiteral("Shared English text trainingOpeningMessage takes {sentence}, got (form)"));
    // A text without parameters is just as strict and refuses a value it has no place for.
    EXPECT_EQ(failureMessage<ArgumentError>([&] {
                  texts.text(SharedText::voicePreviewSample, {{sentence, QStringLiteral("x")}});
              }),
              QStringLiteral("Shared English text voicePreviewSample takes {}, got (sentence)"));
    // A valid enum member does not guarantee that the table has its text. That is a StateError
    // about the table, unlike the ArgumentError for wrong parameters.
    EXPECT_EQ(failureMessage<StateError>([&] { texts.text(SharedText::namesNoticeBody); }),
              QStringLiteral("Unknown shared English text: namesNoticeBody"));
    EXPECT_EQ(failureMessage<StateError>([&] { texts.tutorGreeting(QStringLiteral("nefira"), 3); }),
              QStringLiteral("Unknown shared English text: tutorGreeting.nefira.3"));
}

TEST(SharedEnglishTextsTest, KeysAreTheMemberNames) {
    // The keys must equal the member names in the asset letter for letter, since the enum finds
    // its texts through them.
    EXPECT_EQ(sharedTextKey(SharedText::conversationModeMessageChat), QStringLiteral("conversationModeMessageChat"));
    EXPECT_EQ(sharedTextKey(SharedText::speechRecognitionTestPhrase), QStringLiteral("speechRecognitionTestPhrase"));
    EXPECT_EQ(sharedTextKey(SharedText::voicePreviewSample), QStringLiteral("voicePreviewSample"));
    // Greeting keys join a prefix, the tutor's id and a number with full stops. The id goes in
    // with its hyphens, and the number is written without padding.
    EXPECT_EQ(tutorGreetingKey(QStringLiteral("milly-of-tamberlee"), 10),
              QStringLiteral("tutorGreeting.milly-of-tamberlee.10"));
}

// --- The bundled asset ----------------------------------------------------------------------

TEST(SharedEnglishTextsTest, BundledAssetHoldsEveryTextWithItsParameters) {
    const auto texts = bundledTexts();
    for (SharedText key : allSharedTexts) {
        SCOPED_TRACE(sharedTextKey(key).toStdString());
        // Each parameter gets its own name in angle brackets as a value. If the asset dropped one,
        // its marker would be absent from the finished text, and the failure would point to the
        // key through the trace.
        SharedTextParameters parameters;
        for (const QString& name : sharedTextParameterNames(key)) {
            parameters.insert(name, QStringLiteral("<") + name + QStringLiteral(">"));
        }
        // This call also compares the parameter names known to the code with those in the asset,
        // because a difference between them throws.
        const QString text = texts.text(key, parameters);
        EXPECT_FALSE(isBlank(text));
        // White space at either end of a text counts as a mistake in the asset.
        EXPECT_EQ(trim(text), text);
        for (const QString& name : parameters.keys()) {
            EXPECT_TRUE(text.contains(parameters.value(name)));
        }
    }
    // Every text but the 31 named ones is one of the 132 greetings.
    EXPECT_EQ(texts.size(), sharedTextCount + tutorCatalogSize * 11);
}

TEST(SharedEnglishTextsTest, BundledCorrectionFormIsQuotedSoItShowsInBold) {
    const auto texts = bundledTexts();
    // The value is a single letter so that the curly quotes can be looked for right around it.
    const QString shown = texts.text(SharedText::correctionFormShown, {{QStringLiteral("form"), QStringLiteral("X")}});
    EXPECT_TRUE(shown.contains(QStringLiteral("“X”"))) << shown.toStdString();
    // The dialect names are put in as the app would show them, and the part after the last arrow,
    // U+2192, must be the current one. Without an arrow lastIndexOf gives -1, so mid(0) takes the
    // whole marker, which does not equal the bare British name because it also holds the American
    // one.
    const QString marker = texts.text(SharedText::dialectChangeMarker,
                                      {{QStringLiteral("previous"), texts.text(SharedText::dialectNameAmerican)},
                                       {QStringLiteral("current"), texts.text(SharedText::dialectNameBritish)}});
    // The history shows what follows the last arrow.
    EXPECT_EQ(trim(marker.mid(marker.lastIndexOf(QChar(0x2192)) + 1)), texts.text(SharedText::dialectNameBritish));
}

TEST(SharedEnglishTextsTest, BundledTrainingOpeningEndsWithTheSentencesOwnPunctuation) {
    // The corrected sentence is quoted as the learner wrote it, usually with its own full stop: the
    // message must not put a second mark after it ("… shop.”."), nor leave one without any.
    const auto texts = bundledTexts();
    // The samples end in a full stop, a question mark, an exclamation mark and no mark at all, so
    // wording that suits just one kind of ending is caught.
    for (const QString& sentence : {QStringLiteral("Yesterday I went to the shop."), QStringLiteral("Did you go there?"),
                                    QStringLiteral("What a day!"), QStringLiteral("I have lived here for three years")}) {
        SCOPED_TRACE(sentence.toStdString());
        const QString opening = texts.text(SharedText::trainingOpeningMessage, {{QStringLiteral("sentence"), sentence}});
        // Nothing may follow the closing quotation mark; the sentence brings its own ending, or
        // none.
        EXPECT_TRUE(opening.endsWith(QStringLiteral("“") + sentence + QStringLiteral("”"))) << opening.toStdString();
        // Looks for a closing mark, the closing quotation mark and then another mark, anywhere in
        // the message and not just at its end.
        EXPECT_FALSE(opening.contains(QRegularExpression(QStringLiteral("[.!?]”[.!?,;:]")))) << opening.toStdString();
    }
}

TEST(SharedEnglishTextsTest, BundledTestPhraseHasOnlyPlainWords) {
    // The recognized transcript must equal the phrase once case and punctuation are dropped, so
    // the phrase avoids what a recognizer may write in another form: contractions, digits.
    const auto texts = bundledTexts();
    const auto words = [](const QString& text) {
        QString letters;
        for (QChar c : toLowerCase(text)) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char(' ')) {
                letters.append(c);
            }
        }
        return letters.simplified();
    };
    const QString phrase = texts.text(SharedText::speechRecognitionTestPhrase);
    // Checked on the raw phrase, before words() could hide an apostrophe or a digit by removing
    // it.
    const QRegularExpression plain(QStringLiteral("^[A-Za-z ,.]+$"));
    EXPECT_TRUE(plain.match(phrase).hasMatch()) << phrase.toStdString();
    // Single spaces separate the words after the reduction, so five spaces mean at least six
    // words.
    EXPECT_GE(words(phrase).count(QLatin1Char(' ')), 5);
    // The mismatch sample must still differ after the reduction; if it differed only in case or
    // punctuation, it would count as a match.
    EXPECT_NE(words(texts.text(SharedText::speechRecognitionMismatchSample)), words(phrase));
}

// --- The texts of the run -------------------------------------------------------------------

class LoadedSharedEnglishTextsTest : public ::testing::Test {
protected:
    // Saves the environment before a test changes it and drops any table loaded earlier. Without
    // the reset a load would keep the old table, and the result would depend on the order of the
    // tests.
    void SetUp() override {
        previousOverride_ = qgetenv("QUORBEL_ASSETS_DIR");
        // Recorded separately because qgetenv gives an empty array both for a variable that is
        // unset and for one set to nothing, and TearDown has to restore the right one of the two.
        hadOverride_ = qEnvironmentVariableIsSet("QUORBEL_ASSETS_DIR");
        installSharedEnglishTextsForTesting(nullptr);
    }
    void TearDown() override {
        // Clears the table again so that a test's small table does not stay behind as the
        // process-wide one.
        installSharedEnglishTextsForTesting(nullptr);
        if (hadOverride_) {
            qputenv("QUORBEL_ASSETS_DIR", previousOverride_);
        } else {
            qunsetenv("QUORBEL_ASSETS_DIR");
        }
    }

    // An asset folder holding `content` as the texts asset (none when null).
    QString assetsWith(const char* content) {
        // Every call within a test uses this same folder, so a later call with content overwrites
        // the file of an earlier one and also changes what locators made before it will find.
        const QString root = directory_.filePath(QStringLiteral("assets"));
        QDir().mkpath(root + QStringLiteral("/texts"));
        if (content != nullptr) {
            // The file is closed when it goes out of scope at the end of this block, so its
            // content is on disk before the path is returned.
            QFile file(root + QStringLiteral("/texts/shared_english_texts.arb"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        return root;
    }

    // Passed to settle() together with each load, which lets a test wait for the result without
    // real time.
    VirtualScheduler scheduler;
    // A new fixture is made for each test, so the folder starts empty and is removed with the
    // fixture.
    QTemporaryDir directory_;
    QByteArray previousOverride_;
    bool hadOverride_ = false;
};

TEST_F(LoadedSharedEnglishTextsTest, LookupsBeforeLoadingAreStateErrors) {
    // One expected text serves both accessors: sharedText() must fail in the same way as
    // sharedEnglishTexts().
    const QString expected =
        QStringLiteral("Shared English texts have not been loaded (call loadSharedEnglishTexts before runApp).");
    EXPECT_EQ(failureMessage<StateError>([] { sharedEnglishTexts(); }), expected);
    EXPECT_EQ(failureMessage<StateError>([] { sharedText(SharedText::voicePreviewSample); }), expected);
    // This accessor is the one that may be called before loading; it answers null instead of
    // throwing.
    EXPECT_EQ(loadedSharedEnglishTexts(), nullptr);
}

TEST_F(LoadedSharedEnglishTextsTest, LoadsTheBundledAssetFromTheStandardPlaces) {
    // An override from the developer's environment would hide the standard places; TearDown puts
    // it back.
    qunsetenv("QUORBEL_ASSETS_DIR");
    settle(scheduler, loadSharedEnglishTexts(AssetLocator::standard()));
    EXPECT_FALSE(isBlank(sharedText(SharedText::speechRecognitionTestPhrase)));
    // The expected text comes from a separate parse of the same asset, so the test does not repeat
    // wording that may change.
    EXPECT_EQ(sharedText(SharedText::profileQuestionName, {{QStringLiteral("tutor"), QStringLiteral("Nefira")}}),
              bundledTexts().text(SharedText::profileQuestionName, {{QStringLiteral("tutor"), QStringLiteral("Nefira")}}));
}

TEST_F(LoadedSharedEnglishTextsTest, LoadsFromTheOverriddenAssetFolderOnly) {
    // The variable has to be set before AssetLocator::standard() is called below, since that call
    // works out the directories.
    qputenv("QUORBEL_ASSETS_DIR", assetsWith(R"({"voicePreviewSample": "Testing.", "@voicePreviewSample": {"description": "d"}})").toUtf8());
    const AssetLocator assets = AssetLocator::standard();
    // One directory means the override replaces the standard places instead of being searched
    // ahead of them, so a text absent from it is not filled in from the bundled asset.
    EXPECT_EQ(assets.assetDirectories().size(), 1);
    settle(scheduler, loadSharedEnglishTexts(assets));
    EXPECT_EQ(sharedText(SharedText::voicePreviewSample), QStringLiteral("Testing."));
}

TEST_F(LoadedSharedEnglishTextsTest, FailedLoadsLeaveTheTextsUnloaded) {
    // The folder exists but holds no texts file. This load has to run before the next call of
    // assetsWith, which writes a file into the same folder.
    const AssetLocator missing({assetsWith(nullptr)});
    EXPECT_THROW(settle(scheduler, loadSharedEnglishTexts(missing)), AssetLoadError);
    EXPECT_EQ(loadedSharedEnglishTexts(), nullptr);

    // Now the file can be read but its content is refused, so the error is the parser's
    // FormatError and not AssetLoadError. In both cases nothing may be installed, not even in
    // part.
    const AssetLocator bad({assetsWith(R"({"a": "A"})")});
    try {
        settle(scheduler, loadSharedEnglishTexts(bad));
        ADD_FAILURE() << "a bad asset loaded";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("shared English text a has no description"));
    }
    EXPECT_EQ(loadedSharedEnglishTexts(), nullptr);
}

TEST_F(LoadedSharedEnglishTextsTest, TheFirstLoadedTableIsKeptForTheRun) {
    const AssetLocator first({assetsWith(R"({"voicePreviewSample": "First.", "@voicePreviewSample": {"description": "d"}})")});
    settle(scheduler, loadSharedEnglishTexts(first));
    // Keeps hold of the first table so that the end of the test can check identity, not just equal
    // content.
    const auto table = loadedSharedEnglishTexts();

    // The second asset needs a folder of its own, because assetsWith would overwrite the first
    // file.
    QTemporaryDir other;
    QDir().mkpath(other.filePath(QStringLiteral("texts")));
    QFile file(other.filePath(QStringLiteral("texts/shared_english_texts.arb")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"voicePreviewSample": "Second.", "@voicePreviewSample": {"description": "d"}})");
    // QFile buffers its writes and stays in scope during the load, so without closing it here the
    // loader could find an empty file.
    file.close();
    // A repeated load finishes without an error but leaves the installed table alone, so "Second."
    // is never shown.
    settle(scheduler, loadSharedEnglishTexts(AssetLocator({other.path()})));

    EXPECT_EQ(loadedSharedEnglishTexts(), table);
    EXPECT_EQ(sharedText(SharedText::voicePreviewSample), QStringLiteral("First."));
}

}  // namespace
}  // namespace quorbel
