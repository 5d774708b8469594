#pragma once

#include "product/models/conversation_turn.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace quorbel {

// The short system notes that follow the history in a persona conversation and steer the next
// reply. All are plain functions of the conversation's turns and the learner's name ({name} is
// always the name as stored in the profile). The texts written as prose live in the assets
// (TurnNoteTexts); the functions that use them throw its not-loaded StateError before they are.

class MainConversationTemplate {
public:
    // The reminder to read the next message for errors and return exactly one JSON object; with
    // persona keys it names the correction kind and the persona reply's keys, without them the
    // three keys of the generic reply. Either way it keeps the rules' exception: a message about
    // self-harm, a death or a trauma is never corrected. On the first reply of a conversation (no
    // turns at all), the note to address the learner by name once follows.
    static QStringList turnNotes(bool firstReply, bool personaKeys);
};

// The number of words (runs of non-white-space characters) of a note.
int topicNotesWordCount(const QString& text);

// Above this many words in the tutor's explored note, the next reply is asked to rewrite it.
inline constexpr int kExploredNoteWordLimit = 250;

// The order to rewrite an explored note of `wordCount` words in under 150, keeping what was
// agreed and what happened.
QString topicNotesCompactInstruction(int wordCount);

// 1 + the number of the turns that are exchanges (dialect markers do not count): the number of
// the exchange the next reply belongs to.
int exchangeNumberOf(std::span<const ConversationTurn> turns);

// Every sixth exchange gets the analogy note, and never the form hint.
inline constexpr int kAnalogyExchangeInterval = 6;
inline bool isAnalogyExchange(int exchangeNumber) {
    return exchangeNumber % kAnalogyExchangeInterval == 0;
}

// The note of every sixth exchange: show the learner their situation from above through one
// analogy or short story from the persona's own world, never one already used (the used stories
// joined with "; ", or "none yet").
QString characterAnalogyNote(const ImmutableList<QString>& usedStories);

// The goal reminder: for a goal whose line the first persona template holds, "Current goal from
// your last reply: <wire name>. Keep it unless the next message clearly calls for another, and
// serve it as described: <its line>", then after a blank line the text of the five goals and how
// to recognise them; {name} filled. Needs the tutor prompt texts as well.
QString goalReminder(std::optional<LearnerGoal> goal, const QString& name);

// The goal descriptions of a persona template: for every line "- <goal wire name>: <description>",
// the description under the wire name (a later line for the same goal replaces an earlier one).
QHash<QString, QString> goalDescriptionsOf(const QString& personaTemplate);

// The reminder that keeps the tutor looking at the learner's matter the persona's own way.
// StateError for a tutor without one (every catalogue persona has one).
QString archetypeReminder(const QString& name, const QString& tutorId);

// How a reply is laid out in paragraphs, with examples of wrong and right layouts.
QString tutorReplyParagraphRule(const QString& name);

}  // namespace quorbel
