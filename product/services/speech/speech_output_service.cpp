/*
 * Speaks texts and voice previews one at a time through the synthesizer. Requests become commands
 * in queue_; drain moves the front one to active_ and starts it, and finishActive ends it and
 * drains again. A stop empties the queue, raises clearGeneration_ and, if something is active,
 * holds drain back through pendingStop_ until the synthesizer has stopped or the wait has run out.
 * Code that resumes after a wait compares active_ with its own command first, because a stop may
 * have ended that command already.
 */
#include "product/services/speech/speech_output_service.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/scheduler.h"
#include "foundation/text/text.h"
#include "product/models/external_capability_failure.h"
#include "product/services/speech/voice_preview_session.h"

#include <algorithm>

namespace quorbel {

// One queued utterance or preview. Its promises are completed at most once.
struct SpeechOutputService::Command {
    SpeechUtteranceRequest request;
    bool withoutLeadIn = false;
    // Completes when the command has ended: spoken, skipped or stopped; fails when speaking failed.
    Promise<void> completion;
    // Previews only: completes when the host confirms that the preview sounds.
    std::optional<Promise<VoicePreviewPlayback>> previewStart;
    // Decides where a failure goes: before the start only previewStart fails, afterwards
    // completion fails.
    bool previewStarted = false;

    bool isPreview() const { return previewStart.has_value(); }
    void complete() {
        // More than one path may end a command, and the first outcome stands. After a failed
        // utterance, for example, finishActive still calls complete, which then changes nothing.
        if (!completion.isCompleted()) {
            completion.complete();
        }
    }
    void fail(std::exception_ptr error) {
        if (!completion.isCompleted()) {
            completion.completeError(std::move(error));
        }
    }
    void failPreviewStart(std::exception_ptr error) {
        if (previewStart && !previewStart->isCompleted()) {
            previewStart->completeError(std::move(error));
        }
    }
};

namespace {

const QString stopDoneMark = QStringLiteral("stop_done");

}  // namespace

std::shared_ptr<SpeechOutputService> SpeechOutputService::create(std::shared_ptr<SpeechSynthesis> synthesis) {
    return std::shared_ptr<SpeechOutputService>(new SpeechOutputService(std::move(synthesis)));
}

SpeechOutputService::SpeechOutputService(std::shared_ptr<SpeechSynthesis> synthesis)
    : synthesis_(std::move(synthesis)) {}

Future<void> SpeechOutputService::enqueue(QString text, QString voiceId) {
    return enqueueCommand(std::move(text), std::move(voiceId), std::nullopt);
}

Future<void> SpeechOutputService::enqueue(QString text, QString voiceId, std::chrono::microseconds postUtteranceDelay) {
    return enqueueCommand(std::move(text), std::move(voiceId), postUtteranceDelay);
}

Future<void> SpeechOutputService::enqueueCommand(QString text, QString voiceId,
                                                 std::optional<std::chrono::microseconds> postUtteranceDelay) {
    auto command = std::make_shared<Command>();
    command->request.text = std::move(text);
    command->request.voiceId = std::move(voiceId);
    command->request.postUtteranceDelay = postUtteranceDelay;
    // Fetched while the pointer is still held, since append takes it over.
    Future<void> done = command->completion.future();
    append(std::move(command));
    drain();
    return done;
}

Future<void> SpeechOutputService::replace(QString text, QString voiceId) {
    auto self = shared_from_this();
    Future<bool> intent = latestIntent();
    // A newer stop or replacement came during the wait, so this call ends normally without having
    // spoken.
    if (!co_await intent) {
        co_return;
    }
    mark(stopDoneMark);
    auto command = std::make_shared<Command>();
    command->request.text = std::move(text);
    command->request.voiceId = std::move(voiceId);
    command->withoutLeadIn = true;
    Future<void> done = command->completion.future();
    append(std::move(command));
    drain();
    co_await done;
}

Future<void> SpeechOutputService::playPlan(SpeechPlan plan, QString voiceId) {
    auto self = shared_from_this();
    Future<bool> intent = latestIntent();
    if (!co_await intent) {
        co_return;
    }
    mark(stopDoneMark);
    const QString operationId = QStringLiteral("speech-") + QString::number(nextOperationNumber());
    const QStringList texts = plan.utteranceTexts();
    std::vector<Future<void>> completions;
    // The parts are queued without a wait between them and before drain runs, so no other text can
    // come between two parts of the plan.
    for (int index = 0; index < texts.size(); ++index) {
        auto command = std::make_shared<Command>();
        command->request.text = texts[index];
        command->request.voiceId = voiceId;
        command->request.operationId = operationId;
        command->request.partIndex = index;
        // Only the first part starts at once; the host's lead-in separates the others.
        command->withoutLeadIn = index == 0;
        completions.push_back(command->completion.future());
        append(std::move(command));
    }
    drain();
    Future<void> all = waitAll(std::move(completions));
    co_await all;
}

Future<void> SpeechOutputService::stopAndClear() {
    // Raised on every call, also when nothing is playing, because latestIntent compares it to find
    // out whether a newer call came.
    ++clearGeneration_;
    // The commands are moved to a local list first, so whatever their completion sets off can
    // append to queue_ without disturbing the loop. The clear is needed because a moved-from
    // container has no guaranteed content.
    auto queued = std::move(queue_);
    queue_.clear();
    for (const auto& command : queued) {
        // A dropped text counts as ended, not as failed, so its caller's future completes
        // normally.
        command->complete();
        // A preview that never reached the host did not start, as the host says of a preview it
        // drops before handing it to the synthesizer.
        command->failPreviewStart(
            std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_did_not_start"))));
    }
    // A stop already under way serves this call too: a second native stop would only wait behind
    // the first, and the queue stays held until the first one ends.
    if (pendingStop_) {
        return *pendingStop_;
    }
    if (!active_) {
        return makeReadyFuture();
    }
    pendingStop_ = stopActive(active_);
    return *pendingStop_;
}

bool SpeechOutputService::isBusy() const {
    return active_ != nullptr || !queue_.empty() || pendingStop_.has_value();
}

void SpeechOutputService::prepareVoices(const std::vector<std::optional<QString>>& voiceIds) {
    QStringList prepared;
    for (const auto& voiceId : voiceIds) {
        if (!voiceId) {
            continue;
        }
        // Ids are compared after trimming: "a", " a " and an empty optional lead to one request,
        // for "a".
        const QString trimmed = trim(*voiceId);
        if (trimmed.isEmpty() || prepared.contains(trimmed)) {
            continue;
        }
        prepared.append(trimmed);
        synthesis_->prepareVoice(trimmed).ignore();
    }
}

void SpeechOutputService::mark(const QString& name) {
    synthesis_->mark(name);
}

std::shared_ptr<VoicePreviewSession> SpeechOutputService::startVoicePreviewSession() {
    // Both callbacks hold the service weakly, so an open preview session does not keep it alive.
    // Once it is gone a start fails, while a stop succeeds because nothing is left to stop.
    std::weak_ptr<SpeechOutputService> weak = weak_from_this();
    return VoicePreviewSession::create(
        [weak](QString text, QString voiceId) -> Future<VoicePreviewPlayback> {
            if (auto self = weak.lock()) {
                return self->startPreview(std::move(text), std::move(voiceId));
            }
            return makeFailedFuture<VoicePreviewPlayback>(
                std::make_exception_ptr(StateError(QStringLiteral("The speech output service is gone."))));
        },
        [weak]() -> Future<void> {
            if (auto self = weak.lock()) {
                return self->stopAndClear();
            }
            return makeReadyFuture();
        });
}

Future<VoicePreviewPlayback> SpeechOutputService::startPreview(QString text, QString voiceId) {
    auto self = shared_from_this();
    Future<void> stopped = stopAndClear();
    co_await stopped;
    auto command = std::make_shared<Command>();
    command->request.text = std::move(text);
    command->request.voiceId = std::move(voiceId);
    // Creating this promise is what makes the command a preview for isPreview, and so for drain.
    command->previewStart.emplace();
    Future<VoicePreviewPlayback> started = command->previewStart->future();
    append(std::move(command));
    drain();
    // Answers once the preview has started; its end comes through the returned playback.
    co_return co_await started;
}

Future<void> SpeechOutputService::runSpeak(CommandPtr command) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        SpeechUtteranceRequest request = command->request;
        Future<void> spoken = command->withoutLeadIn ? synthesis_->speakWithoutLeadIn(std::move(request))
                                                     : synthesis_->speak(std::move(request));
        co_await spoken;
    } catch (...) {
        failure = std::current_exception();
    }
    // A command that a stop has ended already is not touched again, and its error is dropped.
    if (active_ != command) {
        co_return;
    }
    if (failure) {
        // Must come before finishActive, whose complete would otherwise report success.
        // finishActive runs after a failure too, so one failed utterance does not block those
        // behind it.
        command->fail(failure);
    }
    finishActive(command);
}

Future<void> SpeechOutputService::runPreview(CommandPtr command) {
    auto self = shared_from_this();
    try {
        Future<VoicePreviewPlayback> starting =
            synthesis_->startVoicePreview(command->request.text, command->request.voiceId);
        VoicePreviewPlayback native = co_await starting;
        // The caller's playback ends with the command, not with the host's preview: a stop that
        // ends the command ends what the caller waits for.
        VoicePreviewPlayback playback{command->completion.future()};
        if (active_ != command) {
            // Overtaken by a stop while the host was starting it; that stop has ended the command.
            if (!command->previewStart->isCompleted()) {
                command->previewStart->complete(std::move(playback));
            }
            co_return;
        }
        if (!command->previewStart->isCompleted()) {
            command->previewStart->complete(std::move(playback));
        }
        command->previewStarted = true;
        // Keeps the command active until the host's preview ends, so queued texts wait for it.
        Future<void> nativeFinished = native.finished;
        co_await nativeFinished;
    } catch (...) {
        const auto failure = std::current_exception();
        command->failPreviewStart(failure);
        // If the preview never started, previewStart has already carried the error and no caller
        // holds the playback, so completion is left for finishActive to complete.
        if (active_ == command && command->previewStarted) {
            command->fail(failure);
        }
    }
    if (active_ == command) {
        finishActive(command);
    }
}

Future<void> SpeechOutputService::stopActive(CommandPtr command) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        // The wait is bounded because pendingStop_ holds the queue: a synthesizer that never
        // confirmed would otherwise silence all later texts.
        Future<bool> stopped = boundedWait(synthesis_->stop(), stopTimeout);
        if (!co_await stopped) {
            // The host did not confirm; go on as if it had, and let the counter tell.
            ++stopTimeoutCount_;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The stop ends the command itself instead of waiting for runSpeak or runPreview, which may
    // resume much later.
    command->complete();
    // The command may have finished by itself during the wait, leaving active_ empty. No other
    // command can be there, since drain starts none while pendingStop_ is set.
    if (active_ == command) {
        active_.reset();
    }
    // Must be cleared before drain, which would otherwise return at once and leave texts queued
    // during the stop waiting. The failure is rethrown only afterwards, so a failed stop releases
    // the queue too.
    pendingStop_.reset();
    drain();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Future<bool> SpeechOutputService::latestIntent() {
    auto self = shared_from_this();
    Future<void> stopped = stopAndClear();
    // Read after stopAndClear has raised it and before the wait. If this call made it 7 and
    // another replacement makes it 8 meanwhile, this one answers false and the newer one true,
    // though both waited for the same native stop.
    const std::uint64_t generation = clearGeneration_;
    co_await stopped;
    co_return generation == clearGeneration_;
}

void SpeechOutputService::append(CommandPtr command) {
    queue_.push_back(std::move(command));
}

void SpeechOutputService::drain() {
    if (active_ || pendingStop_ || queue_.empty()) {
        return;
    }
    CommandPtr command = queue_.front();
    queue_.pop_front();
    // Set before the listener is called, so isBusy is already true when it looks.
    active_ = command;
    notifyActivity();
    // The listener may have stopped everything already.
    if (active_ != command || pendingStop_) {
        return;
    }
    if (command->isPreview()) {
        // The returned future can be ignored, because results and failures reach the callers
        // through the command's promises.
        runPreview(std::move(command)).ignore();
    } else {
        runSpeak(std::move(command)).ignore();
    }
}

void SpeechOutputService::finishActive(const CommandPtr& command) {
    // The argument must not refer to active_ itself, which is emptied here before the command is
    // completed. The listener is then told while nothing is active, and drain tells it again if it
    // starts another command.
    active_.reset();
    command->complete();
    notifyActivity();
    drain();
}

void SpeechOutputService::notifyActivity() {
    if (activityListener_) {
        // Calls a copy, so the listener may replace or remove activityListener_ without destroying
        // the function that is running.
        auto listener = activityListener_;
        listener();
    }
}

std::int64_t SpeechOutputService::nextOperationNumber() {
    // Numbers rise strictly even if the clock stands still or goes back: two plans at 5 ms get
    // 5000 and then 5001.
    lastOperationNumber_ = std::max(Scheduler::current().nowMs() * 1000, lastOperationNumber_ + 1);
    return lastOperationNumber_;
}

}  // namespace quorbel
