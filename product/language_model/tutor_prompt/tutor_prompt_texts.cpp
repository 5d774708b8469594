/*
 * Reads the tutor's prompt assets, checks their form strictly and gathers them into one immutable
 * set of texts that the prompt functions share. Raw files pass through readTextAsset to a reader
 * for their kind; compose then puts each persona's parts into the common frame, and
 * checkPersonaTemplate examines the finished text. A broken rule ends the load with a FormatError
 * that names the asset or the tutor, so no half-filled set is installed. The set sits behind
 * loadedTexts, which loadTutorPromptTexts or an install function must fill before tutorPromptTexts
 * is called; until then that call throws a StateError.
 */
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "product/models/conversation_enums.h"
#include "product/models/tutor_catalog.h"

#include <QList>
#include <QPair>

#include <array>

namespace quorbel {

namespace {

const QString personaFolder = QStringLiteral("assets/prompts/personas/");
const QString trainingInstructionKey = QStringLiteral("assets/prompts/training_conversation_instruction.txt");

// Names in double square brackets are replaced once, while the assets load. Names in single
// braces, such as {name}, stay in the composed templates and are filled later for each learner.
const QString identityMarker = QStringLiteral("[[identity]]");
const QString identityAnswerMarker = QStringLiteral("[[identity answer]]");
const QString lifeMarker = QStringLiteral("[[life]]");
const QString storyRuleMarker = QStringLiteral("[[story rule]]");
const QString replyRulesMarker = QStringLiteral("[[reply rules]]");
const QString finishButtonMarker = QStringLiteral("[[finish button]]");
// The leading space counts: the tail starts right after the marker, so this is the text that must
// follow the button's name. Error messages drop the space with mid(1).
const QString trainingTailOpening = QStringLiteral(" to return to the main conversation");
// The sentence of the tail that keeps the model from reading out the learner's label; it is left
// out where that label is the English name itself.
const QString trainingLabelRuleOpening = QStringLiteral(" Call it by its English name");

// How long the persona's own texts and the parts of the training instruction are meant to be:
// an identity of about 600 characters, a biography of about 2,100 to 5,700, an instruction head
// of about 850 and a tail of about 8,100. The bounds leave room for "about".
struct LengthRange {
    // Both bounds are allowed values: an identity of exactly 450 or exactly 750 characters passes
    // requireLength, one of 449 or 751 does not.
    int minimum;
    int maximum;
};
constexpr LengthRange identityLength{450, 750};
constexpr LengthRange lifeLength{2000, 6000};
constexpr LengthRange trainingHeadLength{700, 1000};
constexpr LengthRange trainingTailLength{6900, 9300};

const Pattern& placeholderPattern() {
    // Only letters, digits and underscores may stand between the braces, so "{level_guide}"
    // matches and captures "level_guide", while the opening brace of a JSON example, followed by a
    // quotation mark, does not.
    static const Pattern pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    return pattern;
}

const Pattern& markerPattern() {
    // Accepts any content without a closing bracket or line feed, even none, so that unknown
    // markers are found and counted as well as the known ones.
    static const Pattern pattern(QStringLiteral("\\[\\[([^\\]\\n]*)\\]\\]"));
    return pattern;
}

// A text file of the prompts: UTF-8, lines ended by line feeds (carriage returns before them are
// dropped), and without the line break at its end.
QString readTextAsset(const AssetLocator& assets, const QString& key) {
    const QByteArray bytes = assets.read(key);
    // Must come before the conversion: QString::fromUtf8 puts replacement characters in place of
    // invalid bytes and reports nothing.
    if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        throw FormatError(key + QStringLiteral(": not valid UTF-8"));
    }
    QString text = QString::fromUtf8(bytes);
    // Pairs are replaced first, so the loop below meets plain line feeds and the check after it
    // meets only carriage returns that were not part of a pair. "a\r\nb\r\n" ends up as "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Removes every line feed at the end, not just one; a file of nothing but line breaks becomes
    // an empty text, which the callers' own checks then have to judge.
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    if (text.contains(QLatin1Char('\r'))) {
        throw FormatError(key + QStringLiteral(": lines must end with line feeds"));
    }
    return text;
}

// Puts the asset's key before the problem, so the message tells which file to correct. Since it
// never returns, the code after a failed check can rely on the rule that was checked.
[[noreturn]] void failAsset(const QString& key, const QString& problem) {
    throw FormatError(key + QStringLiteral(": ") + problem);
}

void requireLength(const QString& key, const QString& what, const QString& text, LengthRange range) {
    // Counts code points rather than QString's UTF-16 units, so a character stored as a surrogate
    // pair counts once.
    const qsizetype length = codePointLength(text);
    if (length < range.minimum || length > range.maximum) {
        failAsset(key, what + QStringLiteral(" has %1 characters, not between %2 and %3")
                           .arg(length)
                           .arg(range.minimum)
                           .arg(range.maximum));
    }
}

// One of a persona's own texts: no braces (they would read as placeholders), no blank start or
// end.
QString readPersonaText(const AssetLocator& assets, const QString& key) {
    const QString text = readTextAsset(assets, key);
    if (isBlank(text)) {
        failAsset(key, QStringLiteral("is empty"));
    }
    if (trim(text) != text) {
        failAsset(key, QStringLiteral("must not begin or end with white space"));
    }
    if (text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}'))) {
        failAsset(key, QStringLiteral("must not hold braces"));
    }
    return text;
}

// The texts that can differ from tutor to tutor. The identity answer and the reply rules are the
// same for all of them and are handed to compose separately.
struct PersonaParts {
    QString identity;
    QString life;
    QString storyRule;
};

// Finds a tutor's files by its id: "<id>.identity.txt" and "<id>.life.txt" are required,
// "<id>.story_rule.txt" is optional. Renaming a tutor id therefore means renaming its files.
PersonaParts readPersonaParts(const AssetLocator& assets, const QString& tutorId, const QString& sharedStoryRule) {
    PersonaParts parts;
    const QString identityKey = personaFolder + tutorId + QStringLiteral(".identity.txt");
    parts.identity = readPersonaText(assets, identityKey);
    // The composed template has to open with the same words, but a fault found here is reported
    // with the key of the identity file instead of the tutor's id.
    if (!parts.identity.startsWith(QStringLiteral("You are "))) {
        failAsset(identityKey, QStringLiteral("must begin with \"You are \""));
    }
    // A line feed at the very end of the file is no fault, because readTextAsset has already
    // dropped it.
    if (parts.identity.contains(QLatin1Char('\n'))) {
        failAsset(identityKey, QStringLiteral("must be one paragraph on one line"));
    }
    requireLength(identityKey, QStringLiteral("the identity"), parts.identity, identityLength);

    const QString lifeKey = personaFolder + tutorId + QStringLiteral(".life.txt");
    parts.life = readPersonaText(assets, lifeKey);
    if (!parts.life.contains(QStringLiteral("\n\n"))) {
        failAsset(lifeKey, QStringLiteral("must have several paragraphs, separated by blank lines"));
    }
    // checkPersonaTemplate allows the heading line only once. The test looks at the first two
    // words alone, so a biography whose first sentence happens to begin with "Your life" is
    // refused too.
    if (parts.life.startsWith(QStringLiteral("Your life"))) {
        failAsset(lifeKey, QStringLiteral("must not repeat the heading, which the template adds"));
    }
    requireLength(lifeKey, QStringLiteral("the biography"), parts.life, lifeLength);

    const QString storyRuleKey = personaFolder + tutorId + QStringLiteral(".story_rule.txt");
    // The shared rule stands in when the tutor has no file of its own, so a new persona works
    // without one.
    parts.storyRule = assets.locate(storyRuleKey) ? readPersonaText(assets, storyRuleKey) : sharedStoryRule;
    return parts;
}

QString readStoryRule(const AssetLocator& assets, const QString& key) {
    QString rule = readPersonaText(assets, key);
    // readPersonaText has already refused white space at the end, so a bare "- " cannot get here
    // and some text always follows the dash.
    if (!rule.startsWith(QStringLiteral("- ")) || rule.contains(QLatin1Char('\n'))) {
        failAsset(key, QStringLiteral("must be one line that begins with \"- \""));
    }
    return rule;
}

// The frame must hold each marker once and nothing else in double brackets.
void checkFrame(const QString& key, const QString& frame) {
    const std::array markers{identityMarker, identityAnswerMarker, lifeMarker, storyRuleMarker, replyRulesMarker};
    for (const QString& marker : markers) {
        if (frame.count(marker) != 1) {
            failAsset(key, QStringLiteral("must hold ") + marker + QStringLiteral(" exactly once"));
        }
    }
    // The loop has shown that each of the five markers occurs once, so a total other than five
    // means that something else stands in double brackets, an empty "[[]]" included.
    if (markerPattern().allMatches(frame).size() != static_cast<qsizetype>(markers.size())) {
        failAsset(key, QStringLiteral("holds a marker other than [[identity]], [[identity answer]], [[life]], "
                                      "[[story rule]] and [[reply rules]]"));
    }
}

// One pass over the frame, so that nothing put in is read again as a marker.
QString compose(const QString& frame, const PersonaParts& parts, const QString& identityAnswer,
                const QString& replyRules) {
    // Relies on checkFrame having run on the same frame: the last return gives the reply rules for
    // whatever marker the comparisons above it did not recognise.
    return markerPattern().replaceAllMapped(frame, [&](const QRegularExpressionMatch& match) -> QString {
        const QString marker = match.captured(0);
        if (marker == identityMarker) {
            return parts.identity;
        }
        if (marker == identityAnswerMarker) {
            return identityAnswer;
        }
        if (marker == lifeMarker) {
            return parts.life;
        }
        if (marker == storyRuleMarker) {
            return parts.storyRule;
        }
        return replyRules;
    });
}

// Cuts the instruction in two at the finish button's marker; trainingConversationInstructionFor
// later joins head, button reference and tail again. The label rule is a copy of a sentence that
// stays in the tail, so the caller can remove it by its exact text.
void readTrainingInstruction(const AssetLocator& assets, QString& head, QString& tail, QString& labelRule) {
    const QString text = readTextAsset(assets, trainingInstructionKey);
    if (text.count(finishButtonMarker) != 1 || markerPattern().allMatches(text).size() != 1) {
        failAsset(trainingInstructionKey,
                  QStringLiteral("must hold ") + finishButtonMarker + QStringLiteral(" exactly once and no other marker"));
    }
    const qsizetype at = text.indexOf(finishButtonMarker);
    head = text.left(at);
    tail = text.mid(at + finishButtonMarker.size());
    if (!tail.startsWith(trainingTailOpening)) {
        failAsset(trainingInstructionKey,
                  QStringLiteral("the finish button's name must be followed by \"") + trainingTailOpening.mid(1) +
                      QStringLiteral("\""));
    }
    // The sentence is taken to end at the first full stop after its opening words. It must hold no
    // full stop before its own end, or an abbreviation in it would cut the label rule short and
    // leave the rest in the tail.
    const qsizetype rule = tail.indexOf(trainingLabelRuleOpening);
    const qsizetype ruleEnd = rule < 0 ? -1 : tail.indexOf(QLatin1Char('.'), rule);
    // The last search starts one character after the first hit, so it can only find a second such
    // sentence, which would make it unclear which one to leave out.
    if (rule < 0 || ruleEnd < 0 || tail.indexOf(trainingLabelRuleOpening, rule + 1) >= 0) {
        failAsset(trainingInstructionKey, QStringLiteral("must hold one sentence that begins \"") +
                                              trainingLabelRuleOpening.mid(1) + QStringLiteral("\""));
    }
    // The cut includes the space before the sentence and its full stop, so removing it leaves the
    // neighbouring sentences spaced as they were. With the opening at 40 and the full stop at 99,
    // it takes 60 characters, 40 to 99.
    labelRule = tail.mid(rule, ruleEnd + 1 - rule);
    requireLength(trainingInstructionKey, QStringLiteral("the part before the button's name"), head,
                  trainingHeadLength);
    // The tail is measured with the label rule still in it, so the text sent to a learner whose
    // button has the English name is shorter than the length checked here.
    requireLength(trainingInstructionKey, QStringLiteral("the part after the button's name"), tail,
                  trainingTailLength);
}

const QString genericContractFolder = QStringLiteral("assets/prompts/generic_contract/");

// One section of the generic contract: a single non-blank line without surrounding white space
// that ends a sentence, holding exactly the given placeholders (each as often as given) and the
// fixed phrase, when one is given.
QString readContractSection(const AssetLocator& assets, const QString& name,
                            const QList<QPair<QString, int>>& placeholders, const QString& requiredPhrase = {}) {
    const QString key = genericContractFolder + name;
    const QString text = readTextAsset(assets, key);
    if (text.trimmed().isEmpty()) {
        failAsset(key, QStringLiteral("is blank"));
    }
    if (text.contains(QLatin1Char('\n'))) {
        failAsset(key, QStringLiteral("must be a single line"));
    }
    if (text != text.trimmed()) {
        failAsset(key, QStringLiteral("must not begin or end with white space"));
    }
    // The second form is for a section that closes with a quoted sentence, where the full stop
    // stands inside the closing quotation mark.
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QStringLiteral(".”"))) {
        failAsset(key, QStringLiteral("must end with a full stop"));
    }
    // The keys keep their braces, as in "{dialect}", to match the names the callers pass;
    // checkPersonaTemplate counts bare names instead.
    QHash<QString, int> counts;
    for (const QString& placeholder : placeholderPattern().allMatches(text)) {
        ++counts[placeholder];
    }
    // A placeholder that does not occur counts as 0, so a missing one fails here as well: for
    // {learner_language} with none found the message says 3 times, not 0. Each one that agrees is
    // taken out of the counts.
    for (const auto& [placeholder, expected] : placeholders) {
        if (counts.value(placeholder) != expected) {
            failAsset(key, QStringLiteral("must hold %1 %2 times, not %3")
                               .arg(placeholder)
                               .arg(expected)
                               .arg(counts.value(placeholder)));
        }
        counts.remove(placeholder);
    }
    // Whatever is left was not in the caller's list. With an empty list, this refuses every
    // placeholder.
    if (!counts.isEmpty()) {
        failAsset(key, QStringLiteral("holds the unknown placeholder ") + counts.keys().constFirst());
    }
    if (!requiredPhrase.isEmpty() && !text.contains(requiredPhrase)) {
        failAsset(key, QStringLiteral("must hold \"") + requiredPhrase + QLatin1Char('"'));
    }
    return text;
}

TutorPromptTexts::GenericContractTexts readGenericContract(const AssetLocator& assets) {
    TutorPromptTexts::GenericContractTexts texts;
    texts.replyForm = readContractSection(assets, QStringLiteral("reply_form.txt"), {});
    // The position of a name here is its index in trainingLevels: the beginner file goes to 0, the
    // advanced file to 3. Changing the order would give levels each other's texts.
    const std::array<const char*, 4> levels{"beginner", "elementary", "intermediate", "advanced"};
    for (std::size_t level = 0; level < levels.size(); ++level) {
        texts.trainingLevels[level] = readContractSection(
            assets, QStringLiteral("training_level_") + QString::fromLatin1(levels[level]) + QStringLiteral(".txt"), {});
    }
    texts.conversationReply = readContractSection(assets, QStringLiteral("conversation_reply.txt"), {});
    texts.errorCheck = readContractSection(assets, QStringLiteral("error_check.txt"), {});
    texts.errorChoice =
        readContractSection(assets, QStringLiteral("error_choice.txt"), {{QStringLiteral("{dialect}"), 1}},
                            QStringLiteral("“I went to the gallery yesterday.”"));
    // The example object must appear in the asset character for character. Its braces do not
    // disturb the count of placeholders, since a quotation mark or a line of text follows them
    // rather than a bare name in braces.
    texts.correctionFields = readContractSection(
        assets, QStringLiteral("correction_fields.txt"), {{QStringLiteral("{learner_language}"), 3}},
        QStringLiteral(R"({"reply":"That sounds interesting. What happened next?","correctionEnglishForm":null,)"
                       R"("correctionExplanation":null})"));
    texts.responseObject = readContractSection(assets, QStringLiteral("response_object.txt"), {});
    texts.trainingReminder = readContractSection(assets, QStringLiteral("training_reminder.txt"), {});
    return texts;
}

// What every tutor says it is: one line that ends a sentence, without braces (it goes into the
// persona templates and the generic contract as it is written).
QString readIdentityAnswer(const AssetLocator& assets) {
    const QString key = personaFolder + QStringLiteral("identity_answer.txt");
    const QString text = readPersonaText(assets, key);
    if (text.contains(QLatin1Char('\n')) || !text.endsWith(QLatin1Char('.'))) {
        failAsset(key, QStringLiteral("must be one line that ends with a full stop"));
    }
    // compose does not read inserted text again, so a marker in this answer would stay in the
    // finished prompt as written.
    if (markerPattern().regularExpression().match(text).hasMatch()) {
        failAsset(key, QStringLiteral("must not hold a marker"));
    }
    return text;
}

// The greeting's planning fields: a JSON object with exactly the members learnerGoal (a goal's wire
// name), goalEvidence, move, mainMatter and explored, each a text without white space around it.
TutorPromptTexts::GreetingReply readGreetingReply(const AssetLocator& assets) {
    const QString key = personaFolder + QStringLiteral("greeting_reply.json");
    Json object;
    // A parse error is caught and thrown again only to put the asset's key before its message.
    try {
        object = parseJson(assets.read(key));
    } catch (const FormatError& error) {
        failAsset(key, error.message());
    }
    const std::array<const char*, 5> members{"learnerGoal", "goalEvidence", "move", "mainMatter", "explored"};
    // The size check and the loop below work together: five members, each of the expected names
    // found, leaves no room for an extra one. An object with one name misspelt has the right size
    // and fails in the loop.
    if (!object.is_object() || object.size() != members.size()) {
        failAsset(key, QStringLiteral("must be one object with learnerGoal, goalEvidence, move, mainMatter and "
                                      "explored"));
    }
    QHash<QString, QString> texts;
    for (const char* member : members) {
        const auto it = object.find(member);
        // A member that is missing or not a string becomes an empty text, so the blank check below
        // covers those cases too.
        const QString text = it != object.end() && it->is_string() ? fromJsonText(it->get<std::string>()) : QString();
        if (isBlank(text) || trim(text) != text) {
            failAsset(key, QStringLiteral("\"") + QString::fromLatin1(member) +
                               QStringLiteral("\" must be a text without white space around it"));
        }
        texts.insert(QString::fromLatin1(member), text);
    }
    // The loop has already shown that the member exists and is a string. Turning the goal back
    // into its wire name and comparing admits only the exact spelling.
    const std::optional<LearnerGoal> goal = learnerGoalFromWire(object.at("learnerGoal"));
    if (!goal || learnerGoalWireName(*goal) != texts.value(QStringLiteral("learnerGoal"))) {
        failAsset(key, QStringLiteral("\"learnerGoal\" must be vent, learn, sort_thoughts, decide or chat"));
    }
    // The members are filled by position and the last four are all texts, so exchanging two of
    // them would still compile.
    return {*goal, texts.value(QStringLiteral("goalEvidence")), texts.value(QStringLiteral("move")),
            texts.value(QStringLiteral("mainMatter")), texts.value(QStringLiteral("explored"))};
}

// A null pointer means not loaded. The pointer is returned by reference because the load and
// install functions assign through it.
std::shared_ptr<const TutorPromptTexts>& loadedTexts() {
    static std::shared_ptr<const TutorPromptTexts> texts;
    return texts;
}

// Texts replaced by tests stay alive, so references handed out earlier never dangle.
std::vector<std::shared_ptr<const TutorPromptTexts>>& retiredTexts() {
    static std::vector<std::shared_ptr<const TutorPromptTexts>> texts;
    return texts;
}

}  // namespace

// Captures the goal's wire name and its description: "- vent: Let them talk." gives "vent" and
// "Let them talk.". The multiline option makes the pattern work on a whole template as well as on
// a single line. The description may be empty, so a caller that needs one has to check.
const Pattern& personaGoalLinePattern() {
    static const Pattern pattern(QStringLiteral("^- (vent|learn|sort_thoughts|decide|chat): (.*)$"),
                                 QRegularExpression::MultilineOption);
    return pattern;
}

// These names, without braces, are both the permitted and the required set: checkPersonaTemplate
// refuses any other and demands each of these. A name added here must also appear in the composed
// template of every tutor.
QStringList personaTemplatePlaceholders() {
    return {
        QStringLiteral("name"),
        QStringLiteral("dialect"),
        QStringLiteral("level_guide"),
        QStringLiteral("learner_adult"),
        QStringLiteral("learner_language"),
        QStringLiteral("calque_source_language"),
        QStringLiteral("grammar_form"),
        QStringLiteral("natural_form"),
        QStringLiteral("explanation_examples"),
        QStringLiteral("calque_examples"),
        QStringLiteral("scan_example"),
        QStringLiteral("calque_natural"),
        QStringLiteral("decide_city_job"),
        QStringLiteral("decide_city_home"),
    };
}

// Checks a composed template, whose placeholders are not yet filled, and stops at the first broken
// rule. Each call of the local fault function throws, so the steps below it build on the rules
// already checked.
void checkPersonaTemplate(const QString& tutorId, const QString& text) {
    const auto fault = [&tutorId](const QString& problem) {
        throw FormatError(QStringLiteral("persona template of ") + tutorId + QStringLiteral(": ") + problem);
    };
    if (!text.startsWith(QStringLiteral("You are "))) {
        fault(QStringLiteral("must open with \"You are\""));
    }
    if (text.contains(QStringLiteral("\n\n\n"))) {
        fault(QStringLiteral("must separate paragraphs by one blank line, not more"));
    }

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // This also refuses a line made up only of spaces, which is why the checks below can treat
        // an empty line as the one form of blank line.
        if (!lines[i].isEmpty() && lines[i].back().isSpace()) {
            fault(QStringLiteral("line %1 ends with white space").arg(i + 1));
        }
    }

    // Each heading starts a paragraph, once, in this order.
    struct Heading {
        QString text;
        // When false, the line only has to begin with the text and may go on after it.
        bool wholeLine;
    };
    // The positions matter: the checks below use index 1 for "How you talk:", 3 for "##
    // Conversation goal" and 4 for "How to decide:". A heading inserted before these shifts them.
    const std::array<Heading, 9> headings{{
        {QStringLiteral("Your life, which you can draw on freely:"), true},
        {QStringLiteral("How you talk:"), true},
        {personaSharedPartOpening, false},
        {QStringLiteral("## Conversation goal"), true},
        {QStringLiteral("How to decide:"), true},
        {QStringLiteral("Moves you can make:"), true},
        {QStringLiteral("## Corrections"), true},
        {QStringLiteral("## Error check"), true},
        {QStringLiteral("## Response format"), true},
    }};
    std::array<qsizetype, 9> headingLines{};
    // Starting at 0 keeps headings off the first line, which belongs to the "You are" opening, and
    // so guarantees that there is a line before each heading to look at.
    qsizetype previous = 0;
    for (std::size_t h = 0; h < headings.size(); ++h) {
        const Heading& heading = headings[h];
        qsizetype found = -1;
        // Runs through all the lines even after a hit, since a second occurrence is a fault.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool matches = heading.wholeLine ? lines[i] == heading.text : lines[i].startsWith(heading.text);
            if (!matches) {
                continue;
            }
            if (found >= 0) {
                fault(QStringLiteral("holds \"") + heading.text + QStringLiteral("\" more than once"));
            }
            found = i;
        }
        if (found < 0) {
            fault(QStringLiteral("lacks \"") + heading.text + QLatin1Char('"'));
        }
        if (found <= previous || !lines[found - 1].isEmpty()) {
            fault(QStringLiteral("\"") + heading.text +
                  QStringLiteral("\" must start a paragraph after the sections before it"));
        }
        headingLines[h] = found;
        previous = found;
    }

    qsizetype rules = 0;
    // The list runs from the line after the heading to the first empty line. An empty line
    // directly under the heading therefore gives a count of 0 and fails below.
    for (qsizetype i = headingLines[1] + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
        if (!lines[i].startsWith(QStringLiteral("- "))) {
            fault(QStringLiteral("every line under \"How you talk:\" must be a rule that begins with \"- \""));
        }
        ++rules;
    }
    if (rules != 13) {
        fault(QStringLiteral("has %1 rules under \"How you talk:\", not 13").arg(rules));
    }

    const QStringList goals{QStringLiteral("vent"), QStringLiteral("learn"), QStringLiteral("sort_thoughts"),
                            QStringLiteral("decide"), QStringLiteral("chat")};
    QStringList goalLines;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto match = personaGoalLinePattern().regularExpression().match(lines[i]);
        if (!match.hasMatch()) {
            continue;
        }
        // A line of this form anywhere else in the template, the biography included, is a fault,
        // because a search of the whole text for goal lines would pick it up as well.
        if (i < headingLines[3] || i > headingLines[4] || isBlank(match.captured(2))) {
            fault(QStringLiteral("the goal line of ") + match.captured(1) +
                  QStringLiteral(" must stand under \"## Conversation goal\" and describe the goal"));
        }
        goalLines.append(match.captured(1));
    }
    // Comparing the whole lists covers a missing goal, a repeated one and a wrong order at once.
    if (goalLines != goals) {
        fault(QStringLiteral("must describe the goals vent, learn, sort_thoughts, decide and chat in this order, one "
                             "line each, not ") +
              goalLines.join(QStringLiteral(", ")));
    }

    QHash<QString, int> counts;
    auto matches = placeholderPattern().regularExpression().globalMatch(text);
    while (matches.hasNext()) {
        counts[matches.next().captured(1)] += 1;
    }
    const QStringList known = personaTemplatePlaceholders();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            fault(QStringLiteral("holds the unknown placeholder {") + it.key() + QLatin1Char('}'));
        }
    }
    // A known placeholder that does not occur counts as 0 and fails. The name has only a lower
    // limit, so texts may use it more often; the others need their exact number, two for the
    // dialect and the calque source language and one for the rest.
    for (const QString& placeholder : known) {
        const int count = counts.value(placeholder);
        if (placeholder == QLatin1String("name")) {
            if (count < minimumNameCount) {
                fault(QStringLiteral("holds {name} %1 times, fewer than %2").arg(count).arg(minimumNameCount));
            }
            continue;
        }
        const int expected =
            placeholder == QLatin1String("dialect") || placeholder == QLatin1String("calque_source_language") ? 2 : 1;
        if (count != expected) {
            fault(QStringLiteral("holds {%1} %2 times, not %3").arg(placeholder).arg(count).arg(expected));
        }
    }

    // Placeholders count as they are written, so {name} adds six characters whatever the learner
    // is called.
    const qsizetype length = codePointLength(text);
    if (length < minimumPersonaTemplateLength || length > maximumPersonaTemplateLength) {
        fault(QStringLiteral("has %1 characters, not between %2 and %3")
                  .arg(length)
                  .arg(minimumPersonaTemplateLength)
                  .arg(maximumPersonaTemplateLength));
    }
}

TutorPromptTexts TutorPromptTexts::load(const AssetLocator& assets) {
    return load(assets, tutorCatalogIds());
}

TutorPromptTexts TutorPromptTexts::load(const AssetLocator& assets, const QStringList& tutorIds) {
    TutorPromptTexts texts;

    const QString frameKey = personaFolder + QStringLiteral("persona_template.txt");
    const QString frame = readTextAsset(assets, frameKey);
    checkFrame(frameKey, frame);
    const QString replyRulesKey = personaFolder + QStringLiteral("reply_rules.txt");
    // Read without the ban on braces that readPersonaText imposes: the personas' own texts can
    // hold none, so the placeholders counted by checkPersonaTemplate must come from the frame or
    // from these rules.
    const QString replyRules = readTextAsset(assets, replyRulesKey);
    if (!replyRules.startsWith(personaSharedPartOpening)) {
        failAsset(replyRulesKey, QStringLiteral("must begin with \"") + personaSharedPartOpening + QLatin1Char('"'));
    }
    const QString sharedStoryRule = readStoryRule(assets, personaFolder + QStringLiteral("story_rule.txt"));
    // Has to be read before the loop, which puts it into every template.
    texts.identityAnswer_ = readIdentityAnswer(assets);
    texts.greetingReply_ = readGreetingReply(assets);

    for (const QString& tutorId : tutorIds) {
        const PersonaParts parts = readPersonaParts(assets, tutorId, sharedStoryRule);
        QString text = compose(frame, parts, texts.identityAnswer_, replyRules);
        checkPersonaTemplate(tutorId, text);
        texts.personaTemplates_.push_back(PersonaTemplate{tutorId, std::move(text)});
    }

    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        const QString key = correctionExplanationsAssetKey(LearnerLanguageNames::tagOf(locale));
        // A language without a file is skipped and has no record afterwards, whereas a file that
        // is present but malformed stops the whole load.
        if (!assets.locate(key)) {
            continue;
        }
        try {
            texts.correctionRecords_.insert(
                LearnerLanguageNames::tagOf(locale),
                std::make_shared<const CorrectionExplanationRecord>(CorrectionExplanationRecord::parse(assets.read(key))));
        } catch (const FormatError& error) {
            failAsset(key, error.message());
        }
    }

    readTrainingInstruction(assets, texts.trainingInstructionHead_, texts.trainingInstructionTail_,
                            texts.trainingLabelRule_);
    texts.genericContract_ = readGenericContract(assets);
    return texts;
}

// The pointer leads into this object and is valid only as long as the object lives. An unknown
// tutor gives null, which TutorFreePrompt::appliesTo uses as its test.
const QString* TutorPromptTexts::personaTemplate(const QString& tutorId) const {
    for (const PersonaTemplate& persona : personaTemplates_) {
        if (persona.tutorId == tutorId) {
            return &persona.text;
        }
    }
    return nullptr;
}

std::shared_ptr<const CorrectionExplanationRecord> TutorPromptTexts::correctionRecord(const QString& tag) const {
    // Gives a null pointer for a tag without a record.
    return correctionRecords_.value(tag);
}

// Does all its work before it returns, so the future is already complete, and errors arrive
// through it instead of being thrown. Once texts are present, a further call succeeds without
// reading the assets it is given. After a failure nothing is stored, so the load can be tried
// again.
Future<void> loadTutorPromptTexts(const AssetLocator& assets) {
    if (loadedTexts()) {
        return makeReadyFuture();
    }
    try {
        loadedTexts() = std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(assets));
        return makeReadyFuture();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
}

void installTutorPromptTexts(std::shared_ptr<const TutorPromptTexts> texts) {
    // Texts already present are kept and the argument is dropped, so references given out by
    // tutorPromptTexts stay valid.
    if (!loadedTexts()) {
        loadedTexts() = std::move(texts);
    }
}

// Returns null when nothing is loaded, where tutorPromptTexts throws, and gives the caller a share
// in the ownership.
std::shared_ptr<const TutorPromptTexts> loadedTutorPromptTexts() {
    return loadedTexts();
}

const TutorPromptTexts& tutorPromptTexts() {
    const auto& texts = loadedTexts();
    if (!texts) {
        throw StateError(
            QStringLiteral("Tutor prompt texts have not been loaded (call loadTutorPromptTexts before runApp)."));
    }
    return *texts;
}

void installTutorPromptTextsForTesting(std::shared_ptr<const TutorPromptTexts> texts) {
    // Unlike installTutorPromptTexts, this replaces texts that are present. Passing null brings
    // back the not-loaded state, in which tutorPromptTexts throws.
    if (loadedTexts()) {
        retiredTexts().push_back(loadedTexts());
    }
    loadedTexts() = std::move(texts);
}

}  // namespace quorbel
