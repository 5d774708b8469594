// The detector's system prompt: the fill of the fixed text, the entries and what a learner
// language without one gets.
#include "foundation/files/file_operations.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "product/l10n/locale_id.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace quorbel {
namespace {

// Runs the action and renders a thrown Failure as "typeName: message", so one string comparison
// checks both the type and the wording. An exception that is not a Failure passes through to the
// test framework. An action that throws nothing gives "no failure", which matches none of the
// expected texts and so fails the test.
QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.typeName() + QStringLiteral(": ") + failure.message();
    }
    return QStringLiteral("no failure");
}

// Gives each field a different short value, so a filled text shows which field landed where. The
// examples run from "e1" to "e21", numbered from 1 like the placeholders.
DialectDetectorLanguageEntry sampleEntry() {
    DialectDetectorLanguageEntry entry;
    entry.learners = QStringLiteral("L");
    entry.meaningForm = QStringLiteral("M");
    entry.sentenceTemplate = QStringLiteral("T");
    entry.rule = QStringLiteral("R");
    for (int number = 1; number <= kDialectDetectorExampleCount; ++number) {
        entry.examples << QStringLiteral("e") + QString::number(number);
    }
    return entry;
}

// Builds the smallest prompt text that passes the placeholder check. The example markers follow
// kDialectDetectorExampleCount, so a changed count needs no edit here.
QString allPlaceholders() {
    QString text = QStringLiteral("{learners} {language} {meaning_form} {template} {rule}");
    for (int number = 1; number <= kDialectDetectorExampleCount; ++number) {
        // The space in front belongs to the marker: a test takes out " {example_17}" with it and
        // leaves the rest evenly spaced.
        text += QStringLiteral(" {example_") + QString::number(number) + QLatin1Char('}');
    }
    return text;
}

// Takes the bundled Polish entry rather than a made-up one, so the caching test can expect real
// wording such as "Polish learners".
QByteArray realEntryBytes() {
    return AssetLocator::standard().read(dialectDetectorEntryAssetKey(QStringLiteral("pl")));
}

// An asset folder of its own: the prompt and the entries the test writes.
class PromptAssetFolder {
public:
    explicit PromptAssetFolder(const QString& prompt) { write(dialectDetectorPromptAssetKey, prompt.toUtf8()); }

    // The temporary folder stands for the assets folder itself, so the leading "assets/" of the
    // key is cut off: "assets/prompts/a.txt" is written to "prompts/a.txt" inside it. The cut goes
    // by length without checking the prefix, so a key must begin with "assets/". The method can be
    // const because it changes the disk and not the member.
    void write(const QString& assetKey, const QByteArray& bytes) const {
        const QString path = QDir(folder_.path()).filePath(assetKey.mid(QStringLiteral("assets/").size()));
        // Keys lead into subfolders such as "prompts", which a new temporary folder does not have
        // yet.
        createDirectories(QFileInfo(path).absolutePath());
        replaceFileAtomically(path, bytes);
    }
    // Maps the key to a path in the same way as write(), so the same key reaches the same file.
    void remove(const QString& assetKey) const {
        QFile::remove(QDir(folder_.path()).filePath(assetKey.mid(QStringLiteral("assets/").size())));
    }
    // This folder is the single place the locator is given, so a file removed here is not replaced
    // by the bundled one.
    AssetLocator locator() const { return AssetLocator({folder_.path()}); }

private:
    // Deletes the directory when it is destroyed, so this object must outlive every read made
    // through its locator.
    QTemporaryDir folder_;
};

TEST(DialectDetectorPromptsTest, FillsEveryPlaceholderInOrderAndEveryOccurrence) {
    // {learners} stands at both ends to show that a repeated placeholder is filled each time.
    // Examples 1, 10 and 21 cover the first, a two-digit number that begins with the same digit,
    // and the last.
    const QString filled = fillDialectDetectorPrompt(
        QStringLiteral("{learners}|{language}|{meaning_form}|{template}|{rule}|{example_1}|{example_10}|{example_21}|"
                       "{learners}"),
        sampleEntry(), QStringLiteral("Lang"));
    EXPECT_EQ(filled, QStringLiteral("L|Lang|M|T|R|e1|e10|e21|L"));

    // Plain replacement in the fixed order: a text put in early is filled by the later steps.
    DialectDetectorLanguageEntry early = sampleEntry();
    early.learners = QStringLiteral("{rule}");
    // The trace is "{learners}" to "{rule}" to "R": the rule step runs after the learners step and
    // finds the marker which that step put in. Reordering the steps would change this result.
    EXPECT_EQ(fillDialectDetectorPrompt(QStringLiteral("{learners}"), early, QStringLiteral("Lang")), QStringLiteral("R"));
}

TEST(DialectDetectorPromptsTest, TheBundledPromptLeavesNoPlaceholderBehind) {
    DialectDetectorPrompts prompts{AssetLocator::standard()};
    // Matches markers such as {meaning_form} and {example_21}: lower-case letters or underscores,
    // then optional digits, directly between braces. The JSON objects in the prompt's examples do
    // not match, because a quotation mark follows their opening brace.
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z_]+[0-9]*\\}"));
    const struct {
        const char* tag;
        const char* learners;
        const char* language;
        const char* firstExample;
        const char* lastExample;
    } cases[] = {
        {"pl", "Polish learners of English", "exactly one sentence in Polish",
         "Owsianka to po amerykańsku oatmeal, a po brytyjsku porridge.",
         "Pieluszka to po amerykańsku diaper, a po brytyjsku nappy."},
        {"en", "English-speaking learners of English", "exactly one sentence in English",
         "Porridge is oatmeal in American English and porridge in British English.",
         "The soft padding a baby wears instead of underwear is a diaper in American English and a nappy in British "
         "English."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.tag);
        const QString prompt = prompts.systemPromptFor(LocaleId(QString::fromLatin1(entry.tag)));
        const auto left = placeholder.match(prompt);
        // On failure the captured text names the first placeholder that was left over.
        EXPECT_FALSE(left.hasMatch()) << left.captured().toStdString();
        EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are one component of Quorbel, an app in which ") +
                                      QString::fromUtf8(entry.learners)));
        EXPECT_TRUE(prompt.contains(QString::fromUtf8(entry.language)));
        // The closing characters are part of the search, so the sentence must fill the whole
        // meaningSentence value and be the last thing in its output object. Finding the sentence
        // elsewhere in the prompt would not be enough.
        EXPECT_TRUE(prompt.contains(QStringLiteral("\"meaningSentence\": \"") + QString::fromUtf8(entry.firstExample) +
                                    QStringLiteral("\"}]}")));
        EXPECT_TRUE(prompt.contains(QStringLiteral("\"meaningSentence\": \"") + QString::fromUtf8(entry.lastExample) +
                                    QStringLiteral("\"}]}")));
        EXPECT_FALSE(prompt.endsWith(QLatin1Char('\n')));
    }
}

TEST(DialectDetectorPromptsTest, ALanguageWithoutAnEntryIsRefusedByName) {
    DialectDetectorPrompts prompts{AssetLocator::standard()};
    // The lookup takes the whole tag: "pl" has an entry, yet "pl_PL" is refused and does not fall
    // back to it. For the empty locale the expected message ends with the space after "for".
    const struct {
        LocaleId locale;
        const char* failure;
    } cases[] = {
        {LocaleId(QStringLiteral("he")), "StateError: No dialect detector prompt for he"},
        {LocaleId(QStringLiteral("pl"), {}, QStringLiteral("PL")), "StateError: No dialect detector prompt for pl_PL"},
        // A tag that would name another asset names none.
        {LocaleId(QStringLiteral("../prompts")), "StateError: No dialect detector prompt for ../prompts"},
        {LocaleId(QString()), "StateError: No dialect detector prompt for "},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.failure);
        EXPECT_EQ(failureOf([&]() { prompts.systemPromptFor(entry.locale); }), QString::fromUtf8(entry.failure));
    }
}

TEST(DialectDetectorPromptsTest, AnEntryMustHoldExactlyItsFiveMembers) {
    const QString examples = QStringLiteral(R"(["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21"])");
    const auto entryWith = [&examples](const char* members) {
        QString text = QStringLiteral(R"({"learners": "L", "meaningForm": "M", "template": "T", "rule": "R", )") +
                       QString::fromUtf8(members) + QStringLiteral("}");
        return text.replace(QStringLiteral("EXAMPLES"), examples).toUtf8();
    };
    // Shows first that the common part parses, so the refusals below come from what each case
    // changes.
    EXPECT_EQ(DialectDetectorLanguageEntry::parse(entryWith(R"("examples": EXAMPLES)"), QStringLiteral("x")).examples.size(),
              21);
    // The expected failures are beginnings. For the cut-off object and the invalid UTF-8 (C3 opens
    // a two-byte sequence that 28 cannot continue) just the type and the source name "x" are
    // fixed, which leaves the JSON reader free in its wording. The last case has the right count
    // of 21, but its last element is a number instead of a text.
    const struct {
        QByteArray bytes;
        const char* failure;
    } cases[] = {
        {"[1, 2]", "FormatError: x: the entry must be a JSON object"},
        {"{\"learners\": ", "FormatError: x: "},
        {"{\"learners\": \"\xC3\x28\"}", "FormatError: x: "},
        {entryWith(R"("examples": EXAMPLES, "note": "extra")"), "FormatError: x: unknown member \"note\""},
        {entryWith(R"("examples": ["1"])"), "FormatError: x: \"examples\" must be a list of 21 texts"},
        {entryWith(R"("examples": "twenty-one")"), "FormatError: x: \"examples\" must be a list of 21 texts"},
        {QStringLiteral(R"({"learners": "L", "meaningForm": " ", "template": "T", "rule": "R", "examples": EXAMPLES})")
             .replace(QStringLiteral("EXAMPLES"), examples)
             .toUtf8(),
         "FormatError: x: \"meaningForm\" must be a non-blank text"},
        {QStringLiteral(R"({"learners": "L", "meaningForm": "M", "template": "T", "examples": EXAMPLES})")
             .replace(QStringLiteral("EXAMPLES"), examples)
             .toUtf8(),
         "FormatError: x: \"rule\" must be a non-blank text"},
        {entryWith(R"("examples": ["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20",21])"),
         "FormatError: x: example 21 must be a non-blank text"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.bytes.toStdString());
        const QString failure =
            failureOf([&]() { DialectDetectorLanguageEntry::parse(entry.bytes, QStringLiteral("x")); });
        EXPECT_TRUE(failure.startsWith(QString::fromUtf8(entry.failure))) << failure.toStdString();
    }
}

TEST(DialectDetectorPromptsTest, APromptWithoutEveryPlaceholderIsRefused) {
    const PromptAssetFolder assets(allPlaceholders().remove(QStringLiteral(" {example_17}")));
    DialectDetectorPrompts prompts(assets.locator());
    // The folder holds no language entry, so this failure comes from checking the prompt text
    // alone, before any learner language is involved.
    EXPECT_EQ(failureOf([&]() { prompts.promptText(); }),
              QStringLiteral("FormatError: assets/prompts/dialect_detection_system_prompt.txt: the placeholder "
                             "{example_17} is missing"));

    // The constructor writes a prompt in any case, so a folder without one is made by removing the
    // file afterwards.
    const PromptAssetFolder none{QString()};
    none.remove(dialectDetectorPromptAssetKey);
    DialectDetectorPrompts missing(none.locator());
    EXPECT_TRUE(failureOf([&]() { missing.promptText(); })
                    .startsWith(QStringLiteral("AssetLoadError: Unable to load asset: ") + dialectDetectorPromptAssetKey));
}

TEST(DialectDetectorPromptsTest, ReadsEachAssetOnceAndKeepsIt) {
    // The greeting gives a known start to compare, and the full set of placeholders is appended
    // because a prompt lacking one is refused.
    const PromptAssetFolder assets(QStringLiteral("Hello {learners} in {language}.\n") + allPlaceholders() +
                              QStringLiteral("\n"));
    assets.write(dialectDetectorEntryAssetKey(QStringLiteral("pl")), realEntryBytes());
    DialectDetectorPrompts prompts(assets.locator());
    const QString first = prompts.systemPromptFor(LocaleId(QStringLiteral("pl")));
    EXPECT_TRUE(first.startsWith(QStringLiteral("Hello Polish learners in Polish.")));

    // The prompt and the entry are separate assets, so both files go. If either were read again,
    // the second call would fail instead of returning the same text.
    assets.remove(dialectDetectorPromptAssetKey);
    assets.remove(dialectDetectorEntryAssetKey(QStringLiteral("pl")));
    EXPECT_EQ(prompts.systemPromptFor(LocaleId(QStringLiteral("pl"))), first);
}

}  // namespace
}  // namespace quorbel
