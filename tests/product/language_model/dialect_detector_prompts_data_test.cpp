// The checker of the dialect detector's data: the fixed prompt with its 21 worked examples, and
// every learner-language entry under assets/learner_languages/<tag>/dialect_detection.json. It runs
// over whatever entries the folder holds, so a new language is checked as soon as its file exists;
// the second half shows that each rule catches the fault it exists for.
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/language_model/dialect_card_rules.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <vector>

namespace quorbel {
namespace {

// One worked example of the prompt: the learner texts of its input and the one pair of its output.
struct WorkedExample {
    // In message order, so that messageIndex 1 of the pair means the text at position 0.
    QStringList learnerTexts;
    Json pair;
    // Stays empty when the example could not be read; entryIssues takes an empty American form as
    // the sign to skip the comparison.
    QString american;
    QString british;
};

// Finds the folder from the prompt's own location, one level above the folder that holds it, so
// the prompt must stay exactly one folder below the assets root. The ".." remains in the result,
// which is fine for joining further paths to it.
QString assetsFolder() {
    const auto prompt = AssetLocator::standard().locate(dialectDetectorPromptAssetKey);
    if (!prompt) {
        throw StateError(QStringLiteral("The dialect detection prompt is not among the assets."));
    }
    return QFileInfo(*prompt).dir().absoluteFilePath(QStringLiteral(".."));
}

QString promptText() {
    return DialectDetectorPrompts(AssetLocator::standard()).promptText();
}

// Cuts off the prefix by length without looking at it, so the caller must have checked that the
// line starts with it. Text that is not Json makes parseJson throw, which workedExamples turns
// into an issue.
Json parsedLine(const QString& line, const QString& prefix) {
    return parseJson(line.mid(prefix.size()).toUtf8());
}

// Reads the worked examples ("Example N", "Input: {...}", "Output: {...}") of the prompt, adding a
// text to `issues` for each one that breaks the form the prompt teaches.
std::vector<WorkedExample> workedExamples(const QString& prompt, QStringList& issues) {
    const QString inputPrefix = QStringLiteral("Input: ");
    const QString outputPrefix = QStringLiteral("Output: ");
    const QStringList lines = prompt.split(QLatin1Char('\n'));
    std::vector<WorkedExample> examples;
    // A line that starts with "Example " counts as a heading, whatever follows. The index is not
    // moved past the Input and Output lines, because their own prefixes keep them from being taken
    // for headings.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (!lines[index].startsWith(QStringLiteral("Example "))) {
            continue;
        }
        // The expected number comes from how many examples were stored so far. Each path through
        // the loop body must therefore store exactly one, sound or not, or the later headings
        // would be reported as wrong too.
        const int number = static_cast<int>(examples.size()) + 1;
        const QString where = QStringLiteral("worked example ") + QString::number(number) + QStringLiteral(": ");
        // The length test stands before the two look-ahead reads and guards them: a heading on one
        // of the last two lines is reported instead of reading past the end.
        if (lines[index] != QStringLiteral("Example ") + QString::number(number) || index + 2 >= lines.size() ||
            !lines[index + 1].startsWith(inputPrefix) || !lines[index + 2].startsWith(outputPrefix)) {
            issues << where + QStringLiteral("not an \"Example N\" line followed by its Input and Output lines");
            // An empty example keeps the place, so that worked example 5 is still at position 4
            // when an entry's fifth sentence is compared with it.
            examples.push_back({});
            continue;
        }
        WorkedExample example;
        // A missing key or a wrong type throws out of the middle of these checks. The issues found
        // before that point stay in the list, and the error itself is added as one more.
        try {
            const Json input = parsedLine(lines[index + 1], inputPrefix);
            const Json output = parsedLine(lines[index + 2], outputPrefix);
            int n = 0;
            for (const Json& message : input.at("messages")) {
                // The counter moves on for each message, whether or not its number was right. With
                // the numbers 1, 3, 3 only the second message is reported, since the third is
                // compared with 3 again.
                if (message.at("n") != ++n) {
                    issues << where + QStringLiteral("messages are not numbered from 1");
                }
                example.learnerTexts << jsonString(message.at("text"));
            }
            // The size is tested first, so an empty object never has its first key read. Asking
            // for "scan" at the beginning works only while Json keeps keys in the order of the
            // text; sorted keys would put "pairs" first.
            if (output.size() != 2 || output.begin().key() != "scan" || !output.contains("pairs")) {
                issues << where + QStringLiteral("the output must hold \"scan\" and then \"pairs\"");
            }
            if (output.at("scan").size() != static_cast<std::size_t>(example.learnerTexts.size())) {
                issues << where + QStringLiteral("the scan needs one item per message");
            }
            const Json& pairs = output.at("pairs");
            // This path leaves by continue and skips the push at the end of the loop, so it has to
            // store its own placeholder.
            if (pairs.size() != 1) {
                issues << where + QStringLiteral("the output must hold exactly one pair");
                examples.push_back({});
                continue;
            }
            example.pair = pairs.front();
            std::vector<std::string> keys;
            for (const auto& item : example.pair.items()) {
                keys.push_back(item.key());
            }
            // Compared as an ordered list, so a key that is missing, extra, renamed or merely
            // moved is a fault.
            const std::vector<std::string> expectedKeys{"messageIndex",        "used",
                                                        "usedBase",            "usedVariety",
                                                        "americanEnglishForm", "britishEnglishForm",
                                                        "kind",                "meaningSentence"};
            if (keys != expectedKeys) {
                issues << where + QStringLiteral("the pair's keys are not those of the output format, in order");
            }
            // The number must match the heading: in worked example 2 only "{example_2}" passes,
            // and "{example_3}" is refused although it is a placeholder of the right form.
            if (example.pair.at("meaningSentence") !=
                "{example_" + std::to_string(number) + "}") {
                issues << where + QStringLiteral("its meaning sentence must be its own placeholder");
            }
            example.american = jsonString(example.pair.at("americanEnglishForm"));
            example.british = jsonString(example.pair.at("britishEnglishForm"));
            // The worked pair must itself become a card, or the prompt teaches pairs the app drops.
            const std::vector<DialectPairVerdict> verdicts = applyDialectPacket({}, example.learnerTexts, {example.pair});
            // Each pair is judged in a call of its own with no stored words, so one example cannot
            // be refused for repeating another. The rule names go into the issue so that it tells
            // why the pair is dropped.
            if (!verdicts.front().card()) {
                QStringList rules;
                for (const DialectCardRule rule : verdicts.front().rules()) {
                    rules << dialectCardRuleName(rule);
                }
                issues << where + QStringLiteral("the card rules refuse its pair: ") + rules.join(QStringLiteral(", "));
            }
        } catch (const Failure& failure) {
            issues << where + QStringLiteral("unreadable: ") + failure.message();
        } catch (const std::exception& error) {
            issues << where + QStringLiteral("unreadable: ") + QString::fromUtf8(error.what());
        }
        // Also reached after a caught error, when the example may be only partly filled; it still
        // has to take its place in the list.
        examples.push_back(std::move(example));
    }
    // Catches a heading that was deleted or no longer starts with "Example ", which the loop would
    // pass over. Examples with a fault were stored as well, so they do not cause a second issue
    // here.
    if (examples.size() != static_cast<std::size_t>(kDialectDetectorExampleCount)) {
        issues << QStringLiteral("the prompt holds ") + QString::number(examples.size()) +
                      QStringLiteral(" worked examples, not ") + QString::number(kDialectDetectorExampleCount);
    }
    return examples;
}

// The tag must equal the spelling that tagOf gives, since it is a folder name and no fallback from
// a regional tag to its language is tried: "de_AT" is refused.
bool isSupportedTag(const QString& tag) {
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        if (LearnerLanguageNames::tagOf(locale) == tag) {
            return true;
        }
    }
    return false;
}

// The entry's learners text without its ending: the language as the prompt names the learners.
// "Polish learners" is the one entry written without "-speaking".
QString learnersLanguage(const QString& tag, const QString& learners) {
    // Several capitalised words may stand before the ending: "Brazilian Portuguese-speaking
    // learners" would give "Brazilian Portuguese". A name that starts with a small letter does not
    // match.
    static const QRegularExpression speaking(QStringLiteral("^(\\p{Lu}\\p{L}*(?: \\p{Lu}\\p{L}*)*)-speaking learners$"));
    static const QRegularExpression plain(QStringLiteral("^(\\p{Lu}\\p{L}*) learners$"));
    // The tag picks the pattern, not the text, so "English learners" fails for "en" and
    // "Polish-speaking learners" fails for "pl". An empty result tells the caller that the text
    // has the wrong form.
    const auto match = (tag == QLatin1String("pl") ? plain : speaking).match(learners);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Every fault of one entry file; empty when it is sound.
QStringList entryIssues(const QString& tag, const QByteArray& bytes, const std::vector<WorkedExample>& worked) {
    const QString where = tag + QStringLiteral(": ");
    QStringList issues;
    if (!isSupportedTag(tag)) {
        issues << where + QStringLiteral("not the tag of a learner language");
    }
    DialectDetectorLanguageEntry entry;
    try {
        entry = DialectDetectorLanguageEntry::parse(bytes, tag);
    } catch (const FormatError& error) {
        // Without a parsed entry there are no fields to check, so the list ends here, still
        // holding the tag issue if there was one.
        return issues << error.message();
    }

    // The rule's opening is tied to the name found here, which catches an entry copied from
    // another language: "Polish learners" requires "The Polish must be correct". When no name is
    // found, only the learners text is reported, as there is nothing to compare the rule with.
    const QString language = learnersLanguage(tag, entry.learners);
    if (language.isEmpty()) {
        issues << where + QStringLiteral("\"learners\" must be the language name followed by \"-speaking learners\"");
    } else if (!entry.rule.startsWith(QStringLiteral("The ") + language + QStringLiteral(" must be correct"))) {
        issues << where + QStringLiteral("\"rule\" must begin with \"The ") + language +
                      QStringLiteral(" must be correct\"");
    }
    // Case is ignored because a prohibition may open a sentence, as in "Never begin with an
    // English form".
    for (const char* prohibition :
         {"never begin with an English form", "never say which variety the learner used", "no history of the word"}) {
        if (!entry.rule.contains(QString::fromLatin1(prohibition), Qt::CaseInsensitive)) {
            issues << where + QStringLiteral("\"rule\" lacks \"") + QString::fromLatin1(prohibition) +
                          QStringLiteral("\"");
        }
    }
    if (entry.rule.endsWith(QLatin1Char('.'))) {
        issues << where + QStringLiteral("\"rule\" must end without a full stop (the prompt adds it)");
    }
    const qsizetype meaning = entry.sentenceTemplate.indexOf(QStringLiteral("<meaning>"));
    const qsizetype american = entry.sentenceTemplate.indexOf(QStringLiteral("<American form>"));
    const qsizetype british = entry.sentenceTemplate.indexOf(QStringLiteral("<British form>"));
    // A placeholder that is absent has position -1. The test for 0 thus refuses a missing
    // <meaning> as well as a late one, and once the American form is known to be present, a
    // missing British form counts as standing before it.
    if (meaning != 0 || american < 0 || british < american ||
        entry.sentenceTemplate.count(QStringLiteral("<American form>")) != 1 ||
        entry.sentenceTemplate.count(QStringLiteral("<British form>")) != 1) {
        issues << where +
                      QStringLiteral("\"template\" must begin with <meaning> and hold <American form>, then <British form>, "
                                     "once each");
    }

    // The texts go into the prompt as they are: a brace would read as a placeholder, a line break
    // would break the prompt's lines, a quote or backslash the JSON of the worked examples.
    static const QRegularExpression unsafe(QStringLiteral("[{}\\p{Cc}]"));
    // Applied to the examples only, because the template needs its angle brackets. In an example a
    // bracket means that a placeholder such as <meaning> was never filled in.
    static const QRegularExpression unsafeInJson(QStringLiteral("[\"\\\\<>]"));
    const QStringList fields{entry.learners, entry.meaningForm, entry.sentenceTemplate, entry.rule};
    for (const QString& field : fields) {
        if (unsafe.match(field).hasMatch()) {
            issues << where + QStringLiteral("braces or control characters in \"") + field + QStringLiteral("\"");
        }
    }
    for (qsizetype index = 0; index < entry.examples.size(); ++index) {
        const QString& example = entry.examples[index];
        // Numbered from 1 like the headings in the prompt, so the sentence at position 4 is
        // reported as example 5.
        const QString at = where + QStringLiteral("example ") + QString::number(index + 1) + QStringLiteral(": ");
        if (unsafe.match(example).hasMatch() || unsafeInJson.match(example).hasMatch()) {
            issues << at + QStringLiteral("holds a brace, angle bracket, double quote, backslash or control character");
        }
        // The position must be checked before it is used, as the prompt may have yielded fewer
        // examples than the entry has. An unreadable worked example is an issue of the prompt
        // already and is not reported again for each language.
        if (static_cast<std::size_t>(index) >= worked.size() || worked[index].american.isEmpty()) {
            continue;
        }
        const WorkedExample& pair = worked[index];
        const qsizetype americanAt = example.indexOf(pair.american);
        // The search for the British form starts after the end of the American one, so order
        // matters and the two cannot overlap. For truck/lorry, "... lorry, a po brytyjsku truck."
        // fails: "truck" is found, but no "lorry" follows it. Upper and lower case must match too.
        if (americanAt < 0 || example.indexOf(pair.british, americanAt + pair.american.size()) < 0) {
            issues << at + QStringLiteral("must give \"") + pair.american + QStringLiteral("\" and then \"") +
                          pair.british + QStringLiteral("\"");
        }
    }
    return issues;
}

// Learners texts: Chinese and Portuguese share theirs between their two entries, every other
// language has its own.
QStringList learnersIssues(const QMap<QString, QString>& learnersByTag) {
    QStringList issues;
    // Each pair must name the tag that sorts first on the left, as "pt" does before "pt_PT". The
    // comparison below meets tags in map order and would not recognise a pair written the other
    // way round.
    const QList<QPair<QString, QString>> shared{{QStringLiteral("zh"), QStringLiteral("zh_Hant")},
                                                {QStringLiteral("pt"), QStringLiteral("pt_PT")}};
    for (const auto& [first, second] : shared) {
        // Both tags must be present, so one entry of a pair can exist before the other is written.
        if (learnersByTag.contains(first) && learnersByTag.contains(second) &&
            learnersByTag[first] != learnersByTag[second]) {
            issues << first + QStringLiteral(" and ") + second + QStringLiteral(" must share their \"learners\"");
        }
    }
    for (auto left = learnersByTag.cbegin(); left != learnersByTag.cend(); ++left) {
        // Starting after the left entry compares each two tags once and never a tag with itself.
        // The map is sorted by key, so an issue names the earlier tag first, as in "cs and sk".
        for (auto right = std::next(left); right != learnersByTag.cend(); ++right) {
            const bool mayShare = std::any_of(shared.begin(), shared.end(), [&](const auto& sharing) {
                return sharing.first == left.key() && sharing.second == right.key();
            });
            if (!mayShare && left.value() == right.value()) {
                issues << left.key() + QStringLiteral(" and ") + right.key() + QStringLiteral(" have the same \"learners\"");
            }
        }
    }
    return issues;
}

// Every fault of the data folder: the prompt's worked examples, then each entry.
QStringList dataIssues(const QString& assets, const QString& prompt) {
    QStringList issues;
    // The prompt is read before the entries because their example sentences are checked against
    // its pairs.
    const std::vector<WorkedExample> worked = workedExamples(prompt, issues);
    QMap<QString, QString> learnersByTag;
    const QDir languages(QDir(assets).filePath(QStringLiteral("learner_languages")));
    // Sorted by name, so the issues come out in the same order on each run.
    for (const QString& tag : languages.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(languages.filePath(tag + QStringLiteral("/dialect_detection.json")));
        if (!file.exists()) {
            continue;  // a language without detection: the detector refuses it, and that is tested
        }
        if (!file.open(QIODevice::ReadOnly)) {
            issues << tag + QStringLiteral(": unreadable");
            continue;
        }
        const QByteArray bytes = file.readAll();
        issues << entryIssues(tag, bytes, worked);
        // entryIssues returns only texts, so the entry is parsed again for its learners field. A
        // FormatError needs no handling here, as the call above has already reported it; the entry
        // just takes no part in the comparison between languages.
        try {
            learnersByTag.insert(tag, DialectDetectorLanguageEntry::parse(bytes, tag).learners);
        } catch (const FormatError&) {
        }
    }
    // Has to wait until the loop has collected every tag, since it compares the languages with one
    // another.
    issues << learnersIssues(learnersByTag);
    return issues;
}

QByteArray realEntry(const char* tag) {
    QFile file(QDir(assetsFolder()).filePath(QStringLiteral("learner_languages/") + QString::fromLatin1(tag) +
                                             QStringLiteral("/dialect_detection.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        // Throwing names the tag whose file could not be opened; empty bytes would only surface
        // later as a parse error.
        throw StateError(QStringLiteral("No entry for ") + QString::fromLatin1(tag));
    }
    return file.readAll();
}

std::vector<WorkedExample> realWorkedExamples() {
    QStringList issues;
    // The issues are dropped here because ThePromptAndEveryEntryPass reports them for the same
    // prompt.
    return workedExamples(promptText(), issues);
}

// ---------------------------------------------------------------------------------------------

TEST(DialectDetectorPromptsDataTest, ThePromptAndEveryEntryPass) {
    // Comparing the joined text with an empty string makes a failure print every issue, one per
    // line.
    EXPECT_EQ(dataIssues(assetsFolder(), promptText()).join(QLatin1Char('\n')), QString());
}

// The check of the folder passes over a language without an entry file, so it would still succeed
// if one of these two went missing. This test requires both.
TEST(DialectDetectorPromptsDataTest, EnglishAndPolishHaveTheirEntries) {
    for (const char* tag : {"en", "pl"}) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(AssetLocator::standard().locate(dialectDetectorEntryAssetKey(QString::fromLatin1(tag))));
    }
}

TEST(DialectDetectorPromptsDataTest, EachEntryRuleCatchesItsFault) {
    const std::vector<WorkedExample> worked = realWorkedExamples();
    // Starts from the real entry and writes it back after one edit, so the other fields stay as
    // shipped and the issue can be traced to that edit. The file is read anew for each case, so
    // edits do not add up.
    const auto edited = [](const char* tag, const std::function<void(Json&)>& edit) {
        Json entry = parseJson(realEntry(tag));
        edit(entry);
        return writeJsonBytes(entry);
    };
    // "issue" is a fragment of the expected text. Positions in the edits count from 0: erase(20)
    // removes the last of 21 examples, and examples[4] is the one reported as example 5. The rule
    // about Czech keeps all three prohibitions, so its opening is what is wrong with it.
    const struct {
        const char* name;
        const char* tag;
        QByteArray bytes;
        const char* issue;
    } cases[] = {
        {"a tag outside the learner languages", "de_AT", realEntry("en"), "de_AT: not the tag of a learner language"},
        {"a missing field", "pl", edited("pl", [](Json& e) { e.erase("meaningForm"); }),
         "\"meaningForm\" must be a non-blank text"},
        {"a blank field", "pl", edited("pl", [](Json& e) { e["rule"] = " "; }), "\"rule\" must be a non-blank text"},
        {"20 examples", "pl", edited("pl", [](Json& e) { e["examples"].erase(20); }),
         "\"examples\" must be a list of 21 texts"},
        {"learners without -speaking", "en", edited("en", [](Json& e) { e["learners"] = "English learners"; }),
         "\"learners\" must be the language name followed by \"-speaking learners\""},
        {"a rule for another language", "pl",
         edited("pl", [](Json& e) { e["rule"] = "The Czech must be correct; never begin with an English form, never "
                                                "say which variety the learner used, no history of the word"; }),
         "\"rule\" must begin with \"The Polish must be correct\""},
        {"a prohibition left out", "en",
         edited("en", [](Json& e) { e["rule"] = "The English must be correct. Never begin with an English form"; }),
         "\"rule\" lacks \"no history of the word\""},
        {"a rule with a full stop", "pl",
         edited("pl", [](Json& e) { e["rule"] = e["rule"].get<std::string>() + "."; }), "without a full stop"},
        {"forms swapped in the template", "pl",
         edited("pl", [](Json& e) { e["template"] = "<meaning> to po brytyjsku <British form>, a po amerykańsku "
                                                    "<American form>."; }),
         "\"template\" must begin with <meaning>"},
        {"forms swapped in an example", "pl",
         edited("pl", [](Json& e) { e["examples"][4] = "Ciężarówka to po amerykańsku lorry, a po brytyjsku truck."; }),
         "example 5: must give \"truck\" and then \"lorry\""},
        {"an example for another pair", "en",
         edited("en", [](Json& e) { e["examples"][12] = "Fuel for a car is petrol in British English."; }),
         "example 13: must give \"gas\" and then \"petrol\""},
        {"a quote in an example", "pl",
         edited("pl", [](Json& e) { e["examples"][1] = "Mieszkanie to po amerykańsku \"apartment\", a po brytyjsku flat."; }),
         "example 2: holds a brace"},
        {"a placeholder left in an example", "pl",
         edited("pl", [](Json& e) { e["examples"][0] = "<meaning> to po amerykańsku oatmeal, a po brytyjsku porridge."; }),
         "example 1: holds a brace"},
        {"a brace in a field", "en", edited("en", [](Json& e) { e["meaningForm"] = "a noun {in its basic form}"; }),
         "braces or control characters"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString issues = entryIssues(QString::fromLatin1(entry.tag), entry.bytes, worked).join(QLatin1Char('\n'));
        // Looks for the fragment instead of comparing the whole text, because one edit may break
        // more than one rule: the shortened English rule lacks two prohibitions, and the case
        // names one of them.
        EXPECT_TRUE(issues.contains(QString::fromUtf8(entry.issue))) << issues.toStdString();
    }
}

TEST(DialectDetectorPromptsDataTest, LearnersAreSharedOnlyByTheTwoChineseAndTheTwoPortugueseEntries) {
    const QMap<QString, QString> sound{{QStringLiteral("pt"), QStringLiteral("Portuguese-speaking learners")},
                                       {QStringLiteral("pt_PT"), QStringLiteral("Portuguese-speaking learners")},
                                       {QStringLiteral("zh"), QStringLiteral("Chinese-speaking learners")},
                                       {QStringLiteral("zh_Hant"), QStringLiteral("Chinese-speaking learners")}};
    EXPECT_TRUE(learnersIssues(sound).isEmpty());

    QMap<QString, QString> faulty = sound;
    // The first edit breaks a pair that must agree, and the next two make languages agree that
    // must not. The Portuguese entries stay equal and must raise nothing.
    faulty[QStringLiteral("zh_Hant")] = QStringLiteral("Taiwanese-speaking learners");
    faulty[QStringLiteral("cs")] = QStringLiteral("Slovak-speaking learners");
    faulty[QStringLiteral("sk")] = QStringLiteral("Slovak-speaking learners");
    // The full list is compared, so an extra issue fails as well. Shared pairs are checked before
    // duplicates, which fixes the order.
    EXPECT_EQ(learnersIssues(faulty), (QStringList{QStringLiteral("zh and zh_Hant must share their \"learners\""),
                                                  QStringLiteral("cs and sk have the same \"learners\"")}));
}

TEST(DialectDetectorPromptsDataTest, WorkedExamplesMustTeachPairsThatBecomeCards) {
    const QString prompt = promptText();
    const auto issuesAfter = [&prompt](const QString& from, const QString& to) {
        // The text to replace must occur exactly once: with none the prompt would stay unchanged,
        // and with several more than one example would be altered. EXPECT is used because a fatal
        // ASSERT cannot stand in a lambda that returns a value.
        EXPECT_EQ(prompt.count(from), 1) << from.toStdString();
        // Works on a copy, since replace changes the string in place and the next call needs the
        // untouched prompt.
        QString changed = prompt;
        changed.replace(from, to);
        QStringList issues;
        workedExamples(changed, issues);
        return issues.join(QLatin1Char('\n'));
    };
    // Anchored nowhere: the message no longer holds either form.
    EXPECT_TRUE(issuesAfter(QStringLiteral("\"text\": \"I eat oatmeal with honey every morning.\""),
                            QStringLiteral("\"text\": \"I eat cereal with honey every morning.\""))
                    .contains(QStringLiteral("worked example 1: the card rules refuse its pair: anch")));
    EXPECT_TRUE(issuesAfter(QStringLiteral("\"meaningSentence\": \"{example_2}\""),
                            QStringLiteral("\"meaningSentence\": \"{example_3}\""))
                    .contains(QStringLiteral("worked example 2: its meaning sentence must be its own placeholder")));
    // Twenty examples are stored by then, so the heading has to be 21, and a skipped number is
    // refused although its Input and Output lines are in place. The line break in the search text
    // ties it to the whole heading.
    EXPECT_TRUE(issuesAfter(QStringLiteral("Example 21\n"), QStringLiteral("Example 22\n"))
                    .contains(QStringLiteral("worked example 21: not an \"Example N\" line")));
}

}  // namespace
}  // namespace quorbel
