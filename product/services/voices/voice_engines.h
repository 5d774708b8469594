#pragma once

#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

// A speech engine whose voices this computer can have, and the Debian packages that bring it. A
// voice's id names its engine: "espeak-ng:en-GB+f3" is an espeak-ng voice, "flite:cmu_us_slt" a
// Flite voice.
struct VoiceEngine {
    // As the learner reads it ("espeak-ng", "Flite"); the same in every language.
    QString name;
    // The start of the ids of its voices.
    QString idPrefix;
    // What installs the engine with its voices, or repairs it when reinstalled.
    QStringList packages;

    // "sudo apt install --reinstall " and the packages.
    QString reinstallCommand() const;
    bool operator==(const VoiceEngine&) const = default;
};

// The engines this system speaks with: espeak-ng and Flite.
const std::vector<VoiceEngine>& voiceEngines();

// The engine of a voice id; none for an id of no known engine (a scripted run's test voices).
std::optional<VoiceEngine> voiceEngineOf(const QString& voiceId);

// "sudo apt install " and the packages, each named once, in their order.
QString packageInstallCommand(const QStringList& packages);

// The engine of a saved voice that cannot be used: not installed while that engine lists no voice
// at all (its data damaged, its library or package gone), or found damaged itself
// (InstalledVoices::damaged). Either way the voice did not go by the learner's choice, and
// reinstalling the engine's packages repairs it. None when the voice is installed, when nothing is
// saved, when its engine is unknown, or when the engine still lists other voices and the saved one
// is not damaged (then the learner chose a voice that is gone, and chooses another).
std::optional<VoiceEngine> unusableVoiceEngine(const std::optional<QString>& savedVoiceId,
                                               const std::vector<SystemVoice>& installed,
                                               const std::vector<SystemVoice>& damaged = {});

// The engine of the first voice of this gender among those found damaged: its files are on this
// computer, so the voice step says that the voice cannot be used and how to repair it, instead of
// offering the voice for installing. None when no voice of the gender is damaged, or its engine is
// unknown.
std::optional<VoiceEngine> damagedVoiceEngine(TutorVoiceGender gender, const std::vector<SystemVoice>& damaged);

// The voices of `engine` that a voice step of `gender` names as damaged: those found damaged of
// that gender, and the step's saved voice when it is among them, in the order given. None when
// the engine lists no voice at all, of any gender or dialect: then the engine itself cannot be
// used (its library, its data or its package is damaged or gone), and the step names the engine.
// While the engine still speaks with some voice, naming the engine would say something untrue.
std::vector<SystemVoice> damagedVoicesToName(const VoiceEngine& engine, TutorVoiceGender gender,
                                             const std::optional<QString>& savedVoiceId,
                                             const std::vector<SystemVoice>& installed,
                                             const std::vector<SystemVoice>& damaged);

}  // namespace quorbel
