/*
 * Sends speech, preview and voice warming requests to the host and matches its reports of finished
 * previews to the callers waiting for them. A preview gets a fresh id and a promise in State's map
 * before the host is asked; the handler installed by the constructor later finds the promise by
 * that id, removes it and completes it. Requests run as coroutines that share State, while the
 * handler refers to it weakly. Channel errors are converted for speak, preview and stop, but
 * dropped for warming and marks.
 */
#include "product/implementations/macos_speech_synthesis_adapter.h"

#include "foundation/async/scheduler.h"
#include "foundation/channels/method_channel.h"
#include "foundation/text/text.h"
#include "product/implementations/macos_platform_failure.h"

#include <algorithm>
#include <map>

namespace quorbel {

const QString MacosSpeechSynthesisAdapter::channelName = QStringLiteral("quorbel/speech_synthesis");

struct MacosSpeechSynthesisAdapter::State {
    explicit State(ChannelRegistry& registry) : channel(channelName, registry) {}

    MethodChannel channel;
    // Keyed by the id text sent to the host. An entry goes in before the preview call and comes
    // out when that call fails or the host reports the end.
    std::map<QString, std::shared_ptr<Promise<void>>> pendingPreviews;
    // The highest id given out so far; each new id is larger, even if the clock stands still or
    // goes back.
    std::int64_t lastPreviewId = 0;
};

namespace {

const QString voicePreviewFinishedMethod = QStringLiteral("voicePreviewFinished");

// The trimmed value; an ArgumentError naming `name` when nothing is left.
QString requireText(const QString& value, const QString& name) {
    QString trimmed = trim(value);
    if (trimmed.isEmpty()) {
        // Carries the value as it was given, not the trimmed one, so the error shows what the
        // caller passed.
        throw ArgumentError(name, QStringLiteral("must not be empty"), value);
    }
    return trimmed;
}

// Waits for a host call; its channel error becomes the capability failure with the same code.
Future<ChannelValue> invokeHost(std::shared_ptr<MacosSpeechSynthesisAdapter::State> state, QString method,
                                ChannelValue arguments) {
    try {
        co_return co_await state->channel.invokeMethod(method, std::move(arguments));
    } catch (const PlatformException& error) {
        throw macosPlatformFailure(error);
    }
}

// Both texts are checked before the host call, text first, so a request with both blank reports
// "text". Optional settings that aren't set are left out of the arguments, not sent as null.
Future<void> speakWith(std::shared_ptr<MacosSpeechSynthesisAdapter::State> state, SpeechUtteranceRequest request,
                       std::optional<std::int64_t> leadInMilliseconds) {
    ChannelMap arguments;
    arguments.insert(QStringLiteral("text"), requireText(request.text, QStringLiteral("text")));
    arguments.insert(QStringLiteral("voiceId"), requireText(request.voiceId, QStringLiteral("voiceId")));
    if (request.postUtteranceDelay) {
        // Whole milliseconds, cut toward zero.
        arguments.insert(QStringLiteral("postUtteranceDelayMilliseconds"),
                         std::chrono::duration_cast<std::chrono::milliseconds>(*request.postUtteranceDelay).count());
    }
    if (request.operationId) {
        arguments.insert(QStringLiteral("operationId"), *request.operationId);
    }
    if (request.partIndex) {
        arguments.insert(QStringLiteral("partIndex"), *request.partIndex);
    }
    // Tests for presence, not for a non-zero value: a lead-in of 0 is sent as an explicit 0, while
    // no value leaves the key out.
    if (leadInMilliseconds) {
        arguments.insert(QStringLiteral("preUtteranceDelayMilliseconds"), *leadInMilliseconds);
    }
    co_await invokeHost(std::move(state), QStringLiteral("speak"), std::move(arguments));
}

Future<VoicePreviewPlayback> startPreview(std::shared_ptr<MacosSpeechSynthesisAdapter::State> state, QString text,
                                          QString voiceId) {
    ChannelMap arguments;
    arguments.insert(QStringLiteral("text"), requireText(text, QStringLiteral("text")));
    arguments.insert(QStringLiteral("voiceId"), requireText(voiceId, QStringLiteral("voiceId")));
    // Time-based ids would collide for two previews asked within one tick of the clock, and the
    // later one's end would then complete the earlier one's playback.
    const std::int64_t id = std::max(Scheduler::current().nowMs() * 1000, state->lastPreviewId + 1);
    // With the clock at 5 ms and no earlier preview the id is 5000; a second preview in the same
    // millisecond takes max(5000, 5001), which is 5001.
    state->lastPreviewId = id;
    const QString previewId = QString::number(id);
    auto finished = std::make_shared<Promise<void>>();
    // Registered before the host is asked, so a finish report that overtakes the answer to
    // "preview" still finds its promise.
    state->pendingPreviews[previewId] = finished;
    arguments.insert(QStringLiteral("previewId"), previewId);
    try {
        co_await invokeHost(state, QStringLiteral("preview"), std::move(arguments));
    } catch (...) {
        // No playback came of this id, so its entry must go, or pendingPreviewCount() would keep
        // counting it.
        state->pendingPreviews.erase(previewId);
        throw;
    }
    // Uses the local pointer, not the map: the handler may already have removed the entry, and the
    // future is then complete from the outset.
    co_return VoicePreviewPlayback{finished->future()};
}

Future<void> prepare(std::shared_ptr<MacosSpeechSynthesisAdapter::State> state, QString voiceId) {
    try {
        ChannelMap arguments;
        arguments.insert(QStringLiteral("voiceId"), voiceId);
        co_await state->channel.invokeMethod(QStringLiteral("prepareVoice"), std::move(arguments));
    } catch (...) {
        // Warming is a courtesy; the voice works without it.
    }
}

}  // namespace

MacosSpeechSynthesisAdapter::MacosSpeechSynthesisAdapter(ChannelRegistry& registry)
    : state_(std::make_shared<State>(registry)) {
    // The weak pointer keeps the handler from extending State's life; a call that arrives after
    // State is gone is still answered.
    state_->channel.setMethodCallHandler([weak = std::weak_ptr<State>(state_)](const MethodCall& call) {
        auto state = weak.lock();
        if (state && call.method == voicePreviewFinishedMethod && call.arguments.isMap()) {
            const ChannelValue* previewId = call.arguments.asMap().find(QStringLiteral("previewId"));
            if (previewId != nullptr && previewId->isString()) {
                auto entry = state->pendingPreviews.find(previewId->asString());
                if (entry != state->pendingPreviews.end()) {
                    // Taken out of the map before completing, so code that runs on completion sees
                    // the preview as no longer pending. A repeated report for the same id finds no
                    // entry and does nothing.
                    auto finished = std::move(entry->second);
                    state->pendingPreviews.erase(entry);
                    if (!finished->isCompleted()) {
                        finished->complete();
                    }
                }
            }
        }
        // Calls with another method, malformed arguments or an unknown id get this same empty
        // answer and change nothing.
        return makeReadyFuture(ChannelValue());
    });
}

MacosSpeechSynthesisAdapter::~MacosSpeechSynthesisAdapter() {
    // Removes the handler explicitly, because a coroutine still waiting for the host can keep
    // State and its channel alive after the adapter.
    state_->channel.setMethodCallHandler({});
}

Future<void> MacosSpeechSynthesisAdapter::speak(SpeechUtteranceRequest request) {
    return speakWith(state_, std::move(request), std::nullopt);
}

Future<void> MacosSpeechSynthesisAdapter::speakWithoutLeadIn(SpeechUtteranceRequest request) {
    return speakWith(state_, std::move(request), 0);
}

Future<VoicePreviewPlayback> MacosSpeechSynthesisAdapter::startVoicePreview(QString text, QString voiceId) {
    return startPreview(state_, std::move(text), std::move(voiceId));
}

Future<void> MacosSpeechSynthesisAdapter::stop() {
    // Discards the host's answer but lets a failure through. Pending previews stay in the map
    // until the host reports them finished.
    return invokeHost(state_, QStringLiteral("stop"), ChannelValue()).then([](const ChannelValue&) {});
}

Future<void> MacosSpeechSynthesisAdapter::prepareVoice(QString voiceId) {
    QString trimmed = trim(voiceId);
    // A blank id is no error here, unlike in speak: the call completes at once and the host isn't
    // asked.
    if (trimmed.isEmpty()) {
        return makeReadyFuture();
    }
    return prepare(state_, std::move(trimmed));
}

// Neither the answer nor a failure reaches the caller, and the name is sent as given, without a
// check for blank text.
void MacosSpeechSynthesisAdapter::mark(QString name) {
    ChannelMap arguments;
    arguments.insert(QStringLiteral("name"), std::move(name));
    state_->channel.invokeMethod(QStringLiteral("mark"), std::move(arguments)).ignore();
}

std::size_t MacosSpeechSynthesisAdapter::pendingPreviewCount() const {
    return state_->pendingPreviews.size();
}

}  // namespace quorbel
