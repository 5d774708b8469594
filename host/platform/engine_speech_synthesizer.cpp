/*
 * Speaks queued utterances one at a time, with rendering and playback running side by side. The
 * engine's callbacks fill a shared Rendered buffer under its lock and wake the loop; tick(), run
 * by those wakes and by a periodic poll, moves the samples to the playback and reports start,
 * first word and end to the delegate. Two windows of renderAhead_ bound the audio held: one makes
 * the renderer wait, the other holds back what the output is given. end() closes an utterance that
 * ran its course or failed and begins the next, while stopSpeaking() drops the current one and the
 * queue together. write() renders to a callback and touches none of this state.
 */
#include "host/platform/engine_speech_synthesizer.h"

#include "host/platform/loop_post.h"

namespace quorbel {

std::shared_ptr<EngineSpeechSynthesizer> EngineSpeechSynthesizer::create(std::shared_ptr<SpeechEngine> engine,
                                                                         std::shared_ptr<PcmOutput> output,
                                                                         Milliseconds renderAhead,
                                                                         VoiceGains gains) {
    // The callbacks below take weak_from_this(), which works only while a shared_ptr owns the
    // object.
    return std::shared_ptr<EngineSpeechSynthesizer>(
        new EngineSpeechSynthesizer(std::move(engine), std::move(output), renderAhead, std::move(gains)));
}

EngineSpeechSynthesizer::EngineSpeechSynthesizer(std::shared_ptr<SpeechEngine> engine,
                                                 std::shared_ptr<PcmOutput> output, Milliseconds renderAhead,
                                                 VoiceGains gains)
    : engine_(std::move(engine)), output_(std::move(output)), renderAhead_(renderAhead), gains_(std::move(gains)) {}

// Both speaking and writing render through here, so a voice's gain applies to either in the same
// way.
std::shared_ptr<SpeechEngine::Ticket> EngineSpeechSynthesizer::render(const SpeechUtterance& utterance,
                                                                      SpeechEngine::BlockSink onBlock,
                                                                      SpeechEngine::EndSink onEnd) {
    return engine_->render(utterance.text, utterance.voiceId,
                           levelledBlocks(gains_(utterance.voiceId), std::move(onBlock)), std::move(onEnd));
}

// Nothing is reported from here, but a renderer waiting for room must still be let go.
EngineSpeechSynthesizer::~EngineSpeechSynthesizer() {
    if (current_) {
        abandon(*current_);
    }
    if (poll_) {
        poll_->cancel();
    }
}

// Lets go of rendering and playback without a report. Each part is checked because an utterance
// that failed to begin has none of them.
void EngineSpeechSynthesizer::abandon(Current& current) {
    if (current.ticket) {
        current.ticket->cancel();
    }
    if (current.rendered) {
        {
            // The flag changes under the lock so that a renderer between testing its condition and
            // falling asleep cannot miss the notification.
            std::lock_guard lock(current.rendered->lock);
            current.rendered->abandoned = true;
        }
        current.rendered->roomMade.notify_all();
    }
    if (current.playback) {
        current.playback->stop();
    }
}

void EngineSpeechSynthesizer::speak(SpeechUtterancePtr utterance) {
    // The queue is checked as well because end() reports with current_ already empty: a speak()
    // made from that report must line up behind those waiting.
    if (current_ || !waiting_.empty()) {
        waiting_.push_back(std::move(utterance));
        return;
    }
    begin(std::move(utterance));
}

bool EngineSpeechSynthesizer::stopSpeaking() {
    std::vector<SpeechUtterancePtr> dropped;
    if (current_) {
        abandon(*current_);
        dropped.push_back(current_->utterance);
        current_.reset();
    }
    // The current utterance comes first and the waiting ones follow in their order, so the
    // cancellations are reported in the order of the speak() calls.
    dropped.insert(dropped.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
    if (poll_) {
        poll_->cancel();
        poll_.reset();
    }
    if (!dropped.empty()) {
        // Reports come after the call that caused them, as the bridge expects of any synthesizer.
        Scheduler::current().scheduleMicrotask([weak = weak_from_this(), dropped = std::move(dropped)] {
            if (auto self = weak.lock()) {
                for (const auto& utterance : dropped) {
                    self->report(utterance, Ending::cancelled);
                }
            }
        });
    }
    return true;
}

void EngineSpeechSynthesizer::write(SpeechUtterancePtr utterance, SpeechAudioBufferCallback callback) {
    // Without a voice the engine ends the rendering as failed, on its thread like every end.
    const int sampleRate = engine_->voiceSampleRate(utterance->voiceId).value_or(0);
    // Both sinks need the one callback, so they share its ownership.
    auto shared = std::make_shared<SpeechAudioBufferCallback>(std::move(callback));
    render(
        *utterance,
        [shared, sampleRate](const SpeechEngine::Block& block) {
            // A buffer without samples is the end marker, so an empty block must not be passed on
            // as one.
            if (!block.samples.empty()) {
                (*shared)(SpeechAudioBuffer{block.samples, sampleRate});
            }
        },
        [shared, sampleRate](SpeechEngine::Outcome) {
            // Every rendering ends with the end marker, whatever its outcome.
            (*shared)(SpeechAudioBuffer{{}, sampleRate});
        });
}

void EngineSpeechSynthesizer::begin(SpeechUtterancePtr utterance) {
    const auto sampleRate = engine_->voiceSampleRate(utterance->voiceId);
    std::unique_ptr<PcmPlayback> playback = sampleRate ? output_->open(*sampleRate, utterance->volume) : nullptr;
    if (!playback) {
        // The failed utterance still takes the current place until its report: later speak() calls
        // queue behind it, tick() skips it for want of a playback, and stopSpeaking() can still
        // cancel it.
        Current failed;
        failed.utterance = std::move(utterance);
        current_ = std::move(failed);
        // After this call, as every report.
        Scheduler::current().scheduleMicrotask([weak = weak_from_this(), hasVoice = sampleRate.has_value(),
                                                utterance = current_->utterance] {
            auto self = weak.lock();
            // If stopSpeaking() came first, the utterance is no longer current and its
            // cancellation is the only report.
            if (self && self->current_ && self->current_->utterance == utterance) {
                self->end(hasVoice ? Ending::outputUnavailable : Ending::voiceUnavailable);
            }
        });
        return;
    }
    Current current;
    current.utterance = utterance;
    current.sampleRate = *sampleRate;
    // The delay becomes frames of silence: 500 ms at 22050 Hz gives 500 * 22050 / 1000 = 11025
    // frames.
    current.leadingFrames = utterance->preUtteranceDelay.count() * *sampleRate / 1000;
    if (current.leadingFrames > 0) {
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(current.leadingFrames), 0);
        playback->append(silence);
        // The silence counts as appended because playedFrames() is compared with this total.
        current.appendedFrames = current.leadingFrames;
    }
    current.playback = std::move(playback);
    current.rendered = std::make_shared<Rendered>();
    current.lastProgressMs = Scheduler::current().nowMs();
    // The engine's callbacks hold the buffer themselves, so it stays valid for them after current_
    // has moved on.
    auto rendered = current.rendered;
    std::weak_ptr<EngineSpeechSynthesizer> weak = weak_from_this();
    const auto wake = [weak, rendered]() {
        // Called with rendered->lock held; one wake at a time is enough, the loop takes it all.
        if (rendered->wakePosted) {
            return;
        }
        rendered->wakePosted = true;
        postToLoop([weak, rendered] {
            auto self = weak.lock();
            // A wake left over from an earlier utterance finds a different buffer here and does
            // nothing.
            if (self && self->current_ && self->current_->rendered == rendered) {
                self->tick();
            }
        });
    };
    // With 200 ms at 16000 Hz the window is 3200 samples. The size is tested before a block is
    // added, so with 3199 waiting the next block still goes in whole.
    const auto window = static_cast<std::size_t>(renderAhead_.count() * *sampleRate / 1000);
    current.ticket = render(
        *utterance,
        [rendered, wake, window](const SpeechEngine::Block& block) {
            std::unique_lock lock(rendered->lock);
            // Rendering waits while a window of audio is waiting for the output.
            rendered->roomMade.wait(lock, [&] { return rendered->abandoned || rendered->samples.size() < window; });
            if (rendered->abandoned) {
                return;
            }
            rendered->samples.insert(rendered->samples.end(), block.samples.begin(), block.samples.end());
            rendered->wordOffsets.insert(rendered->wordOffsets.end(), block.wordOffsets.begin(),
                                         block.wordOffsets.end());
            wake();
        },
        [rendered, wake](SpeechEngine::Outcome outcome) {
            std::lock_guard lock(rendered->lock);
            rendered->outcome = outcome;
            wake();
        });
    current_ = std::move(current);
    // The poll notices played frames, draining and stalls, for which no wake comes. It keeps
    // running from one queued utterance to the next.
    if (!poll_) {
        poll_ = Scheduler::current().startPeriodicTimer(pollInterval, [weak] {
            if (auto self = weak.lock()) {
                self->tick();
            }
        });
    }
}

void EngineSpeechSynthesizer::tick() {
    if (!current_ || !current_->playback) {
        return;
    }
    Current& current = *current_;
    std::vector<std::int16_t> samples;
    std::vector<std::int64_t> words;
    std::optional<SpeechEngine::Outcome> outcome;
    // The output is handed more only while it holds less than the window unplayed.
    const std::int64_t window = renderAhead_.count() * current.sampleRate / 1000;
    const std::int64_t playedBefore = current.playback->playedFrames();
    // With a window of 3200, 5000 frames appended and 2000 played leave 3000 unplayed, so there is
    // room. Everything rendered is then taken at once, which may overshoot the window.
    const bool outputHasRoom = current.appendedFrames - playedBefore < window;
    {
        std::lock_guard lock(current.rendered->lock);
        if (outputHasRoom) {
            samples.swap(current.rendered->samples);
            words.swap(current.rendered->wordOffsets);
        }
        // The outcome counts once everything rendered before it has been handed over.
        if (current.rendered->samples.empty()) {
            outcome = current.rendered->outcome;
        }
        // Cleared under the same lock that the samples were taken with, so a block added after
        // this posts a wake of its own.
        current.rendered->wakePosted = false;
    }
    if (outputHasRoom) {
        current.rendered->roomMade.notify_all();
    }
    if (!samples.empty()) {
        if (playedBefore >= current.appendedFrames) {
            // The output had played all it had and was waiting for the rendering, perhaps through
            // a spell of a busy loop: the device gets its time to take this audio from now on.
            current.lastProgressMs = Scheduler::current().nowMs();
        }
        current.playback->append(samples);
        current.appendedFrames += static_cast<std::int64_t>(samples.size());
    }
    // Only the first word is tracked. Its offset counts from the rendered audio, so the silence is
    // added: 11025 + 400 puts it at frame 11425.
    if (!current.firstWordFrame && !words.empty()) {
        current.firstWordFrame = current.leadingFrames + words.front();
    }
    // The outcome stays in the buffer and is read again by later ticks; renderEnded makes it act
    // once.
    if (outcome && !current.renderEnded) {
        current.renderEnded = true;
        if (*outcome != SpeechEngine::Outcome::completed) {
            current.playback->stop();
            end(Ending::outputFailed);
            // end() has destroyed what `current` refers to and may have begun the next utterance,
            // so nothing below may run.
            return;
        }
        current.playback->endOfStream();
    }
    const PcmPlaybackState state = current.playback->state();
    if (state == PcmPlaybackState::failed) {
        current.playback->stop();
        end(Ending::outputFailed);
        return;
    }
    const std::int64_t played = current.playback->playedFrames();
    // A copy, because a delegate call may stop speaking and destroy the Current; after each call
    // stillCurrent tells whether to go on.
    const SpeechUtterancePtr utterance = current.utterance;
    const auto stillCurrent = [this, &utterance] { return current_ && current_->utterance == utterance; };
    // A playback that drained counts as started even with no frame played, so a start always comes
    // before the finish.
    if (!current.started && (played > 0 || state == PcmPlaybackState::drained)) {
        current.started = true;
        if (auto delegate = delegate_.lock()) {
            delegate->speechDidStart(utterance);
        }
        if (!stillCurrent()) {
            return;
        }
    }
    if (current_->started && !current_->wordReported && current_->firstWordFrame &&
        (played >= *current_->firstWordFrame || state == PcmPlaybackState::drained)) {
        current_->wordReported = true;
        if (auto delegate = delegate_.lock()) {
            delegate->speechWillSpeakWord(utterance);
        }
        if (!stillCurrent()) {
            return;
        }
    }
    if (state == PcmPlaybackState::drained) {
        end(Ending::finished);
        return;
    }
    const std::int64_t now = Scheduler::current().nowMs();
    // With 3000 of 5000 frames played and no change for stallLimit, the output has failed; at 5000
    // of 5000 it merely has nothing left to play.
    if (played != current_->lastPlayed || played >= current_->appendedFrames) {
        // Moving, or waiting for audio still being rendered: not the device's fault.
        current_->lastPlayed = played;
        current_->lastProgressMs = now;
    } else if (now - current_->lastProgressMs >= stallLimit.count()) {
        current_->playback->stop();
        end(Ending::outputFailed);
    }
}

// Needs a current utterance. Ends it, reports it and moves on to the next one waiting.
void EngineSpeechSynthesizer::end(Ending ending) {
    const SpeechUtterancePtr utterance = current_->utterance;
    if (current_->rendered) {
        // The playback was stopped or drained already; only the rendering is let go here.
        current_->ticket->cancel();
        {
            std::lock_guard lock(current_->rendered->lock);
            current_->rendered->abandoned = true;
        }
        current_->rendered->roomMade.notify_all();
    }
    // Emptied before the report, so that the delegate may call speak() or stopSpeaking() from
    // inside it.
    current_.reset();
    report(utterance, ending);
    // Looked at afresh, since the delegate may have begun another utterance or cleared the queue.
    if (!current_ && !waiting_.empty()) {
        SpeechUtterancePtr next = waiting_.front();
        waiting_.pop_front();
        begin(std::move(next));
    }
    if (!current_ && waiting_.empty() && poll_) {
        poll_->cancel();
        poll_.reset();
    }
}

// The delegate is held weakly; once it is gone, reports are dropped while the queue still moves
// on.
void EngineSpeechSynthesizer::report(const SpeechUtterancePtr& utterance, Ending ending) {
    auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    switch (ending) {
    case Ending::finished:
        delegate->speechDidFinish(utterance);
        break;
    case Ending::cancelled:
        delegate->speechDidCancel(utterance);
        break;
    case Ending::outputUnavailable:
        delegate->speechDidFail(utterance, SpeechOutputFailure::outputUnavailable);
        break;
    case Ending::outputFailed:
        delegate->speechDidFail(utterance, SpeechOutputFailure::outputFailed);
        break;
    case Ending::voiceUnavailable:
        delegate->speechDidFail(utterance, SpeechOutputFailure::voiceUnavailable);
        break;
    }
}

}  // namespace quorbel
