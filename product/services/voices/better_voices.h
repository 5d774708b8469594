#pragma once

#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace quorbel {

// What a learner should know of a better voice beyond its locale before choosing it.
enum class BetterVoiceNote {
    none,
    // Listed as British English, spoken by a Scottish speaker, but pronounced with the engine's
    // American English dictionary (Flite has no other).
    scottishSpeakerAmericanPronunciation,
};

// A voice of better quality than the Basic ones that a package of this system installs.
struct KnownBetterVoice {
    // The voice's name as the installed voice catalogue lists it.
    QString name;
    QString locale;
    TutorVoiceGender gender;
    // The qualities in which the package brings it, premium before enhanced.
    std::vector<VoiceQuality> qualities;
    // The Debian package that installs it.
    QString package;
    BetterVoiceNote note = BetterVoiceNote::none;

    bool operator==(const KnownBetterVoice&) const = default;
};

inline constexpr int knownBetterVoiceCount = 4;
// The better voices, in table order: the Flite voices of the package libflite1.
const std::array<KnownBetterVoice, knownBetterVoiceCount>& knownBetterVoices();

// The note of a voice as the voice list shows it: that of the better voice of the same display name
// (the quality word left out, letter case ignored) and locale, none for every other voice.
BetterVoiceNote betterVoiceNote(const QString& displayName, const QString& locale);

// A better voice with the qualities of it that are not installed (premium before enhanced; never
// empty).
struct VoiceDownloadRow {
    KnownBetterVoice voice;
    std::vector<VoiceQuality> qualities;

    // "voice-download-option-" + locale in lower case + "-f" or "-m" + "-" + name in lower case, a
    // hyphen for each space ("voice-download-option-en-us-f-flite-slt").
    QString id() const;
    bool operator==(const VoiceDownloadRow&) const = default;
};

// The rows of the dialect's own locale, then a group per other locale.
struct VoiceDownloadGroup {
    std::vector<VoiceDownloadRow> primary;
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> groups;

    bool isEmpty() const;
    // The packages that install the rows, each once, in row order.
    QStringList packages() const;
};

// The better voices of `gender` that are not installed in every quality their package brings,
// grouped by locale: the dialect's own locale, then the other dialect's, then the rest by
// voiceLocaleSortKey; rows sorted by name. An installed voice counts when its display name (without
// the quality word), locale, gender and quality all match; only the name's letter case is ignored.
// A voice found damaged counts as installed: its package is there, to be reinstalled, not installed.
VoiceDownloadGroup voicesToDownload(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& installed,
                                    const std::vector<SystemVoice>& damaged = {});

}  // namespace quorbel
