#pragma once

#include "host/platform/speech_synthesizer.h"
#include "host/platform/system_voices.h"

#include <QDebug>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace quorbel {

// A speech engine: renders text in one of its voices into 16-bit mono audio. Renderings run one at
// a time, in the order asked, on a thread of the engine's own (rendering to memory is synchronous
// and would otherwise hold up the caller). Every voice id of an engine begins with the engine's own
// prefix ("espeak-ng:", "flite:"), so that the platform's engines together (SpeechEngines) can tell
// whose an id is.
//
// An engine loads its library when it is first needed, or ahead of that on its own thread
// (startInBackground()). One that cannot start is unavailable, says why and how to repair it, and
// has no voices.
class SpeechEngine : public SpeechVoices, public SystemVoiceSource {
public:
    // A block of rendered speech: 16-bit mono samples, and the offsets (in samples from the start
    // of the rendering) of the words that begin in it.
    struct Block {
        std::span<const std::int16_t> samples;
        std::span<const std::int64_t> wordOffsets;
    };
    enum class Outcome { completed, cancelled, failed };
    // Called on the engine's thread: each block in order, then the outcome once.
    using BlockSink = std::function<void(const Block& block)>;
    using EndSink = std::function<void(Outcome outcome)>;

    // Cancels a rendering: one not started yet never starts; a running one stops at its next block.
    class Ticket {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_{false};
    };

    // Whether the id has this engine's form, whether or not a voice of it is installed.
    virtual bool ownsVoiceId(const QString& voiceId) const = 0;
    // Starts the engine on its thread and returns at once, so that the loop's first question (a
    // voice looked up) finds it started instead of starting it there.
    virtual void startInBackground() = 0;
    // Whether the engine and its data are usable. Starts the engine on the first call.
    virtual bool isAvailable() = 0;
    // Why the engine is unavailable and how to repair it; empty when it is available.
    virtual QString unavailableReason() = 0;
    // The sample rate of the voice's renderings; none when no installed voice has the id. Does not
    // wait for a rendering in progress.
    virtual std::optional<int> voiceSampleRate(const QString& voiceId) = 0;
    bool hasVoice(const QString& voiceId) override { return voiceSampleRate(voiceId).has_value(); }
    // Queues a rendering of `text` in the voice. One in a voice that is not installed, or without
    // the engine, ends as failed, on the engine's thread like every end.
    virtual std::shared_ptr<Ticket> render(QString text, QString voiceId, BlockSink onBlock, EndSink onEnd) = 0;
    // installedVoices(): the voices that the voice catalogue offers, read again now. They are a
    // choice among those hasVoice() knows: a voice id saved from an earlier choice still speaks.

protected:
    // A queued rendering on the engine's thread: `render` unless the rendering was cancelled or the
    // engine is stopping, then its end. Nothing leaves as an exception for the engine's queue: a
    // rendering that throws ends as failed, and an end sink that throws is said on the console.
    template <typename Render>
    static void renderAndEnd(const Ticket& ticket, bool stopping, Render&& render, const EndSink& onEnd) {
        Outcome outcome = Outcome::cancelled;
        if (!ticket.isCancelled() && !stopping) {
            try {
                outcome = render();
            } catch (...) {
                outcome = Outcome::failed;
            }
        }
        try {
            onEnd(outcome);
        } catch (...) {
            qWarning("A speech rendering's end could not be reported.");
        }
    }
};

}  // namespace quorbel
