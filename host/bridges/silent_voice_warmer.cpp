/*
 * Renders a short text for each warm-up and discards the audio, keeping the renderer in a map
 * under its own key. Either the empty closing buffer or a timer calls release, which ignores a key
 * already gone, so their order does not matter.
 */
#include "host/bridges/silent_voice_warmer.h"

#include "host/platform/loop_post.h"

#include <atomic>

namespace quorbel {

const QString SilentVoiceWarmer::warmUpText = QStringLiteral("Hello.");

std::shared_ptr<SilentVoiceWarmer> SilentVoiceWarmer::create(SpeechSynthesizerFactory makeRenderer) {
    // Plain new, because make_shared cannot reach the private constructor.
    return std::shared_ptr<SilentVoiceWarmer>(new SilentVoiceWarmer(std::move(makeRenderer)));
}

void SilentVoiceWarmer::warm(const QString& voiceId, std::function<void()> completion) {
    std::shared_ptr<SpeechSynthesizing> renderer = makeRenderer_();
    std::uint64_t key = 0;
    {
        std::lock_guard guard(lock_);
        key = nextKey_++;
        // Stored before write is called, so that an ending reported at once finds its entry.
        renderers_[key] = renderer;
    }
    auto utterance = std::make_shared<SpeechUtterance>();
    utterance->text = warmUpText;
    utterance->voiceId = voiceId;
    std::weak_ptr<SilentVoiceWarmer> weak = weak_from_this();
    // Limits the completion to one run if several empty buffers arrive. The timer leaves the flag
    // alone: it gives up the renderer without running the completion.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    renderer->write(utterance, [weak, key, completed, completion = std::move(completion)](const SpeechAudioBuffer& buffer) {
        // Only the empty buffer that ends the rendering matters; the audio is dropped.
        if (!buffer.samples.empty() || completed->exchange(true)) {
            return;
        }
        if (auto self = weak.lock()) {
            self->release(key);
        }
        postToLoop(completion);
    });
    Scheduler::current().startTimer(rendererLifetime, [weak, key] {
        if (auto self = weak.lock()) {
            self->release(key);
        }
    });
}

std::size_t SilentVoiceWarmer::activeCount() const {
    std::lock_guard guard(lock_);
    return renderers_.size();
}

void SilentVoiceWarmer::release(std::uint64_t key) {
    std::shared_ptr<SpeechSynthesizing> renderer;
    {
        std::lock_guard guard(lock_);
        auto found = renderers_.find(key);
        if (found == renderers_.end()) {
            return;
        }
        renderer = std::move(found->second);
        renderers_.erase(found);
    }
    // The renderer goes here, outside the lock.
}

}  // namespace quorbel
