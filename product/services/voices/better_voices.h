#pragma once

#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"

#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace quorbel {

// A voice that the system offers as a download in better quality than the one it ships.
struct KnownBetterVoice {
    // The system's own voice name.
    QString name;
    QString locale;
    TutorVoiceGender gender;

    bool operator==(const KnownBetterVoice&) const = default;
};

inline constexpr int knownBetterVoiceCount = 26;
// The better voices, in table order.
const std::array<KnownBetterVoice, knownBetterVoiceCount>& knownBetterVoices();

// A better voice with the qualities of it that are not installed (premium before enhanced; never
// empty).
struct VoiceDownloadRow {
    KnownBetterVoice voice;
    std::vector<VoiceQuality> qualities;

    // "voice-download-option-" + locale in lower case + "-f" or "-m" + "-" + name in lower case.
    QString id() const;
    bool operator==(const VoiceDownloadRow&) const = default;
};

// The rows of the dialect's own locale, then a group per other locale.
struct VoiceDownloadGroup {
    std::vector<VoiceDownloadRow> primary;
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> groups;

    bool isEmpty() const;
};

// The better voices of `gender` that are not installed in every better quality, grouped by locale:
// the dialect's own locale, then the other dialect's, then the rest by voiceLocaleSortKey; rows
// sorted by name. An installed voice counts when its display name (without the quality word),
// locale, gender and quality all match; only the name's letter case is ignored.
VoiceDownloadGroup voicesToDownload(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& installed);

}  // namespace quorbel
