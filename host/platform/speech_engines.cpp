/*
 * Makes several speech engines answer as one by passing each call on. Questions about a voice id
 * go through engineFor() to a single engine, while starting, availability and the voice lists go
 * over the set in its order. The class keeps no state besides the engines, so threads, queues and
 * tickets remain theirs.
 */
#include "host/platform/speech_engines.h"

#include <QStringList>

#include <algorithm>
#include <cassert>

namespace quorbel {

// engineFor() falls back on front(), so the set must hold at least one engine.
SpeechEngines::SpeechEngines(std::vector<std::shared_ptr<SpeechEngine>> engines) : engines_(std::move(engines)) {
    assert(!engines_.empty());
}

// If two engines own the same form of id, the earlier one gets it.
SpeechEngine& SpeechEngines::engineFor(const QString& voiceId) const {
    const auto owner = std::find_if(engines_.begin(), engines_.end(),
                                    [&voiceId](const auto& engine) { return engine->ownsVoiceId(voiceId); });
    return owner != engines_.end() ? **owner : *engines_.front();
}

bool SpeechEngines::ownsVoiceId(const QString& voiceId) const {
    return std::any_of(engines_.begin(), engines_.end(),
                       [&voiceId](const auto& engine) { return engine->ownsVoiceId(voiceId); });
}

void SpeechEngines::startInBackground() {
    for (const auto& engine : engines_) {
        engine->startInBackground();
    }
}

bool SpeechEngines::isAvailable() {
    // Stops at the first usable engine; the later ones are not asked, and so not started, by this
    // call.
    return std::any_of(engines_.begin(), engines_.end(), [](const auto& engine) { return engine->isAvailable(); });
}

QString SpeechEngines::unavailableReason() {
    if (isAvailable()) {
        return {};
    }
    QStringList reasons;
    for (const auto& engine : engines_) {
        reasons.append(engine->unavailableReason());
    }
    return reasons.join(QLatin1Char('\n'));
}

std::optional<int> SpeechEngines::voiceSampleRate(const QString& voiceId) {
    SpeechEngine& engine = engineFor(voiceId);
    // Asks for ownership again, because engineFor() also returns the first engine for an id nobody
    // owns.
    return engine.ownsVoiceId(voiceId) ? engine.voiceSampleRate(voiceId) : std::nullopt;
}

std::shared_ptr<SpeechEngine::Ticket> SpeechEngines::render(QString text, QString voiceId, BlockSink onBlock,
                                                            EndSink onEnd) {
    // engineFor() reads voiceId before it is moved: the object of a call is evaluated before its
    // arguments.
    return engineFor(voiceId).render(std::move(text), std::move(voiceId), std::move(onBlock), std::move(onEnd));
}

namespace {

// What each engine answers, in the engines' order.
std::vector<PlatformVoice> eachEngines(const std::vector<std::shared_ptr<SpeechEngine>>& engines,
                                       std::vector<PlatformVoice> (SpeechEngine::*read)()) {
    std::vector<PlatformVoice> voices;
    for (const auto& engine : engines) {
        // The call through the member pointer is still virtual, so each engine's own override
        // runs.
        auto own = ((*engine).*read)();
        voices.insert(voices.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return voices;
}

}  // namespace

std::vector<PlatformVoice> SpeechEngines::installedVoices() {
    return eachEngines(engines_, &SpeechEngine::installedVoices);
}

std::vector<PlatformVoice> SpeechEngines::damagedVoices() {
    return eachEngines(engines_, &SpeechEngine::damagedVoices);
}

}  // namespace quorbel
