#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/speech_synthesizer.h"

#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

// A speech synthesizer for tests that speaks in the current scheduler's time: an utterance reports
// its start `startAfter` after speak(), its first word at once after that, and its end `duration`
// after its start. The script says when it misbehaves: no start report, silence right after the
// start, a refused or unconfirmed stop, a failure instead of speech, or a rendering that never ends.
// Everything it is asked is written to `log` ("speak <text>", "stop", "write <text>").
class FakeSpeechSynthesizer final : public SpeechSynthesizing,
                                    public std::enable_shared_from_this<FakeSpeechSynthesizer> {
public:
    struct Script {
        // None: the start is never reported.
        std::optional<Milliseconds> startAfter = Milliseconds(0);
        // From the start to the end report; none: it never ends by itself.
        std::optional<Milliseconds> duration = Milliseconds(1000);
        // Reports that it is not speaking as soon as the start has been reported.
        bool silentAfterStart = false;
        bool stopAccepted = true;
        // An accepted stop reports the cancellation.
        bool stopConfirmed = true;
        // The utterance fails after startAfter instead of starting.
        std::optional<SpeechOutputFailure> failure;
        // write(): buffers with frames before the end marker, and how many end markers follow.
        int writeFrameBuffers = 1;
        int writeEndMarkers = 1;
    };

    static std::shared_ptr<FakeSpeechSynthesizer> create(Script script, std::shared_ptr<QStringList> log) {
        return std::shared_ptr<FakeSpeechSynthesizer>(new FakeSpeechSynthesizer(std::move(script), std::move(log)));
    }
    ~FakeSpeechSynthesizer() override { cancelTimers(); }

    void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate) override { delegate_ = std::move(delegate); }
    bool isSpeaking() const override { return speaking_ != nullptr && !silent_; }

    void speak(SpeechUtterancePtr utterance) override {
        log_->append(QStringLiteral("speak ") + utterance->text);
        spoken.push_back(utterance);
        speaking_ = utterance;
        silent_ = false;
        if (!script_.startAfter) {
            return;
        }
        timers_.push_back(Scheduler::current().startTimer(*script_.startAfter, [weak = weak_from_this(), utterance] {
            if (auto self = weak.lock()) {
                self->started(utterance);
            }
        }));
    }

    bool stopSpeaking() override {
        log_->append(QStringLiteral("stop"));
        if (!script_.stopAccepted) {
            return false;
        }
        SpeechUtterancePtr stopped = std::exchange(speaking_, nullptr);
        cancelTimers();
        if (stopped && script_.stopConfirmed) {
            Scheduler::current().scheduleMicrotask([weak = weak_from_this(), stopped] {
                if (auto self = weak.lock()) {
                    if (auto delegate = self->delegate_.lock()) {
                        delegate->speechDidCancel(stopped);
                    }
                }
            });
        }
        return true;
    }

    void write(SpeechUtterancePtr utterance, SpeechAudioBufferCallback callback) override {
        log_->append(QStringLiteral("write ") + utterance->text);
        Scheduler::current().scheduleMicrotask([script = script_, callback = std::move(callback)] {
            static const std::int16_t frames[4] = {120, -340, 560, -80};
            for (int index = 0; index < script.writeFrameBuffers; ++index) {
                callback(SpeechAudioBuffer{frames, 22050});
            }
            for (int index = 0; index < script.writeEndMarkers; ++index) {
                callback(SpeechAudioBuffer{{}, 22050});
            }
        });
    }

    std::vector<SpeechUtterancePtr> spoken;

private:
    FakeSpeechSynthesizer(Script script, std::shared_ptr<QStringList> log)
        : script_(std::move(script)), log_(std::move(log)) {}

    void started(const SpeechUtterancePtr& utterance) {
        if (speaking_ != utterance) {
            return;
        }
        auto delegate = delegate_.lock();
        if (script_.failure) {
            speaking_ = nullptr;
            if (delegate) {
                delegate->speechDidFail(utterance, *script_.failure);
            }
            return;
        }
        silent_ = script_.silentAfterStart;
        if (delegate) {
            delegate->speechDidStart(utterance);
            delegate->speechWillSpeakWord(utterance);
        }
        if (!script_.duration) {
            return;
        }
        timers_.push_back(Scheduler::current().startTimer(*script_.duration, [weak = weak_from_this(), utterance] {
            auto self = weak.lock();
            if (!self || self->speaking_ != utterance) {
                return;
            }
            self->speaking_ = nullptr;
            if (auto delegate = self->delegate_.lock()) {
                delegate->speechDidFinish(utterance);
            }
        }));
    }

    void cancelTimers() {
        for (auto& timer : timers_) {
            timer.cancel();
        }
        timers_.clear();
    }

    Script script_;
    std::shared_ptr<QStringList> log_;
    std::weak_ptr<SpeechSynthesizerDelegate> delegate_;
    SpeechUtterancePtr speaking_;
    bool silent_ = false;
    std::vector<TimerHandle> timers_;
};

// Installed voices as the test lists them.
class FakeSpeechVoices final : public SpeechVoices {
public:
    explicit FakeSpeechVoices(QSet<QString> ids) : ids_(std::move(ids)) {}
    bool hasVoice(const QString& voiceId) override { return ids_.contains(voiceId); }

private:
    QSet<QString> ids_;
};

}  // namespace quorbel
