#pragma once

#include "foundation/async/future.h"

#include <QHash>
#include <QString>

#include <memory>

namespace quorbel {

class AssetLocator;

// The prose of the notes that steer each persona reply (turn_notes.h), read once from
// assets/prompts/turn_notes/ and checked as it is read. Each text file is UTF-8, its lines ended
// by line feeds, and holds only its own placeholders:
//   analogy_note.txt         the wider-view note of every sixth exchange; {used} once, where the
//                            stories already told go;
//   five_goals.txt           the goal reminder's second part: its opening line, one line for each
//                            of the five goals in order ("- vent: ", ...), then the rules; {name};
//   paragraph_rule.txt       how a reply is laid out in paragraphs, with examples; {name};
//   explored_compaction.txt  the order to shorten an overgrown explored note; {count} once, in its
//                            fixed opening sentence.
// archetype_views.json holds, for each catalogue tutor id, {"shortName": ..., "view": ...}: the
// name the persona is usually called by, and how it looks at the learner's matter ({name} may
// stand in the view).
class TurnNoteTexts {
public:
    // Reads and checks every text. A missing or unreadable file throws AssetLoadError naming it; a
    // text that breaks its form throws FormatError "<asset key>: <fault>".
    static TurnNoteTexts load(const AssetLocator& assets);

    const QString& analogyNote() const { return analogyNote_; }
    const QString& fiveGoals() const { return fiveGoals_; }
    const QString& paragraphRule() const { return paragraphRule_; }
    const QString& exploredCompaction() const { return exploredCompaction_; }
    // The archetype reminder of a tutor with {name} unfilled, or null when the tutor has none.
    const QString* archetypeReminder(const QString& tutorId) const;

private:
    TurnNoteTexts() = default;

    QString analogyNote_;
    QString fiveGoals_;
    QString paragraphRule_;
    QString exploredCompaction_;
    QHash<QString, QString> archetypeReminders_;
};

// The archetype reminder of a persona: its short name and its view put into the one frame all
// personas share. It is sent before every reply, whatever the goal, so it leaves advice and
// questions to the goal, and a view is a way of seeing, not a question to ask. Throws FormatError
// when the result is shorter than 540 or longer than 700 characters, the length every persona's
// reminder keeps.
QString composeArchetypeReminder(const QString& shortName, const QString& view);

// Reads, checks and installs the texts of the run; start-up awaits it before the first tutor reply
// can be built. Fails with AssetLoadError or FormatError and leaves nothing installed; once
// installed, the texts are kept for the whole run and later calls change nothing.
Future<void> loadTurnNoteTexts(const AssetLocator& assets);

// Installs texts read and checked elsewhere (start-up reads them off the loop, with
// TurnNoteTexts::load); texts already installed stay and these are dropped.
void installTurnNoteTexts(std::shared_ptr<const TurnNoteTexts> texts);

// The texts of the run. StateError when they have not been loaded.
const TurnNoteTexts& turnNoteTexts();
// The same texts as a shared pointer; null while unloaded.
std::shared_ptr<const TurnNoteTexts> loadedTurnNoteTexts();

// Tests only: replaces the texts of the run (null unloads them). Texts handed out earlier stay
// valid.
void installTurnNoteTextsForTesting(std::shared_ptr<const TurnNoteTexts> texts);

}  // namespace quorbel
