#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/pcm_output.h"
#include "host/platform/speech_engine.h"
#include "host/platform/speech_synthesizer.h"
#include "host/platform/voice_loudness.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorbel {

// A speech synthesizer on a speech engine (one engine, or the platform's engines together): each
// utterance is rendered into memory on the engine's thread and played through the sound output
// while the rest is still rendering. The utterance starts when its first frame (leading silence
// included) has been played, reaches its first word when playback passes that word's first
// sample, and finishes when playback has drained. Without an output device the utterance fails at
// once ("output unavailable"); a device that stops taking audio for stallLimit fails it too, so
// nothing waits for ever. An utterance whose voice is not installed fails as "voice unavailable".
//
// Rendering runs ahead of playback by at most renderAhead of audio: the engine's thread waits
// while that much is rendered and not yet handed to the output, and the output is handed more only
// while it holds less than that unplayed. A text of any length thus holds at most about twice
// renderAhead of audio in memory (at 22 050 Hz, 10 s are 441 KB).
//
// Every voice is brought to one loudness on its way out, played or written (voice_loudness.h): each
// rendered block is scaled by the voice's gain (by default the fixed table) before anything else
// sees it.
//
// Used on the loop's thread; it looks at the playback every pollInterval while it speaks.
class EngineSpeechSynthesizer final : public SpeechSynthesizing,
                                      public std::enable_shared_from_this<EngineSpeechSynthesizer> {
public:
    static constexpr Milliseconds pollInterval{10};
    static constexpr Milliseconds stallLimit{2000};
    static constexpr Milliseconds defaultRenderAhead{10'000};

    static std::shared_ptr<EngineSpeechSynthesizer> create(std::shared_ptr<SpeechEngine> engine,
                                                           std::shared_ptr<PcmOutput> output,
                                                           Milliseconds renderAhead = defaultRenderAhead,
                                                           VoiceGains gains = voiceLoudnessGainDb);
    ~EngineSpeechSynthesizer() override;

    void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate) override { delegate_ = std::move(delegate); }
    bool isSpeaking() const override { return current_.has_value() || !waiting_.empty(); }
    void speak(SpeechUtterancePtr utterance) override;
    bool stopSpeaking() override;
    void write(SpeechUtterancePtr utterance, SpeechAudioBufferCallback callback) override;

private:
    // What the engine's thread has rendered and the loop has not taken yet.
    struct Rendered {
        std::mutex lock;
        // The engine's thread waits on it while the window is full.
        std::condition_variable roomMade;
        std::vector<std::int16_t> samples;
        std::vector<std::int64_t> wordOffsets;
        std::optional<SpeechEngine::Outcome> outcome;
        bool wakePosted = false;
        // Nobody takes the rendering any more: the engine's thread stops waiting.
        bool abandoned = false;
    };
    struct Current {
        SpeechUtterancePtr utterance;
        std::shared_ptr<SpeechEngine::Ticket> ticket;
        std::shared_ptr<Rendered> rendered;
        std::unique_ptr<PcmPlayback> playback;
        int sampleRate = 0;
        std::int64_t leadingFrames = 0;
        std::int64_t appendedFrames = 0;
        std::optional<std::int64_t> firstWordFrame;
        bool renderEnded = false;
        bool started = false;
        bool wordReported = false;
        std::int64_t lastPlayed = 0;
        std::int64_t lastProgressMs = 0;
    };
    enum class Ending { finished, cancelled, outputUnavailable, outputFailed, voiceUnavailable };

    EngineSpeechSynthesizer(std::shared_ptr<SpeechEngine> engine, std::shared_ptr<PcmOutput> output,
                            Milliseconds renderAhead, VoiceGains gains);

    // The engine's rendering of the utterance, its blocks at the voice's loudness.
    std::shared_ptr<SpeechEngine::Ticket> render(const SpeechUtterance& utterance, SpeechEngine::BlockSink onBlock,
                                                 SpeechEngine::EndSink onEnd);

    // Stops the rendering and the playback of an utterance that is left.
    static void abandon(Current& current);
    void begin(SpeechUtterancePtr utterance);
    void tick();
    // Ends the current utterance, reports it, and begins the next one waiting.
    void end(Ending ending);
    void report(const SpeechUtterancePtr& utterance, Ending ending);

    std::shared_ptr<SpeechEngine> engine_;
    std::shared_ptr<PcmOutput> output_;
    const Milliseconds renderAhead_;
    const VoiceGains gains_;
    std::weak_ptr<SpeechSynthesizerDelegate> delegate_;
    std::optional<Current> current_;
    std::deque<SpeechUtterancePtr> waiting_;
    std::optional<TimerHandle> poll_;
};

}  // namespace quorbel
