#pragma once

#include "host/platform/speech_engine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quorbel {

// Speech on its way from the thread that renders it to the thread that hands it to the sink, which
// may wait there for the sound output to make room: the renderer never waits for the sound output,
// so a library that renders inside a lock holds that lock no longer than it takes to render.
//
// Speech is rendered in pieces (sentences), one after the other. A piece's samples are handed on as
// soon as the offsets of its words are known (the renderer may learn them before the first sample
// or only at the piece's end); a word is handed with the samples it begins in. The renderer takes
// up the next piece only once the samples of those before it have been taken, so that no more than
// about a piece waits here, whatever the length of the text.
//
// The renderer's calls wait for nothing but the queue's own lock, held for a copy, except
// waitUntilTaken(), which is made between pieces; none throws but for memory (append(),
// setWordStarts()). Each side is one thread; finish() is the renderer's last touch of the queue, and
// the taker ends its utterance only after waitUntilFinished(), so that nothing of the utterance is
// left running when its end is reported.
class RenderedSpeechQueue {
public:
    using Outcome = SpeechEngine::Outcome;

    // Samples taken at once, and the offsets (from the utterance's start) of the words that begin in
    // them, in order.
    struct Taken {
        std::int64_t offset = 0;
        std::vector<std::int16_t> samples;
        std::vector<std::int64_t> wordOffsets;
    };

    // The renderer's side.
    // A piece begins with the next sample appended. A word of the piece before that begins at or
    // after the piece's end begins in no sample: it is dropped.
    void beginPiece();
    // Where the words of the current piece begin, in samples from the piece's start, ascending.
    void setWordStarts(std::span<const std::int64_t> starts);
    void append(std::span<const std::int16_t> samples);
    // Between pieces: the current piece's samples are handed on now, whether or not its words were
    // given (without them, it has none), and this waits until they have been taken; false when the
    // taker abandoned the utterance meanwhile (or before).
    bool waitUntilTaken();
    // Whether the taker abandoned the utterance: the renderer stops at its next chance.
    bool isAbandoned() const { return abandoned_; }
    // The rendering is over, with this outcome; the last call of the renderer.
    void finish(Outcome outcome);

    // The taker's side.
    // Waits for samples whose words are known and takes them all; none once the renderer has
    // finished and nothing is left to take, or once the utterance is abandoned.
    std::optional<Taken> take();
    // The taker hands nothing more: the renderer stops.
    void abandon();
    // Waits until the renderer has finished, and gives its outcome.
    Outcome waitUntilFinished();

private:
    // Whether samples whose words are known are waiting.
    bool hasReady() const;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Samples appended and not taken; the first of them is sample `taken_` of the utterance.
    std::vector<std::int16_t> samples_;
    std::int64_t taken_ = 0;
    // Samples appended in all (the utterance's offset of the next one), and where the current piece
    // began.
    std::int64_t appended_ = 0;
    std::int64_t pieceStart_ = 0;
    bool pieceWordsKnown_ = true;
    // Offsets of words not handed yet, ascending.
    std::vector<std::int64_t> words_;
    std::optional<Outcome> outcome_;
    std::atomic<bool> abandoned_{false};
};

}  // namespace quorbel
