#pragma once

#include <QString>

namespace quorbel {

// The sentence the learner reads aloud in the speech-recognition check: the shared English text
// speechRecognitionTestPhrase.
QString canonicalSpeechRecognitionPhrase();

// A transcript reduced to what the check compares: lower case; only a-z, 0-9 and white space kept;
// words joined by single spaces. One leading greeting is dropped ("hello", "hi", "hey", or "good"
// followed by "morning", "afternoon" or "evening"), since learners often greet before reading.
QString normalizeSpeechRecognitionTranscript(const QString& text);

// The transcript, normalised, equals the normalised test sentence.
bool matchesCanonicalSpeechRecognitionPhrase(const QString& text);

}  // namespace quorbel
