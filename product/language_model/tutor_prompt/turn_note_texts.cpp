/*
 * Reads the fixed prose for the reply notes from asset files and refuses any text that breaks its
 * expected form. Loading takes each text file through the same reading rules and then through its
 * own placeholder, length or opening checks; the first fault ends it with an exception, so a
 * loaded object holds only texts that passed. One shared pointer, reached through loadedTexts, is
 * the set in use. It has to be filled by a load or an install before turnNoteTexts is called, and
 * outside tests the first set installed stays.
 */
#include "product/language_model/tutor_prompt/turn_note_texts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/models/tutor_catalog.h"

#include <vector>

namespace quorbel {
namespace {

// Must stay above the keys: constants of one source file are initialised in the order they are
// written, and each key is built from this one.
const QString folder = QStringLiteral("assets/prompts/turn_notes/");
const QString analogyNoteKey = folder + QStringLiteral("analogy_note.txt");
const QString fiveGoalsKey = folder + QStringLiteral("five_goals.txt");
const QString paragraphRuleKey = folder + QStringLiteral("paragraph_rule.txt");
const QString exploredCompactionKey = folder + QStringLiteral("explored_compaction.txt");
const QString archetypeViewsKey = folder + QStringLiteral("archetype_views.json");

// Compared with the file's first line while {name} is still unfilled, so this constant and the
// asset must be changed together.
const QString fiveGoalsOpening = QStringLiteral("The five goals and how to recognise that {name} needs one now:");
// Contains the one {count} the file may hold, so the text after this opening cannot use the
// placeholder again.
const QString exploredCompactionOpening = QStringLiteral(
    "Your explored note has {count} words, far too long. In this reply rewrite explored under 150 words in two "
    "parts.");

// How long each text is meant to be, in characters (code points): an analogy note of about 2,350,
// a five-goals text of about 1,500, a paragraph rule of about 5,100 and an archetype reminder of
// 540 to 700. The bounds of the first three leave room for "about".
struct LengthRange {
    int minimum;
    int maximum;
};
constexpr LengthRange analogyNoteLength{2000, 2800};
constexpr LengthRange fiveGoalsLength{1200, 1800};
constexpr LengthRange paragraphRuleLength{4500, 5700};
constexpr LengthRange archetypeReminderLength{540, 700};

// Puts the asset key before the problem, so that an error names its file. Being noreturn, it lets
// the checks go on without a return after a failed test.
[[noreturn]] void fail(const QString& key, const QString& problem) {
    throw FormatError(key + QStringLiteral(": ") + problem);
}

// A view continues "look at it the way you do, " and is followed by a full stop, so it is one
// phrase of one form: "as a detective: reading ...", a role and what the persona does with the
// matter, never a command of its own ("look through ...") and never a second sentence. The view
// goes with every reply, chat included, so anything it names that a matter may lack (a fear, a
// rival, a departure) stands under an "if".
const Pattern& viewPattern() {
    // "as a detective: reading the clues" matches. "as a detective: look through the clues" does
    // not, because the word after the colon must end in "ing", and a final full stop is refused
    // because the frame around the view adds its own. Commas are allowed after the colon but not
    // in the role.
    static const Pattern pattern(QStringLiteral("as an? [^:,.;!?]+: [a-z]+ing[ ,][^:.;!?]+"));
    return pattern;
}

const Pattern& placeholderPattern() {
    // Something like {first name} or {} does not match here; requirePlaceholder catches it by
    // counting braces.
    static const Pattern pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    return pattern;
}

// Returns the problem as text, empty when the length fits, instead of throwing, because its two
// callers report it differently: requireLength adds the asset key, while composeArchetypeReminder
// knows of no file. Both bounds are allowed values.
QString lengthProblem(const QString& what, const QString& text, LengthRange range) {
    const qsizetype length = codePointLength(text);
    if (length >= range.minimum && length <= range.maximum) {
        return {};
    }
    return what + QStringLiteral(" has %1 characters, not between %2 and %3").arg(length).arg(range.minimum).arg(range.maximum);
}

void requireLength(const QString& key, const QString& text, LengthRange range) {
    const QString problem = lengthProblem(QStringLiteral("the text"), text, range);
    if (!problem.isEmpty()) {
        fail(key, problem);
    }
}

// A text holds `placeholder` at least (or, when `exactlyOnce`, exactly) once and no other
// placeholder, and braces only in placeholders.
void requirePlaceholder(const QString& key, const QString& text, const QString& placeholder, bool exactlyOnce) {
    const QStringList found = placeholderPattern().allMatches(text);
    for (const QString& other : found) {
        if (other != placeholder) {
            fail(key, QStringLiteral("holds the unknown placeholder ") + other);
        }
    }
    if (found.isEmpty() || (exactlyOnce && found.size() != 1)) {
        fail(key, QStringLiteral("must hold ") + placeholder + (exactlyOnce ? QStringLiteral(" exactly once")
                                                                           : QStringLiteral(" at least once")));
    }
    const qsizetype braces = text.count(QLatin1Char('{')) + text.count(QLatin1Char('}'));
    // Each placeholder found accounts for two braces. One {name} and a stray closing brace make 3
    // against 2 and fail.
    if (braces != 2 * found.size()) {
        fail(key, QStringLiteral("holds a brace outside a placeholder"));
    }
}

// A prompt text file: valid UTF-8, line feeds only, no blank start or end, paragraphs separated by
// at most one blank line, no line ending in white space.
QString readText(const AssetLocator& assets, const QString& key) {
    const QByteArray bytes = assets.read(key);
    // Tested on the raw bytes, since QString::fromUtf8 does not fail on invalid input but puts
    // replacement characters in its place.
    if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        fail(key, QStringLiteral("not valid UTF-8"));
    }
    QString text = QString::fromUtf8(bytes);
    // One line feed at the end of the file is accepted and dropped. A second one would remain and
    // fail the white space test below.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    if (text.contains(QLatin1Char('\r'))) {
        fail(key, QStringLiteral("lines must end with line feeds"));
    }
    if (isBlank(text) || trim(text) != text) {
        fail(key, QStringLiteral("must not be empty nor begin or end with white space"));
    }
    // Three line feeds in a row are two blank lines, two are the single one allowed.
    if (text.contains(QStringLiteral("\n\n\n"))) {
        fail(key, QStringLiteral("must separate paragraphs by one blank line, not more"));
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Also catches a blank line made of spaces, which the search for three line feeds does not
        // see.
        if (!lines[i].isEmpty() && lines[i].back().isSpace()) {
            fail(key, QStringLiteral("line %1 ends with white space").arg(i + 1));
        }
    }
    return text;
}

// Expects the opening at index 0, the goals at indexes 1 to 5 in the order listed here, and the
// rules from index 6 on.
void checkFiveGoals(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList goals{QStringLiteral("vent"), QStringLiteral("learn"), QStringLiteral("sort_thoughts"),
                            QStringLiteral("decide"), QStringLiteral("chat")};
    if (lines.first() != fiveGoalsOpening) {
        fail(fiveGoalsKey, QStringLiteral("must open with the line \"") + fiveGoalsOpening + QLatin1Char('"'));
    }
    for (qsizetype i = 0; i < goals.size(); ++i) {
        const QString opening = QStringLiteral("- ") + goals[i] + QStringLiteral(": ");
        // The size is tested first, so a file that is too short gives this error instead of an
        // access past the end. A goal line with nothing after its prefix is refused too.
        if (lines.size() <= i + 1 || !lines[i + 1].startsWith(opening) || isBlank(lines[i + 1].mid(opening.size()))) {
            // Counts lines from 1 for the reader: i = 0 is the vent line, the second of the file.
            fail(fiveGoalsKey, QStringLiteral("line %1 must describe %2, beginning with \"%3\"").arg(i + 2).arg(goals[i], opening));
        }
    }
    // Index 6 must exist and must not begin another list item. An empty line there passes, and
    // since readText refuses white space at the end, text is sure to follow it.
    if (lines.size() < goals.size() + 2 || lines[goals.size() + 1].startsWith(QStringLiteral("- "))) {
        fail(fiveGoalsKey, QStringLiteral("must follow the five goal lines with the rules"));
    }
}

// A missing member, a value that is not a string and a blank text all become the same error,
// because the first two are read as an empty text.
QString memberText(const Json& object, const char* member, const QString& tutorId) {
    const auto it = object.find(member);
    const QString text = it != object.end() && it->is_string() ? fromJsonText(it->get<std::string>()) : QString();
    if (isBlank(text) || trim(text) != text) {
        fail(archetypeViewsKey, tutorId + QStringLiteral(": \"") + QString::fromLatin1(member) +
                                    QStringLiteral("\" must be a text without white space around it"));
    }
    return text;
}

QHash<QString, QString> readArchetypeReminders(const AssetLocator& assets) {
    Json views;
    try {
        views = parseJson(assets.read(archetypeViewsKey));
    } catch (const FormatError& error) {
        // The parser's message is passed on with the asset key in front; exceptions of other types
        // leave unchanged.
        fail(archetypeViewsKey, error.message());
    }
    if (!views.is_object()) {
        fail(archetypeViewsKey, QStringLiteral("must be one JSON object"));
    }
    const QStringList tutorIds = tutorCatalogIds();
    QHash<QString, QString> reminders;
    for (const auto& [key, entry] : views.items()) {
        const QString tutorId = fromJsonText(key);
        if (!tutorIds.contains(tutorId)) {
            fail(archetypeViewsKey, QStringLiteral("names ") + tutorId + QStringLiteral(", who is no catalogue tutor"));
        }
        // With exactly two members, and memberText below requiring both names, no other member can
        // go unnoticed.
        if (!entry.is_object() || entry.size() != 2) {
            fail(archetypeViewsKey, tutorId + QStringLiteral(" must have exactly \"shortName\" and \"view\""));
        }
        const QString shortName = memberText(entry, "shortName", tutorId);
        const QString view = memberText(entry, "view", tutorId);
        // The reminder keeps its {name} unfilled until a reply is built, so a brace from the short
        // name could be taken for a placeholder then.
        if (shortName.contains(QLatin1Char('{')) || shortName.contains(QLatin1Char('}'))) {
            fail(archetypeViewsKey, tutorId + QStringLiteral(": the short name must not hold braces"));
        }
        if (!viewPattern().fullMatch(view)) {
            fail(archetypeViewsKey, tutorId + QStringLiteral(": the view must read \"as a <role>: <doing> ...\", one "
                                                             "phrase that follows \"look at it the way you do, \""));
        }
        // Works on a copy, as remove changes the string in place. A brace left after taking out
        // {name} belongs to something else. The view may do without {name}, because the frame has
        // one of its own.
        const QString withoutName = QString(view).remove(QStringLiteral("{name}"));
        if (withoutName.contains(QLatin1Char('{')) || withoutName.contains(QLatin1Char('}'))) {
            fail(archetypeViewsKey, tutorId + QStringLiteral(": the view may hold only the placeholder {name}"));
        }
        try {
            // Composed while loading, so a view that makes the reminder too short or too long is
            // found here and not when a reply is built. The length is measured with {name}
            // unfilled.
            reminders.insert(tutorId, composeArchetypeReminder(shortName, view));
        } catch (const FormatError& error) {
            fail(archetypeViewsKey, tutorId + QStringLiteral(": ") + error.message());
        }
    }
    // The loop above refuses ids outside the catalogue and this one refuses gaps, so the reminders
    // match the catalogue exactly.
    for (const QString& tutorId : tutorIds) {
        if (!reminders.contains(tutorId)) {
            fail(archetypeViewsKey, QStringLiteral("has no view of ") + tutorId);
        }
    }
    return reminders;
}

// Hands out the pointer itself by reference, so callers can both test it and replace it. It is
// null until something is installed.
std::shared_ptr<const TurnNoteTexts>& loadedTexts() {
    static std::shared_ptr<const TurnNoteTexts> texts;
    return texts;
}

// Texts replaced by tests stay alive, so references handed out earlier never dangle.
std::vector<std::shared_ptr<const TurnNoteTexts>>& retiredTexts() {
    static std::vector<std::shared_ptr<const TurnNoteTexts>> texts;
    return texts;
}

}  // namespace

// The view goes in without a full stop, since the next part begins with one: "..., as a detective:
// reading the clues. Your view decides ...". The frame is fixed, so the length limits in effect
// bound the short name and the view together.
QString composeArchetypeReminder(const QString& shortName, const QString& view) {
    const QString reminder =
        QStringLiteral("Stay in character as ") + shortName +
        QStringLiteral(": whatever side of {name}'s matter you take up next, look at it the way you do, ") + view +
        QStringLiteral(
            ". Your view decides how you see that side, not which side you discuss: move the main matter forward as "
            "your notes say, open sides not yet explored, give advice only where the goal calls for it, and do not "
            "keep returning to the same theme or kind of question. Do not reuse a phrase, opening, image or story "
            "already used in this conversation, and ask a question only where the goal asks for one, never more "
            "than one.");
    const QString problem = lengthProblem(QStringLiteral("the reminder"), reminder, archetypeReminderLength);
    if (!problem.isEmpty()) {
        throw FormatError(problem);
    }
    return reminder;
}

// Fills a local object and installs nothing; a caller passes the result to an install function.
// The placeholder check comes before the length check, so a text with both faults is reported for
// its placeholder.
TurnNoteTexts TurnNoteTexts::load(const AssetLocator& assets) {
    TurnNoteTexts texts;

    texts.analogyNote_ = readText(assets, analogyNoteKey);
    requirePlaceholder(analogyNoteKey, texts.analogyNote_, QStringLiteral("{used}"), true);
    requireLength(analogyNoteKey, texts.analogyNote_, analogyNoteLength);

    texts.fiveGoals_ = readText(assets, fiveGoalsKey);
    requirePlaceholder(fiveGoalsKey, texts.fiveGoals_, QStringLiteral("{name}"), false);
    requireLength(fiveGoalsKey, texts.fiveGoals_, fiveGoalsLength);
    checkFiveGoals(texts.fiveGoals_);

    texts.paragraphRule_ = readText(assets, paragraphRuleKey);
    requirePlaceholder(paragraphRuleKey, texts.paragraphRule_, QStringLiteral("{name}"), false);
    requireLength(paragraphRuleKey, texts.paragraphRule_, paragraphRuleLength);

    texts.exploredCompaction_ = readText(assets, exploredCompactionKey);
    requirePlaceholder(exploredCompactionKey, texts.exploredCompaction_, QStringLiteral("{count}"), true);
    // The space after the opening requires more text on the same line, because readText has
    // already refused lines that end in white space.
    if (!texts.exploredCompaction_.startsWith(exploredCompactionOpening + QLatin1Char(' '))) {
        fail(exploredCompactionKey, QStringLiteral("must open with \"") + exploredCompactionOpening +
                                        QStringLiteral("\" and go on with how to rewrite the note"));
    }

    texts.archetypeReminders_ = readArchetypeReminders(assets);
    return texts;
}

// The pointer leads into this object's own hash, so it is valid only as long as the object lives.
const QString* TurnNoteTexts::archetypeReminder(const QString& tutorId) const {
    const auto it = archetypeReminders_.constFind(tutorId);
    return it == archetypeReminders_.constEnd() ? nullptr : &*it;
}

Future<void> loadTurnNoteTexts(const AssetLocator& assets) {
    if (loadedTexts()) {
        return makeReadyFuture();
    }
    try {
        // The assignment happens only after load has returned, so a failed load leaves the pointer
        // null and a later call tries again. The exception reaches the caller through the future,
        // not as a throw.
        loadedTexts() = std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(assets));
        return makeReadyFuture();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
}

void installTurnNoteTexts(std::shared_ptr<const TurnNoteTexts> texts) {
    if (!loadedTexts()) {
        loadedTexts() = std::move(texts);
    }
}

std::shared_ptr<const TurnNoteTexts> loadedTurnNoteTexts() {
    return loadedTexts();
}

const TurnNoteTexts& turnNoteTexts() {
    const auto& texts = loadedTexts();
    if (!texts) {
        throw StateError(QStringLiteral("Turn note texts have not been loaded (call loadTurnNoteTexts before runApp)."));
    }
    return *texts;
}

void installTurnNoteTextsForTesting(std::shared_ptr<const TurnNoteTexts> texts) {
    if (loadedTexts()) {
        // The old texts must be stored before the pointer is overwritten, or its last owner could
        // go while references from turnNoteTexts are still in use.
        retiredTexts().push_back(loadedTexts());
    }
    loadedTexts() = std::move(texts);
}

}  // namespace quorbel
