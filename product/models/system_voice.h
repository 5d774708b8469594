#pragma once

#include "product/models/application_enums.h"
#include "product/models/tutor_voice_gender.h"

#include <QString>

namespace quorbel {

// An installed system voice as the voice catalogue reports it.
class SystemVoice {
public:
    SystemVoice(QString id, QString name, QString locale, TutorVoiceGender gender,
                VoiceQuality quality);

    // Unique in a catalogue.
    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    // A language tag such as "en-GB".
    const QString& locale() const { return locale_; }
    TutorVoiceGender gender() const { return gender_; }
    VoiceQuality quality() const { return quality_; }

    // The name without a trailing quality word in parentheses.
    QString displayName() const;

    bool operator==(const SystemVoice&) const = default;

private:
    QString id_;
    QString name_;
    QString locale_;
    TutorVoiceGender gender_;
    VoiceQuality quality_;
};

// The voice name without "(Enhanced)" or "(Premium)", in any letter case, at its very end,
// together with the white space around it; the name unchanged when nothing else would be left.
QString voiceDisplayName(const QString& name);

}  // namespace quorbel
