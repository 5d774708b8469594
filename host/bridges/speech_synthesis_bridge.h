#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/silent_voice_warmer.h"
#include "host/bridges/speech_synthesis_trace.h"
#include "host/platform/speech_synthesizer.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The channel quorbel/speech_synthesis: speaks the tutor's texts ("speak") and voice previews
// ("preview") one utterance at a time, and answers each call at a fixed moment of its utterance's
// life: a spoken text when it has ended in any way, a preview when it has started (its end is
// sent to the App as "voicePreviewFinished"), "stop" when the stopped utterance has ended.
//
// A newer request stops the current utterance and waits as the one pending replacement (a still
// newer one drops it). After an utterance that ended by itself, the next one is held back for its
// pause (post-utterance delay + 0.28 s). A synthesizer that refuses a stop, or does not confirm one
// within 0.6 s, is replaced; one that is silent 0.1 s after its start ends the utterance; a preview
// not started 5 s after the hand-over is answered "speech_synthesis_did_not_start". Every reply is
// answered exactly once. Each step goes to the speech-synthesis trace.
//
// When the sound output fails (no output device, or it broke off), the utterance ends at once and
// its call is answered "speech_synthesis_output_unavailable" or "speech_synthesis_output_failed".
//
// Everything runs on the loop's thread.
class SpeechSynthesisBridge final : public SpeechSynthesizerDelegate,
                                    public std::enable_shared_from_this<SpeechSynthesisBridge> {
public:
    static const QString channelName;
    static const QString invalidRequestCode;
    static const QString invalidPreviewRequestCode;
    static const QString voiceUnavailableCode;
    static const QString didNotStartCode;
    static const QString outputUnavailableCode;
    static const QString outputFailedCode;
    static const QSet<QString> allowedMarks;

    static constexpr Milliseconds defaultPreUtteranceDelay{250};
    static constexpr Milliseconds maximumPreUtteranceDelay{1000};
    static constexpr Milliseconds defaultPostUtteranceDelay{450};
    static constexpr Milliseconds maximumPostUtteranceDelay{5000};
    static constexpr Milliseconds holdPadding{280};
    static constexpr Milliseconds previewStartTimeout{5000};
    static constexpr Milliseconds idleCheckDelay{100};
    static constexpr Milliseconds defaultStopCompletionTimeout{600};

    // Why an utterance ended; the name is what the trace and the log line show.
    enum class TerminalReason { didFinish, didCancel, idleRecovered, stopUnconfirmed, stopRejected, outputFailed };
    static QString terminalReasonName(TerminalReason reason);

    enum class State { idle, held, speaking, stopping };

    struct Dependencies {
        SpeechSynthesizerFactory makeSynthesizer;
        std::shared_ptr<SpeechVoices> voices;
        std::shared_ptr<SpeechSynthesisTrace> trace;
        std::shared_ptr<SpeechVoiceWarming> voiceWarmer;
        Milliseconds stopCompletionTimeout = defaultStopCompletionTimeout;
        float utteranceVolume = 1.0f;
    };

    // Creates the bridge with its first synthesizer and installs it on quorbel/speech_synthesis.
    static std::shared_ptr<SpeechSynthesisBridge> registerOn(ChannelRegistry& registry, Dependencies dependencies);

    void handleMethodCall(const MethodCall& call, MethodResult result);

    // For the application's quit, before the loop ends: stops speaking, answers every call still
    // waiting (as a stop would), lets the synthesizer (and its sound output) go, and answers later
    // calls without speaking ("speak" and "preview" as "speech_synthesis_output_unavailable").
    // Loop thread only; a second call does nothing.
    void shutDown();

    void speechDidStart(const SpeechUtterancePtr& utterance) override;
    void speechWillSpeakWord(const SpeechUtterancePtr& utterance) override;
    void speechDidFinish(const SpeechUtterancePtr& utterance) override;
    void speechDidCancel(const SpeechUtterancePtr& utterance) override;
    void speechDidFail(const SpeechUtterancePtr& utterance, SpeechOutputFailure failure) override;

    State state() const;

private:
    // A one-shot reply: none answers success (null), an error answers the error.
    using Reply = std::function<void(const std::optional<ChannelError>& error)>;
    struct Request {
        SpeechUtterancePtr utterance;
        Reply result;
        // Previews only: owed when the utterance starts.
        Reply startResult;
        std::optional<QString> operationId;
        std::optional<int> partIndex;
        Milliseconds postDelay{0};
    };

    SpeechSynthesisBridge(ChannelRegistry& registry, Dependencies dependencies);

    void begin(const ChannelValue& arguments, const std::optional<QString>& previewId, MethodResult result);
    void start(Request request);
    void handOver();
    void schedulePreviewStartConfirmation();
    void expirePreviewStartConfirmation(const SpeechUtterancePtr& utterance);
    void scheduleIdleRecovery(const SpeechUtterancePtr& utterance);
    void completeIfActive(const SpeechUtterancePtr& utterance, TerminalReason reason,
                          std::optional<ChannelError> failure = std::nullopt);
    void requestCancellation();
    void replaceSynthesizer();
    void finishActiveUtterance(TerminalReason reason, std::optional<ChannelError> failure = std::nullopt);
    void stop(MethodResult result);
    void dropPending();
    void prepareVoice(const ChannelValue& arguments);
    void mark(const ChannelValue& arguments);
    void sendPreviewFinished(const QString& previewId);
    void trace(const QString& event, const std::optional<QString>& operationId = std::nullopt,
               std::optional<int> partIndex = std::nullopt);
    void traceActive(const QString& event);
    bool isActive(const SpeechUtterancePtr& utterance) const;
    static void cancel(std::optional<TimerHandle>& timer);

    ChannelRegistry& registry_;
    Dependencies dependencies_;
    std::shared_ptr<SpeechSynthesizing> synthesizer_;

    std::optional<Request> active_;
    // No utterance is handed to the synthesizer before it; none: the distant past.
    std::optional<std::int64_t> holdUntilMs_;
    std::optional<TimerHandle> delayedStart_;
    std::optional<TimerHandle> previewStartTimeout_;
    std::optional<TimerHandle> idleCheck_;
    std::optional<TimerHandle> stopWatchdog_;
    bool submitted_ = false;
    bool firstWordRecorded_ = false;
    bool cancelling_ = false;
    std::optional<Request> pendingReplacement_;
    std::vector<MethodResult> pendingStopResults_;
    bool shutDown_ = false;
};

}  // namespace quorbel
