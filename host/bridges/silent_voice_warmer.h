#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/speech_synthesizer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorbel {

// Prepares a voice before it is first needed.
class SpeechVoiceWarming {
public:
    virtual ~SpeechVoiceWarming() = default;
    // Starts warming and returns at once; `completion` runs on the loop's thread when the warm-up
    // has ended, and never for one that does not end.
    virtual void warm(const QString& voiceId, std::function<void()> completion) = 0;
};

// Warms a voice by rendering a short text with it into memory, so that nothing is heard: the
// voice's data are loaded and its first real utterance starts without that delay. Each warm-up
// has a renderer of its own, kept here until the end of its rendering or for 20 seconds, whichever
// comes first; warming one voice twice is allowed.
class SilentVoiceWarmer final : public SpeechVoiceWarming, public std::enable_shared_from_this<SilentVoiceWarmer> {
public:
    static constexpr Milliseconds rendererLifetime{20'000};
    static const QString warmUpText;

    static std::shared_ptr<SilentVoiceWarmer> create(SpeechSynthesizerFactory makeRenderer);

    void warm(const QString& voiceId, std::function<void()> completion) override;

    // Warm-ups whose renderer is still kept.
    std::size_t activeCount() const;

private:
    explicit SilentVoiceWarmer(SpeechSynthesizerFactory makeRenderer) : makeRenderer_(std::move(makeRenderer)) {}
    void release(std::uint64_t key);

    SpeechSynthesizerFactory makeRenderer_;
    // The renderers' buffers may arrive on their rendering thread.
    mutable std::mutex lock_;
    std::map<std::uint64_t, std::shared_ptr<SpeechSynthesizing>> renderers_;
    std::uint64_t nextKey_ = 0;
};

}  // namespace quorbel
