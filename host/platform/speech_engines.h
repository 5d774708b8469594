#pragma once

#include "host/platform/speech_engine.h"

#include <memory>
#include <vector>

namespace quorbel {

// The platform's speech engines as one: a voice id goes to the engine whose form it has, and the
// installed voices are every engine's, in the engines' order. An id that no engine owns goes to the
// first engine, which knows no voice of it (its renderings end as failed, on its own thread).
//
// The engines belong to whoever holds this set (the platform, and what it hands them to); they stop
// when the last holder lets them go.
class SpeechEngines final : public SpeechEngine {
public:
    explicit SpeechEngines(std::vector<std::shared_ptr<SpeechEngine>> engines);

    const std::vector<std::shared_ptr<SpeechEngine>>& engines() const { return engines_; }

    bool ownsVoiceId(const QString& voiceId) const override;
    void startInBackground() override;
    // Whether any engine is usable.
    bool isAvailable() override;
    // Each unusable engine's reason, one a line, when none is usable.
    QString unavailableReason() override;
    std::optional<int> voiceSampleRate(const QString& voiceId) override;
    std::shared_ptr<Ticket> render(QString text, QString voiceId, BlockSink onBlock, EndSink onEnd) override;
    std::vector<PlatformVoice> installedVoices() override;
    std::vector<PlatformVoice> damagedVoices() override;

private:
    SpeechEngine& engineFor(const QString& voiceId) const;

    std::vector<std::shared_ptr<SpeechEngine>> engines_;
};

}  // namespace quorbel
