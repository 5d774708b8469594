/*
 * Passes samples and word offsets from a rendering thread to a taking thread under one mutex and
 * one condition variable. Positions are absolute sample counts within the utterance: taken_ marks
 * where the buffer starts, appended_ where it ends, and pieceStart_ how far it may be handed out
 * while the current piece's words are unknown.
 */
#include "host/platform/rendered_speech_queue.h"

#include <algorithm>

namespace quorbel {

void RenderedSpeechQueue::beginPiece() {
    std::lock_guard lock(lock_);
    // After 1000 samples, words at 0, 400 and 1000 lose the last one, which would otherwise be
    // handed out with the next piece's first sample.
    words_.erase(std::lower_bound(words_.begin(), words_.end(), appended_), words_.end());
    pieceStart_ = appended_;
    pieceWordsKnown_ = false;
}

void RenderedSpeechQueue::setWordStarts(std::span<const std::int64_t> starts) {
    std::lock_guard lock(lock_);
    words_.reserve(words_.size() + starts.size());
    for (const std::int64_t start : starts) {
        words_.push_back(pieceStart_ + start);
    }
    pieceWordsKnown_ = true;
    changed_.notify_all();
}

void RenderedSpeechQueue::append(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    std::lock_guard lock(lock_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    appended_ += static_cast<std::int64_t>(samples.size());
    // Until the words are known, appending does not move the ready end, so waking the taker would
    // be pointless.
    if (pieceWordsKnown_) {
        changed_.notify_all();
    }
}

bool RenderedSpeechQueue::waitUntilTaken() {
    std::unique_lock lock(lock_);
    pieceWordsKnown_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return abandoned_ || taken_ == appended_; });
    return !abandoned_;
}

void RenderedSpeechQueue::finish(Outcome outcome) {
    std::lock_guard lock(lock_);
    outcome_ = outcome;
    changed_.notify_all();
}

// Reads guarded fields, so the caller must hold lock_.
bool RenderedSpeechQueue::hasReady() const {
    return (pieceWordsKnown_ ? appended_ : pieceStart_) > taken_;
}

std::optional<RenderedSpeechQueue::Taken> RenderedSpeechQueue::take() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return hasReady() || outcome_ || abandoned_; });
    if (abandoned_ || !hasReady()) {
        return std::nullopt;
    }
    // With taken_ 1000, pieceStart_ 1500, appended_ 2000 and words unknown, 500 samples go out and
    // 500 stay.
    const std::int64_t ready = pieceWordsKnown_ ? appended_ : pieceStart_;
    Taken taken;
    taken.offset = taken_;
    const auto count = static_cast<std::size_t>(ready - taken_);
    if (count == samples_.size()) {
        taken.samples.swap(samples_);
    } else {
        const auto end = samples_.begin() + static_cast<std::ptrdiff_t>(count);
        taken.samples.assign(samples_.begin(), end);
        samples_.erase(samples_.begin(), end);
    }
    const auto wordsEnd = std::lower_bound(words_.begin(), words_.end(), ready);
    taken.wordOffsets.assign(words_.begin(), wordsEnd);
    words_.erase(words_.begin(), wordsEnd);
    taken_ = ready;
    // The renderer may be waiting to take up its next piece.
    changed_.notify_all();
    return taken;
}

void RenderedSpeechQueue::abandon() {
    std::lock_guard lock(lock_);
    // Though the flag is atomic, it is set under the lock so that a waiter cannot miss the wake-up
    // between its check and its sleep.
    abandoned_ = true;
    changed_.notify_all();
}

RenderedSpeechQueue::Outcome RenderedSpeechQueue::waitUntilFinished() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
}

}  // namespace quorbel
