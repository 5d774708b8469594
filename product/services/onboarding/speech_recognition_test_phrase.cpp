/*
 * Decides whether a transcript counts as the test sentence by reducing both to the same plain form
 * and comparing the results for equality. Since each side passes through one normalising function,
 * the sentence shown to the learner may keep its capitals and punctuation.
 */
#include "product/services/onboarding/speech_recognition_test_phrase.h"

#include "product/l10n/shared_english_texts.h"

#include <QStringList>

#include <utility>

namespace quorbel {

QString canonicalSpeechRecognitionPhrase() {
    return sharedText(SharedText::speechRecognitionTestPhrase);
}

QString normalizeSpeechRecognitionTranscript(const QString& text) {
    // Lower case (locale-independent); then every character outside a-z, 0-9 and white space goes,
    // so accented or non-Latin letters are deleted rather than folded.
    const QString lower = text.toLower();
    QStringList words;
    QString word;
    // Only white space ends a word. A deleted character does not, so "It's" becomes "its" and
    // "well-known" becomes "wellknown".
    for (const QChar character : lower) {
        const char16_t unit = character.unicode();
        if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9')) {
            word.append(character);
        } else if (character.isSpace() && !word.isEmpty()) {
            words.append(std::exchange(word, QString()));
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    static const QStringList greetings{QStringLiteral("hello"), QStringLiteral("hi"), QStringLiteral("hey")};
    static const QStringList partsOfDay{QStringLiteral("morning"), QStringLiteral("afternoon"),
                                        QStringLiteral("evening")};
    // At most one greeting goes: "Hi, good morning" loses "hi" and keeps "good morning". The size
    // test below guards the access to the second word, so a lone "good" stays.
    if (!words.isEmpty() && greetings.contains(words.first())) {
        words.removeFirst();
    } else if (words.size() >= 2 && words.at(0) == QStringLiteral("good") && partsOfDay.contains(words.at(1))) {
        words.remove(0, 2);
    }
    return words.join(QLatin1Char(' '));
}

bool matchesCanonicalSpeechRecognitionPhrase(const QString& text) {
    return normalizeSpeechRecognitionTranscript(text) ==
           normalizeSpeechRecognitionTranscript(canonicalSpeechRecognitionPhrase());
}

}  // namespace quorbel
