/*
 * Builds the notes that steer a tutor reply, some from wording kept here and the others from the
 * loaded note texts. The loaded ones are copied and their {name}, {count} or {used} filled in, so
 * turnNoteTexts must be ready before those functions are called. A goal reminder for a known goal
 * also needs the loaded prompt texts, from whose first persona template the goal descriptions are
 * parsed and then cached.
 */
#include "product/language_model/tutor_prompt/turn_notes.h"

#include "foundation/errors/errors.h"
#include "foundation/text/pattern.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

namespace quorbel {
namespace {

const QString namePlaceholder = QStringLiteral("{name}");

// The reminder stands last before the learner's message, so it repeats the rules' one exception:
// a message of pain gets sympathy, never a grammar card.
const QString painException = QStringLiteral(
    "or when the learner speaks of harming themselves or someone else, or of a death, a grave loss or a trauma, "
    "because such a message is never corrected.");

const Pattern& wordPattern() {
    static const Pattern pattern(QStringLiteral("\\S+"));
    return pattern;
}

// Takes the text by value, so filling in the name leaves the loaded original with its placeholder
// for the next call.
QString withName(QString text, const QString& name) {
    return text.replace(namePlaceholder, name);
}

// The goal descriptions of the run's first persona template, read once for each set of loaded
// texts (texts once handed out are never freed, so their address names them).
const QHash<QString, QString>& goalDescriptions() {
    const TutorPromptTexts& texts = tutorPromptTexts();
    static const TutorPromptTexts* source = nullptr;
    static QHash<QString, QString> descriptions;
    // Compares addresses, not contents: another set of texts leads to a new parse, the same set
    // reuses the descriptions. Without a persona template the hash is empty and goalReminder
    // leaves out the current goal.
    if (source != &texts) {
        descriptions = texts.personaTemplates().empty() ? QHash<QString, QString>()
                                                        : goalDescriptionsOf(texts.personaTemplates().front().text);
        source = &texts;
    }
    return descriptions;
}

}  // namespace

QStringList MainConversationTemplate::turnNotes(bool firstReply, bool personaKeys) {
    QStringList notes;
    // The two wordings differ in the keys they name: correctionKind appears only with personaKeys.
    // Each must agree with the response format that the request describes.
    if (personaKeys) {
        notes.append(QStringLiteral(
                         "Reminder: read the next learner message sentence by sentence. If it contains at least one "
                         "real language error, return one correction (correctionKind, correctionEnglishForm and "
                         "correctionExplanation, as described above) and keep reply free of corrections; return all "
                         "three as null only when the message has no real error, ") +
                     painException +
                     QStringLiteral(" Return only the one JSON object with all the keys from the response format."));
    } else {
        notes.append(QStringLiteral(
                         "Reminder: read the next learner message sentence by sentence. If it contains at least one "
                         "real language error, return one correction (correctionEnglishForm and correctionExplanation, "
                         "as described above) and keep reply free of corrections; return both as null only when the "
                         "message has no real error, ") +
                     painException + QStringLiteral(" Return only the one JSON object with all three keys."));
    }
    if (firstReply) {
        // The greeting stands before it as the tutor's own first reply.
        notes.append(QStringLiteral("This is your first reply to the learner's own words, so this one time address "
                                    "the learner by name once, in the reply itself."));
    }
    return notes;
}

// A word is a run of characters without white space, so "stop - now" counts 3, the dash included,
// and an empty text counts 0.
int topicNotesWordCount(const QString& text) {
    int count = 0;
    auto words = wordPattern().regularExpression().globalMatch(text);
    while (words.hasNext()) {
        words.next();
        ++count;
    }
    return count;
}

QString topicNotesCompactInstruction(int wordCount) {
    return QString(turnNoteTexts().exploredCompaction()).replace(QStringLiteral("{count}"), QString::number(wordCount));
}

// Gives the number of the exchange about to be answered: five turns that are not markers give 6.
// formHintDescription counts the same way, and both must agree on which exchange is which.
int exchangeNumberOf(std::span<const ConversationTurn> turns) {
    int exchanges = 0;
    for (const ConversationTurn& turn : turns) {
        exchanges += turn.isMarker() ? 0 : 1;
    }
    return exchanges + 1;
}

QString characterAnalogyNote(const ImmutableList<QString>& usedStories) {
    // An empty list still puts words in the place of {used}, so the sentence around it stays
    // complete. Two stories become "first; second".
    const QString used = usedStories.empty() ? QStringLiteral("none yet")
                                             : QStringList(usedStories.begin(), usedStories.end()).join(QStringLiteral("; "));
    return QString(turnNoteTexts().analogyNote()).replace(QStringLiteral("{used}"), used);
}

QHash<QString, QString> goalDescriptionsOf(const QString& personaTemplate) {
    QHash<QString, QString> descriptions;
    auto lines = personaGoalLinePattern().regularExpression().globalMatch(personaTemplate);
    while (lines.hasNext()) {
        const QRegularExpressionMatch line = lines.next();
        // The first capture is the goal's wire name, by which goalReminder looks it up, and the
        // second its description. If a goal appears twice, the later line replaces the earlier.
        descriptions.insert(line.captured(1), line.captured(2));
    }
    return descriptions;
}

QString goalReminder(std::optional<LearnerGoal> goal, const QString& name) {
    QString reminder = turnNoteTexts().fiveGoals();
    if (goal) {
        const QString wireName = learnerGoalWireName(*goal);
        const QHash<QString, QString>& descriptions = goalDescriptions();
        // A goal without a description is treated like no goal at all: the reminder is then the
        // five-goals text alone.
        if (const auto it = descriptions.constFind(wireName); it != descriptions.constEnd()) {
            // The goal is decided again before every reply: the last one holds only until the next
            // message calls for another.
            reminder = QStringLiteral("Current goal from your last reply: ") + wireName +
                       QStringLiteral(". Keep it unless the next message clearly calls for another, and serve it as "
                                      "described: ") +
                       *it + QStringLiteral("\n\n") + reminder;
        }
    }
    // Filled last, so that a {name} inside the goal's description is replaced as well.
    return withName(std::move(reminder), name);
}

QString archetypeReminder(const QString& name, const QString& tutorId) {
    const QString* reminder = turnNoteTexts().archetypeReminder(tutorId);
    // Loading makes sure that each catalogue tutor has a reminder, so with texts loaded that way
    // only an id outside the catalogue gets here.
    if (reminder == nullptr) {
        throw StateError(QStringLiteral("No archetype reminder for ") + tutorId);
    }
    return withName(*reminder, name);
}

QString tutorReplyParagraphRule(const QString& name) {
    return withName(turnNoteTexts().paragraphRule(), name);
}

}  // namespace quorbel
