#pragma once

#include "tests/e2e/program_under_test.h"
#include "tests/e2e/scripted_worker.h"

#include <QString>

#include <optional>

namespace quorbel::e2e {

// What the end-to-end sessions share of the learner's side: the recordings the microphone plays,
// and the worker's reading of a name.

// Empties `root` (what an earlier run left) and makes the program's folders anew; false when one
// could not be made.
bool makeFreshFolders(const QString& root, const ProgramUnderTest::Folders& folders);

// A recording of the test fixtures (tests/host/fixtures).
QString recordingFixture(const char* name);

// Makes `wav` what the microphone (playing `audioInputFolder`/input.wav) hears at its next start,
// replacing the file in one step; false when it could not.
bool speakInto(const QString& audioInputFolder, const QString& wav);
// The microphone hears silence from its next start.
void silenceInput(const QString& audioInputFolder);
// Waits until the microphone has played the whole of `wav`: the input folder's capture journal
// says so when the program keeps one; otherwise the file's own duration (it is played in real
// time) and the pause a speaker makes before pressing stop. False when neither came.
bool waitForTheInputFile(const QString& audioInputFolder, const QString& wav);

// The key of the tutor-selection tile's name that shows `name` ("tutor-tile-<n>-name"); none when
// no tile shows it.
std::optional<QString> tutorTileNameKey(const Capture& capture, const QString& name);

// The typed exchange the sessions hold: the learner's message with a mistake, the tutor's reply,
// its correction and explanation, and the reply's translation.
namespace typed {
inline const QString message = QStringLiteral("Yesterday I go to the shop.");
inline const QString reply = QStringLiteral("That sounds like a busy day. What did you buy there?");
inline const QString correction = QStringLiteral("Yesterday I went to the shop.");
inline const QString explanation = QStringLiteral("Use the past tense: went, not go.");
inline const QString translation = QStringLiteral("It sounds like a busy day (translated). What did you buy?");
}  // namespace typed

// The JSON text of a tutor reply, with its correction or without one.
QString tutorReplyObject(const QString& reply, const std::optional<QString>& form, const std::optional<QString>& why);
// The JSON text of one object with a single text field.
QString singleField(const char* name, const QString& value);
// The worker's answer to a name extraction: the word after "name is", capitalised, as the model
// would take it; none without one.
WorkerAnswer nameExtractionAnswer(const WorkerRequest& request);

}  // namespace quorbel::e2e
