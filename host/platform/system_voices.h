#pragma once

#include <QString>

#include <vector>

namespace quorbel {

enum class PlatformVoiceGender { unspecified, male, female };
// The system's grades of voice quality, lowest first.
enum class PlatformVoiceQuality { standard, enhanced, premium };

// One installed speech synthesis voice as the platform describes it.
struct PlatformVoice {
    // Unique among the installed voices; the speech synthesizer takes it as the voice id.
    QString identifier;
    QString name;
    // A language tag, "-" or "_" between its parts ("en-GB", "en_GB", "en-scotland").
    QString language;
    PlatformVoiceGender gender = PlatformVoiceGender::unspecified;
    PlatformVoiceQuality quality = PlatformVoiceQuality::standard;

    bool operator==(const PlatformVoice&) const = default;
};

// The voices installed on this machine that the speech synthesizer can speak with.
class SystemVoiceSource {
public:
    virtual ~SystemVoiceSource() = default;
    // Reads the installed voices now, in the platform's order. Safe on any thread; it may take a
    // while (it reads the voice data from disk), so the loop never calls it directly.
    virtual std::vector<PlatformVoice> installedVoices() = 0;
    // The voices whose files are on this machine but damaged, as the last installedVoices() found
    // them: none of them can speak until its package is reinstalled, and none is among the
    // installed ones. Safe on any thread.
    virtual std::vector<PlatformVoice> damagedVoices() { return {}; }
};

}  // namespace quorbel
