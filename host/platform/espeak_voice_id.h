#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// The voice ids of the speech synthesizer on espeak-ng, as the host's channels use them:
//
//   "espeak-ng:" <language> [ "+" <variant> ]
//
// <language> is an espeak-ng voice's language code exactly as espeak-ng lists it, in lower case
// ("en-us", "en-gb", "en-gb-x-rp", "en-gb-scotland"); <variant> is the file name of an espeak-ng
// voice variant ("f1" to "f5" are female, "m1" to "m8" male; others such as "klatt" or "whisper"
// exist). Without a variant the language voice speaks as it is (a male voice for English).
// Examples: "espeak-ng:en-us" (US, male), "espeak-ng:en-us+f3" (US, female),
// "espeak-ng:en-gb+m3" (UK, male). Ids are compared exactly, case included.
struct EspeakVoiceId {
    QString language;
    // Empty: none.
    QString variant;

    static const QString prefix;

    // None for a text that is not of the form above (empty language or variant, a blank or a
    // second "+" in it, another prefix).
    static std::optional<EspeakVoiceId> parse(const QString& id);
    QString toString() const;

    bool operator==(const EspeakVoiceId&) const = default;
};

}  // namespace quorbel
