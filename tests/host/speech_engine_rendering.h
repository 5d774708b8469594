#pragma once

// Renderings of a speech engine as tests make them: one to its end (renderWith), and one whose sink
// waits, as one does while the sound output has no room for more (HeldUtterance).

#include "host/platform/speech_engine.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quorbel::test {

struct Rendered {
    std::size_t samples = 0;
    SpeechEngine::Outcome outcome = SpeechEngine::Outcome::cancelled;
};

// Renders a text to its end; a sink that throws throws at every block it is handed. Cancelled when
// no end comes within a minute (a hang).
inline Rendered renderWith(SpeechEngine& engine, const QString& voiceId, bool sinkThrows = false,
                           const QString& text = QStringLiteral("Hello there.")) {
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<Rendered> result;
        std::size_t samples = 0;
    };
    auto shared = std::make_shared<Shared>();
    engine.render(
        text, voiceId,
        [shared, sinkThrows](const SpeechEngine::Block& block) {
            std::lock_guard lock(shared->lock);
            shared->samples += block.samples.size();
            if (sinkThrows) {
                throw std::runtime_error("the sink cannot take the block");
            }
        },
        [shared](SpeechEngine::Outcome outcome) {
            std::lock_guard lock(shared->lock);
            shared->result = Rendered{shared->samples, outcome};
            shared->ended.notify_all();
        });
    std::unique_lock lock(shared->lock);
    shared->ended.wait_for(lock, std::chrono::seconds(60), [&] { return shared->result.has_value(); });
    return shared->result.value_or(Rendered{});
}

class HeldUtterance {
public:
    // Real waits are for events, with a bound only against a hang.
    static constexpr std::chrono::seconds hangGuard{60};

    HeldUtterance(SpeechEngine& engine, const QString& voiceId) {
        engine.render(
            QStringLiteral("The weather is lovely today, so let us take a long walk in the park. After that we "
                           "could have lunch by the river."),
            voiceId,
            [state = state_](const SpeechEngine::Block&) {
                std::unique_lock lock(state->lock);
                state->waiting = true;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            },
            [state = state_](SpeechEngine::Outcome outcome) {
                std::lock_guard lock(state->lock);
                state->outcome = outcome;
                state->changed.notify_all();
            });
    }
    ~HeldUtterance() { release(); }
    HeldUtterance(const HeldUtterance&) = delete;
    HeldUtterance& operator=(const HeldUtterance&) = delete;

    // Whether the sink came to wait.
    bool waitUntilHeld() {
        std::unique_lock lock(state_->lock);
        return state_->changed.wait_for(lock, hangGuard, [&] { return state_->waiting; });
    }
    void release() {
        std::lock_guard lock(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }
    // Whether the utterance ended once released.
    bool waitUntilEnded() {
        release();
        std::unique_lock lock(state_->lock);
        return state_->changed.wait_for(lock, hangGuard, [&] { return state_->outcome.has_value(); });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool waiting = false;
        bool released = false;
        std::optional<SpeechEngine::Outcome> outcome;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorbel::test
