/*
 * Traces voice ids back to their engines and works out, from the installed and damaged lists,
 * which engine or voices need repair. The decisions rest on the id prefixes in the voiceEngines()
 * table, so an id that matches no entry leads to no repair advice. That constant table is the one
 * thing the functions share. unusableVoiceEngine() starts from a saved voice, damagedVoiceEngine()
 * from a gender, and damagedVoicesToName() from an engine the caller already has.
 */
#include "product/services/voices/voice_engines.h"

#include <algorithm>

namespace quorbel {

QString VoiceEngine::reinstallCommand() const {
    return QStringLiteral("sudo apt install --reinstall ") + packages.join(QLatin1Char(' '));
}

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const std::vector<VoiceEngine>& voiceEngines() {
    // espeak-ng's voices are its data package; the library itself comes with its own package, which
    // a reinstall repairs as well.
    static const std::vector<VoiceEngine> engines{
        {QStringLiteral("espeak-ng"), QStringLiteral("espeak-ng:"),
         {QStringLiteral("espeak-ng-data"), QStringLiteral("libespeak-ng1")}},
        {QStringLiteral("Flite"), QStringLiteral("flite:"), {QStringLiteral("libflite1")}},
    };
    return engines;
}

std::optional<VoiceEngine> voiceEngineOf(const QString& voiceId) {
    for (const VoiceEngine& engine : voiceEngines()) {
        // The prefix includes the colon: "flite:cmu_us_slt" is a Flite voice, while an id such as
        // "flite2:x" would not match.
        if (voiceId.startsWith(engine.idPrefix)) {
            return engine;
        }
    }
    return std::nullopt;
}

QString packageInstallCommand(const QStringList& packages) {
    QStringList distinct;
    for (const QString& package : packages) {
        // Keeps the first mention: libflite1, espeak-ng-data, libflite1 gives "sudo apt install
        // libflite1 espeak-ng-data".
        if (!distinct.contains(package)) {
            distinct.append(package);
        }
    }
    return QStringLiteral("sudo apt install ") + distinct.join(QLatin1Char(' '));
}

std::optional<VoiceEngine> unusableVoiceEngine(const std::optional<QString>& savedVoiceId,
                                               const std::vector<SystemVoice>& installed,
                                               const std::vector<SystemVoice>& damaged) {
    if (!savedVoiceId) {
        return std::nullopt;
    }
    const std::optional<VoiceEngine> engine = voiceEngineOf(*savedVoiceId);
    if (!engine) {
        return std::nullopt;
    }
    const auto has = [](const std::vector<SystemVoice>& voices, const auto& matches) {
        return std::any_of(voices.begin(), voices.end(), matches);
    };
    // Tested before the damaged list, so a voice that stands in both counts as usable.
    if (has(installed, [&savedVoiceId](const SystemVoice& voice) { return voice.id() == *savedVoiceId; })) {
        return std::nullopt;
    }
    if (has(damaged, [&savedVoiceId](const SystemVoice& voice) { return voice.id() == *savedVoiceId; })) {
        return engine;
    }
    // With "flite:cmu_us_slt" saved and nothing but espeak-ng voices installed, the result is
    // Flite; a single other "flite:" voice in the list turns it into none.
    const bool engineListsVoices =
        has(installed, [&engine](const SystemVoice& voice) { return voice.id().startsWith(engine->idPrefix); });
    return engineListsVoices ? std::nullopt : engine;
}

std::optional<VoiceEngine> damagedVoiceEngine(TutorVoiceGender gender, const std::vector<SystemVoice>& damaged) {
    for (const SystemVoice& voice : damaged) {
        if (voice.gender() == gender) {
            // A damaged voice of an unknown engine does not end the search; the next one of the
            // gender is tried.
            if (std::optional<VoiceEngine> engine = voiceEngineOf(voice.id())) {
                return engine;
            }
        }
    }
    return std::nullopt;
}

std::vector<SystemVoice> damagedVoicesToName(const VoiceEngine& engine, TutorVoiceGender gender,
                                             const std::optional<QString>& savedVoiceId,
                                             const std::vector<SystemVoice>& installed,
                                             const std::vector<SystemVoice>& damaged) {
    const auto ofEngine = [&engine](const SystemVoice& voice) { return voice.id().startsWith(engine.idPrefix); };
    if (std::none_of(installed.begin(), installed.end(), ofEngine)) {
        return {};
    }
    std::vector<SystemVoice> named;
    for (const SystemVoice& voice : damaged) {
        // The saved voice is named even when its gender differs from the step's, but it must still
        // belong to this engine.
        if (ofEngine(voice) && (voice.gender() == gender || (savedVoiceId && voice.id() == *savedVoiceId))) {
            named.push_back(voice);
        }
    }
    return named;
}

}  // namespace quorbel
