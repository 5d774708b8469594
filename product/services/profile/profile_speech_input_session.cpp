/*
 * Runs the dictation of a profile answer and passes the tutor's lines on to the speech output.
 * start and stop check the state at once, then hand over to a coroutine that carries the
 * generation it belongs to. start and cancel raise that number, so a coroutine resuming after a
 * wait can tell through isCurrent that it was overtaken and must leave the state alone. Recognizer
 * snapshots pass the same test before they are published.
 */
#include "product/services/profile/profile_speech_input_session.h"

#include "foundation/errors/errors.h"

#include <QStringList>

#include <utility>

namespace quorbel {

namespace {

const QString disposedMessage = QStringLiteral("Profile speech input is disposed.");
const QString notRecordingMessage = QStringLiteral("Profile speech input is not recording.");
const QString cancelledMessage = QStringLiteral("Profile speech input was cancelled.");

using Status = ProfileSpeechInputStatus;

}  // namespace

QString profileSpeechInputStatusName(ProfileSpeechInputStatus status) {
    switch (status) {
    case Status::idle:
        return QStringLiteral("idle");
    case Status::recording:
        return QStringLiteral("recording");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::disposed:
        return QStringLiteral("disposed");
    }
    return QStringLiteral("idle");
}

std::shared_ptr<ProfileSpeechInputSession> ProfileSpeechInputSession::create(
    std::shared_ptr<AudioPermissions> permissions, std::shared_ptr<BoundedSpeechRecognition> recognition,
    std::shared_ptr<SpeechOutputService> speechOutput, InterruptTutorSpeech interruptTutorSpeech) {
    if (!permissions || !recognition || !speechOutput || !interruptTutorSpeech) {
        throw ArgumentError(QStringLiteral("dependencies"), QStringLiteral("must all be given"));
    }
    // The constructor is private, so std::make_shared cannot reach it. The object must be held by
    // a shared pointer because the coroutines call shared_from_this.
    auto session = std::shared_ptr<ProfileSpeechInputSession>(new ProfileSpeechInputSession());
    session->permissions_ = std::move(permissions);
    session->recognition_ = std::move(recognition);
    session->speechOutput_ = std::move(speechOutput);
    session->interruptTutorSpeech_ = std::move(interruptTutorSpeech);
    return session;
}

void ProfileSpeechInputSession::throwIfDisposed() const {
    if (disposed_) {
        throw StateError(disposedMessage);
    }
}

void ProfileSpeechInputSession::publish(ProfileSpeechInputStatus status, const MicrophoneReading& reading) {
    // The new state is built as a temporary before the assignment, which matters because stop
    // passes a reference to state_.reading itself. state_ is set before the stream is told, so
    // currentState already agrees with the event.
    state_ = ProfileSpeechInputState{status, reading};
    if (!states_.isClosed()) {
        states_.add(state_);
    }
}

void ProfileSpeechInputSession::cancelSnapshots() {
    // Also runs at the first start, when snapshots_ is still the default subscription.
    snapshots_.cancel();
    snapshots_ = StreamSubscription();
}

// --- Start ---------------------------------------------------------------------------------------

Future<void> ProfileSpeechInputSession::start(EnglishDialect dialect) {
    throwIfDisposed();
    // The status stays idle until recording is published, so a second start during the permission
    // prompts passes this test. If the first runs as generation 1, the second runs as 2 and the
    // first then fails isCurrent(1).
    if (state_.status != Status::idle) {
        return makeReadyFuture();
    }
    return startRecording(dialect, ++generation_);
}

Future<void> ProfileSpeechInputSession::startRecording(EnglishDialect dialect, std::uint64_t token) {
    // Keeps the session alive across the waits, even if the screen drops its pointer meanwhile.
    auto self = shared_from_this();
    // Both permissions are always asked, so the learner meets each prompt in one go.
    Future<bool> askingMicrophone = permissions_->ensureMicrophoneAuthorized();
    const bool microphone = co_await askingMicrophone;
    Future<bool> askingRecognition = permissions_->ensureSpeechRecognitionAuthorized();
    const bool recognition = co_await askingRecognition;
    if (!isCurrent(token) || !microphone || !recognition) {
        co_return;
    }

    cancelSnapshots();
    // The handler holds the session weakly because the session owns the subscription; a strong
    // pointer would let the two keep each other alive. Listening begins before the recognizer
    // starts, so snapshots sent during the start are seen too.
    std::weak_ptr<ProfileSpeechInputSession> weak = self;
    snapshots_ = recognition_->snapshots().listen([weak, token](const SpeechRecognitionSnapshot& snapshot) {
        auto session = weak.lock();
        // While processing, the level shown stays the one at the moment of the stop.
        if (session && session->isCurrent(token) && session->state_.status != Status::processing) {
            session->publish(Status::recording, snapshot.reading);
        }
    });

    std::exception_ptr failure;
    try {
        Future<void> interrupting = interruptTutorSpeech_();
        co_await interrupting;
        // This call has not started the recognizer yet, so it can leave without cancelling it.
        if (!isCurrent(token)) {
            co_return;
        }
        Future<void> starting = recognition_->start(dialect);
        co_await starting;
        if (isCurrent(token)) {
            publish(Status::recording, MicrophoneReading::silent());
            co_return;
        }
        // Overtaken while the recognizer started: release it.
        Future<void> cancelling = recognition_->cancel();
        co_await cancelling;
        co_return;
    } catch (...) {
        // A failure of the releasing cancel above lands here too, and is dropped below because the
        // token is no longer current.
        failure = std::current_exception();
    }
    if (!isCurrent(token)) {
        // An overtaken start ends silently, also when it failed.
        co_return;
    }
    // The subscription goes before idle is published: its handler holds back only for a stale
    // token or for processing, so a late snapshot would turn idle into recording again.
    cancelSnapshots();
    publish(Status::idle, MicrophoneReading::silent());
    std::rethrow_exception(failure);
}

// --- Stop ----------------------------------------------------------------------------------------

Future<SpeechRecognitionResult> ProfileSpeechInputSession::stop() {
    throwIfDisposed();
    if (state_.status != Status::recording) {
        throw StateError(notRecordingMessage);
    }
    // The stop belongs to the running recording, so the generation is read and not raised. It is
    // read before publishing, so a cancel made in response to processing is noticed as well.
    const std::uint64_t token = generation_;
    publish(Status::processing, state_.reading);
    return finishRecording(token);
}

Future<SpeechRecognitionResult> ProfileSpeechInputSession::finishRecording(std::uint64_t token) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    SpeechRecognitionResult result;
    try {
        Future<SpeechRecognitionResult> stopping = recognition_->stop();
        result = co_await stopping;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure after a cancel or dispose is theirs to report; the state is already theirs.
        if (isCurrent(token)) {
            cancelSnapshots();
            publish(Status::idle, MicrophoneReading::silent());
        }
        std::rethrow_exception(failure);
    }
    if (!isCurrent(token)) {
        throw StateError(cancelledMessage);
    }
    publish(Status::idle, result.reading);
    cancelSnapshots();
    co_return result;
}

// --- Cancel and dispose --------------------------------------------------------------------------

Future<void> ProfileSpeechInputSession::cancel() {
    auto self = shared_from_this();
    if (disposed_) {
        co_return;
    }
    // Raised even when idle, since a start may still be waiting for permissions. It happens before
    // the wait below, so overtaken work sees it at its next check.
    ++generation_;
    std::exception_ptr failure;
    // When idle, the recognizer is left alone here; a start overtaken while the recognizer was
    // starting cancels it itself.
    if (state_.status == Status::recording || state_.status == Status::processing) {
        try {
            Future<void> cancelling = recognition_->cancel();
            co_await cancelling;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    cancelSnapshots();
    // Also when the recognizer failed to cancel: a session stuck in `recording` could neither
    // start again nor be stopped.
    publish(Status::idle, MicrophoneReading::silent());
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Future<void> ProfileSpeechInputSession::dispose() {
    auto self = shared_from_this();
    if (disposed_) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Must run while disposed_ is still false, because cancel returns at once after that. Its
        // failure is kept so that the session is disposed all the same.
        Future<void> cancelling = cancel();
        co_await cancelling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (disposed_) {
        // A second dispose finished while this one waited.
        co_return;
    }
    disposed_ = true;
    // Published before the stream closes, since publish skips a closed stream and listeners would
    // miss the last state.
    publish(Status::disposed, MicrophoneReading::silent());
    states_.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- The tutor's voice ---------------------------------------------------------------------------

Future<void> ProfileSpeechInputSession::speak(QString text, QString voiceId) {
    return speechOutput_->enqueue(std::move(text), std::move(voiceId));
}

Future<void> ProfileSpeechInputSession::replay(QString text, QString voiceId) {
    return speechOutput_->replace(std::move(text), std::move(voiceId));
}

Future<void> ProfileSpeechInputSession::replayCurrentQuestion(QString text, QString voiceId) {
    // Unlike replay, this goes through playPlan, which gives the utterance an operation id and a
    // part index.
    return speechOutput_->playPlan(SpeechPlan::texts(QStringList{std::move(text)}), std::move(voiceId));
}

}  // namespace quorbel
