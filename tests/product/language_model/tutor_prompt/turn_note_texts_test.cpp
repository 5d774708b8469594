/*
 * Loads the texts of the notes that accompany a turn and checks that well-formed files are
 * accepted and damaged ones refused with a message naming the file and the broken rule. Most cases
 * start from a bundled text, damage one thing and write it to a temporary folder that is searched
 * first, so the remaining files still come from the bundle. The last test covers the texts
 * installed for the whole program: they are shared state, so it clears them before and after.
 * Until a load has succeeded, reading them throws.
 */
#include "product/language_model/tutor_prompt/turn_note_texts.h"

#include "foundation/errors/errors.h"
#include "product/models/tutor_catalog.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"
#include "tests/support/async_test_support.h"
#include "tests/support/failure_message.h"

#include "foundation/async/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace quorbel {
namespace {

using test::failureMessage;
using test::PromptTestAssets;
using test::settle;

const QString folder = QStringLiteral("assets/prompts/turn_notes/");
// Globals of one source file are initialised in the order they are written, so `folder` has to
// stay above the keys built from it.
const QString analogyKey = folder + QStringLiteral("analogy_note.txt");
const QString fiveGoalsKey = folder + QStringLiteral("five_goals.txt");
const QString paragraphRuleKey = folder + QStringLiteral("paragraph_rule.txt");
const QString compactionKey = folder + QStringLiteral("explored_compaction.txt");
const QString viewsKey = folder + QStringLiteral("archetype_views.json");

QString bundled(const QString& key) {
    return PromptTestAssets::bundled(key);
}

// Damages a bundled text at the first place where `from` occurs. The expectation fails when the
// bundled wording has changed, so that a case can't go on testing an undamaged text unnoticed. The
// length is taken in bytes, so `from` must be ASCII to match the QString's characters.
QString replacedOnce(const QString& key, const char* from, const char* to) {
    QString text = bundled(key);
    const qsizetype at = text.indexOf(QString::fromUtf8(from));
    EXPECT_GE(at, 0) << from;
    return text.replace(at, qsizetype(std::strlen(from)), QString::fromUtf8(to));
}

// Ties the shipped files to the code: a reworded file that breaks a rule fails here first, before
// the damaged variants are of interest.
TEST(TurnNoteTextsTest, TheBundledTextsPassTheirChecks) {
    const TurnNoteTexts texts = TurnNoteTexts::load(AssetLocator::standard());
    EXPECT_EQ(texts.analogyNote().count(QStringLiteral("{used}")), 1);
    EXPECT_TRUE(texts.fiveGoals().startsWith(QStringLiteral("The five goals and how to recognise that {name} needs one now:\n")));
    EXPECT_TRUE(texts.paragraphRule().contains(QStringLiteral("{name}")));
    for (const QString& tutorId : tutorCatalogIds()) {
        // Each tutor of the catalogue must have a reminder, as the catalogue and the views file
        // are kept separately.
        ASSERT_NE(texts.archetypeReminder(tutorId), nullptr) << tutorId.toStdString();
    }
    // At this level an unknown tutor gives a null pointer, not an exception, so callers have to
    // check.
    EXPECT_EQ(texts.archetypeReminder(QStringLiteral("nobody")), nullptr);
}

TEST(TurnNoteTextsTest, RefusesTextsThatBreakTheirForm) {
    struct Case {
        const char* name;
        QString key;
        QString text;
        // The start of the expected message, not all of it: some messages go on with a measured
        // length, which would change with each edit of the bundled texts.
        QString message;
    };
    const QString views = bundled(viewsKey);
    const std::vector<Case> cases = {
        {"analogy note without {used}", analogyKey, QString(bundled(analogyKey)).replace(QStringLiteral("{used}"), QStringLiteral("none")),
         analogyKey + QStringLiteral(": must hold {used} exactly once")},
        {"analogy note with {used} twice", analogyKey, bundled(analogyKey) + QStringLiteral(" {used}"),
         analogyKey + QStringLiteral(": must hold {used} exactly once")},
        {"unknown placeholder", analogyKey, replacedOnce(analogyKey, "Already used", "{name} used"),
         analogyKey + QStringLiteral(": holds the unknown placeholder {name}")},
        {"stray brace", paragraphRuleKey, replacedOnce(paragraphRuleKey, "Paragraphs.", "Paragraphs {."),
         paragraphRuleKey + QStringLiteral(": holds a brace outside a placeholder")},
        {"too short", analogyKey, QStringLiteral("Tell one short story. Already used: {used}."),
         analogyKey + QStringLiteral(": the text has ")},
        {"paragraph rule without the name", paragraphRuleKey,
         QString(bundled(paragraphRuleKey)).replace(QStringLiteral("{name}"), QStringLiteral("the learner")),
         paragraphRuleKey + QStringLiteral(": must hold {name} at least once")},
        {"five goals with another opening", fiveGoalsKey, replacedOnce(fiveGoalsKey, "The five goals", "Five goals"),
         fiveGoalsKey + QStringLiteral(": must open with the line")},
        {"five goals out of order", fiveGoalsKey, replacedOnce(fiveGoalsKey, "- learn: ", "- chat: "),
         fiveGoalsKey + QStringLiteral(": line 3 must describe learn")},
        {"five goals without rules", fiveGoalsKey, bundled(fiveGoalsKey).section(QLatin1Char('\n'), 0, 5),
         fiveGoalsKey + QStringLiteral(": ")},
        {"compaction with another opening", compactionKey,
         replacedOnce(compactionKey, "far too long", "too long"),
         compactionKey + QStringLiteral(": must open with \"Your explored note has {count} words, far too long.")},
        {"carriage returns", paragraphRuleKey, QString(bundled(paragraphRuleKey)).replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
         paragraphRuleKey + QStringLiteral(": lines must end with line feeds")},
        {"line ending in a space", paragraphRuleKey, replacedOnce(paragraphRuleKey, "\n", " \n"),
         paragraphRuleKey + QStringLiteral(": line 1 ends with white space")},
        {"two blank lines", paragraphRuleKey, replacedOnce(paragraphRuleKey, "\n\n", "\n\n\n"),
         paragraphRuleKey + QStringLiteral(": must separate paragraphs by one blank line, not more")},
        {"views not an object", viewsKey, QStringLiteral("[]"), viewsKey + QStringLiteral(": must be one JSON object")},
        {"views not JSON", viewsKey, QStringLiteral("{"), viewsKey + QStringLiteral(": Invalid JSON")},
        {"a tutor without a view", viewsKey,
         QString(views).replace(QStringLiteral("\"nefira\""), QStringLiteral("\"bastian-kettridge\"")),
         viewsKey + QStringLiteral(": has no view of nefira")},
        {"an unknown tutor", viewsKey, replacedOnce(viewsKey, "\"nefira\"", "\"nefertiti\""),
         viewsKey + QStringLiteral(": names nefertiti, who is no catalogue tutor")},
        {"a blank short name", viewsKey, replacedOnce(viewsKey, "\"Bastian\"", "\" \""),
         viewsKey + QStringLiteral(": bastian-kettridge: \"shortName\" must be a text without white space around it")},
        {"another member", viewsKey, replacedOnce(viewsKey, "\"shortName\": \"Bastian\",", "\"shortName\": \"Bastian\", \"age\": 1,"),
         viewsKey + QStringLiteral(": bastian-kettridge must have exactly \"shortName\" and \"view\"")},
        {"another placeholder in a view", viewsKey, replacedOnce(viewsKey, "what could be built", "what {dialect} could build"),
         viewsKey + QStringLiteral(": bastian-kettridge: the view may hold only the placeholder {name}")},
        {"a view too long for the reminder", viewsKey,
         replacedOnce(viewsKey, "what could be built,",
                      "what could be built, drawn on paper, measured twice, carried to the workshop, taken apart "
                      "again, tested in the rain, shown to a doubting friend and painted on a banner for the guild,"),
         viewsKey + QStringLiteral(": bastian-kettridge: the reminder has ")},
        // "… look at it the way you do, look through fairness …": a command of its own breaks the frame.
        {"a view that is a command", viewsKey,
         replacedOnce(viewsKey, "as an outlaw of the greenwood: noticing what is fair",
                      "look through fairness and loyalty: see what is fair"),
         viewsKey + QStringLiteral(": garrick-fenwold: the view must read \"as a <role>: <doing> ...\"")},
        {"a view of two sentences", viewsKey,
         replacedOnce(viewsKey, "tested and improved,", "tested. Then improve it,"),
         viewsKey + QStringLiteral(": bastian-kettridge: the view must read \"as a <role>: <doing> ...\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptTestAssets assets(false);
        // Written as bytes of the exact text, so the carriage returns and trailing spaces under
        // test reach the loader as they are.
        assets.writeBytes(c.key, c.text.toUtf8());
        const QString message = failureMessage<FormatError>([&] { TurnNoteTexts::load(assets.locator()); });
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
    }

    PromptTestAssets invalidUtf8(false);
    // The byte 0xFF occurs nowhere in UTF-8. It has to be written as raw bytes, because a QString
    // turned into UTF-8 could not produce it.
    invalidUtf8.writeBytes(fiveGoalsKey, QByteArray("The five goals \xff."));
    EXPECT_EQ(failureMessage<FormatError>([&] { TurnNoteTexts::load(invalidUtf8.locator()); }),
              fiveGoalsKey + QStringLiteral(": not valid UTF-8"));

    PromptTestAssets missing(false);
    // Four of the five files are present, so the views are the one thing that can be missing.
    for (const QString& key : {analogyKey, fiveGoalsKey, paragraphRuleKey, compactionKey}) {
        missing.copyBundled(key);
    }
    try {
        // The isolated locator has no bundled assets to fall back on; with locator() the views
        // would be found there and the load would succeed.
        TurnNoteTexts::load(missing.isolatedLocator());
        // Reached when nothing was thrown; without it a successful load would pass the test.
        ADD_FAILURE() << "loaded without the archetype views";
    } catch (const AssetLoadError& error) {
        EXPECT_EQ(error.assetKey(), viewsKey);
    }
}

TEST(TurnNoteTextsTest, EveryArchetypeReminderKeepsItsLength) {
    // The frame with the short name holds 522 characters, so a view may have 18 to 178.
    const QString name = QStringLiteral("Bastian");
    // Both limits are inclusive: 522 + 18 = 540 and 522 + 178 = 700 are accepted, while 539 and
    // 701 are refused. A longer short name takes up room in the frame and leaves less for the
    // view.
    EXPECT_EQ(composeArchetypeReminder(name, QString(18, QLatin1Char('a'))).size(), 540);
    EXPECT_EQ(composeArchetypeReminder(name, QString(178, QLatin1Char('a'))).size(), 700);
    EXPECT_THROW(composeArchetypeReminder(name, QString(17, QLatin1Char('a'))), FormatError);
    EXPECT_THROW(composeArchetypeReminder(name, QString(179, QLatin1Char('a'))), FormatError);
}

TEST(TurnNoteTextsTest, LoadsOnceForTheRun) {
    VirtualScheduler scheduler;
    // An earlier test in the same process may have left texts installed, which would make the next
    // expectation fail.
    installTurnNoteTextsForTesting(nullptr);
    EXPECT_THROW(turnNoteTexts(), StateError);
    PromptTestAssets broken(false);
    broken.write(analogyKey, QStringLiteral("Too short."));
    EXPECT_THROW(settle(scheduler, loadTurnNoteTexts(broken.locator())), FormatError);
    // A failed load must install nothing, and must not count as loaded either, or the proper load
    // below would be skipped.
    EXPECT_THROW(turnNoteTexts(), StateError);

    settle(scheduler, loadTurnNoteTexts(AssetLocator::standard()));
    // Kept as a pointer into the installed texts, to compare identity later and not just content.
    const QString* bastian = turnNoteTexts().archetypeReminder(QStringLiteral("bastian-kettridge"));
    ASSERT_NE(bastian, nullptr);
    // The broken file would throw if it were read, so finishing without an exception is itself
    // part of the check.
    settle(scheduler, loadTurnNoteTexts(broken.locator()));  // already loaded: nothing is read again
    // The same address means the installed object was kept; a reload with equal texts would not be
    // enough.
    EXPECT_EQ(turnNoteTexts().archetypeReminder(QStringLiteral("bastian-kettridge")), bastian);
    // Leaves the process unloaded again for the tests that follow.
    installTurnNoteTextsForTesting(nullptr);
}

}  // namespace
}  // namespace quorbel
