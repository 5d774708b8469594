/*
 * Runs the microphone test and the speech-recognition test and publishes their progress as a
 * sequence of states. The public calls check their preconditions and pass a coroutine to `run`,
 * which gives it a token from the generation counter and remembers it as the running operation. A
 * successful start leaves `activeAudio_` set, and the matching finish requires and clears it.
 * `cancel` raises the generation, so operations that wake up afterwards can tell that they are
 * outdated and stop publishing. The microphone has to be confirmed in the store before speech
 * recognition can start.
 */
#include "product/services/onboarding/speech_input_setup_session.h"

#include "product/models/external_capability_failure.h"
#include "product/services/onboarding/speech_recognition_test_phrase.h"
#include "product/services/speech_input/speech_recognition_failure.h"

#include <utility>

namespace quorbel {

namespace {

const QString disposedMessage = QStringLiteral("Speech-input setup is disposed.");
const QString busyMessage = QStringLiteral("Another speech-input operation is already active.");
const QString notActiveMessage = QStringLiteral("The requested speech-input session is not active.");
const QString microphoneFirstMessage =
    QStringLiteral("The microphone test must succeed before speech recognition starts.");
const QString noDeniedPermissionMessage = QStringLiteral("There is no denied audio permission to resolve.");
const QString notLoadedMessage = QStringLiteral("Application data must load before audio setup starts.");
const QString noConfigurationMessage = QStringLiteral("An English dialect must be selected before audio setup.");

using Status = SpeechInputSetupStatus;

// The helpers below build on a fresh state, so readings, snapshots, results and failures of the
// previous state do not carry over. Whatever should stay on screen has to be passed in again.
SpeechInputSetupSessionState withStatus(Status status) {
    SpeechInputSetupSessionState state;
    state.status = status;
    return state;
}

SpeechInputSetupSessionState withReading(Status status, const MicrophoneReading& reading) {
    SpeechInputSetupSessionState state = withStatus(status);
    state.reading = reading;
    return state;
}

SpeechInputSetupSessionState withSnapshot(Status status, std::optional<SpeechRecognitionSnapshot> snapshot) {
    SpeechInputSetupSessionState state = withStatus(status);
    state.snapshot = std::move(snapshot);
    return state;
}

SpeechInputSetupSessionState withResult(Status status, const SpeechRecognitionResult& result) {
    SpeechInputSetupSessionState state = withStatus(status);
    state.result = result;
    return state;
}

// The stage is left empty where no step is to be named, as after a failed `cancel` or a failed
// microphone finish.
SpeechInputSetupSessionState failedState(std::exception_ptr failure, std::optional<QString> stage) {
    SpeechInputSetupSessionState state = withStatus(Status::failed);
    state.failure = std::move(failure);
    state.failedStage = std::move(stage);
    return state;
}

}  // namespace

QString speechInputSetupStatusName(SpeechInputSetupStatus status) {
    switch (status) {
    case Status::idle:
        return QStringLiteral("idle");
    case Status::startingMicrophone:
        return QStringLiteral("startingMicrophone");
    case Status::microphonePermissionDenied:
        return QStringLiteral("microphonePermissionDenied");
    case Status::microphoneActive:
        return QStringLiteral("microphoneActive");
    case Status::stopping:
        return QStringLiteral("stopping");
    case Status::savingMicrophoneConfirmation:
        return QStringLiteral("savingMicrophoneConfirmation");
    case Status::microphoneConfirmed:
        return QStringLiteral("microphoneConfirmed");
    case Status::microphoneTooQuiet:
        return QStringLiteral("microphoneTooQuiet");
    case Status::noMicrophoneInput:
        return QStringLiteral("noMicrophoneInput");
    case Status::startingSpeechRecognition:
        return QStringLiteral("startingSpeechRecognition");
    case Status::speechRecognitionPermissionDenied:
        return QStringLiteral("speechRecognitionPermissionDenied");
    case Status::speechRecognitionActive:
        return QStringLiteral("speechRecognitionActive");
    case Status::savingSpeechRecognitionConfirmation:
        return QStringLiteral("savingSpeechRecognitionConfirmation");
    case Status::completed:
        return QStringLiteral("completed");
    case Status::speechRecognitionMismatch:
        return QStringLiteral("speechRecognitionMismatch");
    case Status::speechRecognitionEmpty:
        return QStringLiteral("speechRecognitionEmpty");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::disposed:
        return QStringLiteral("disposed");
    }
    return QStringLiteral("idle");
}

std::shared_ptr<SpeechInputSetupSession> SpeechInputSetupSession::create(
    std::shared_ptr<AudioPermissions> permissions, std::shared_ptr<Microphone> microphone,
    std::shared_ptr<BoundedSpeechRecognition> recognition, std::shared_ptr<ApplicationStateStore> stateStore,
    std::optional<EnglishDialect> dialect, std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures) {
    auto session = std::shared_ptr<SpeechInputSetupSession>(new SpeechInputSetupSession());
    session->permissions_ = std::move(permissions);
    session->microphone_ = std::move(microphone);
    session->recognition_ = std::move(recognition);
    session->stateStore_ = std::move(stateStore);
    // Without a dialect here, `testedDialect` reads the configuration's current one anew at each
    // use.
    session->dialect_ = dialect;
    session->failures_ = std::move(failures);
    return session;
}

// --- Public operations ---------------------------------------------------------------------------

Future<void> SpeechInputSetupSession::startMicrophoneTest() {
    auto self = shared_from_this();
    throwIfDisposed();
    // A second operation is turned away with an error, not queued, and a test whose audio is still
    // active counts as busy too.
    requireIdle();
    requireConfiguration();
    // The lambda is not a coroutine itself; the coroutine it returns takes its own shared
    // reference, so it does not depend on the lambda's captures.
    Future<void> operation = run([self](std::uint64_t token) { return self->microphoneStart(token); });
    co_await operation;
}

Future<void> SpeechInputSetupSession::finishMicrophoneTest() {
    auto self = shared_from_this();
    throwIfDisposed();
    // `activeAudio_` is set once the microphone has started, so a finish during the start or the
    // permission question is rejected.
    requireActive(ActiveAudio::microphone);
    Future<void> operation = run([self](std::uint64_t token) { return self->microphoneFinish(token); });
    co_await operation;
}

Future<void> SpeechInputSetupSession::startSpeechRecognitionTest() {
    auto self = shared_from_this();
    throwIfDisposed();
    requireIdle();
    const UserConfiguration configuration = requireConfiguration();
    // Read from the store and not from this session's status, so a confirmation saved by an
    // earlier session counts as well.
    if (!configuration.speechInputSetup().microphoneConfirmed()) {
        throw StateError(microphoneFirstMessage);
    }
    Future<void> operation = run([self](std::uint64_t token) { return self->recognitionStart(token); });
    co_await operation;
}

Future<void> SpeechInputSetupSession::finishSpeechRecognitionTest() {
    auto self = shared_from_this();
    throwIfDisposed();
    requireActive(ActiveAudio::speechRecognition);
    Future<void> operation = run([self](std::uint64_t token) { return self->recognitionFinish(token); });
    co_await operation;
}

Future<void> SpeechInputSetupSession::openDeniedPermissionSettings() {
    switch (state_.status) {
    case Status::microphonePermissionDenied:
        return permissions_->openMicrophoneSettings();
    case Status::speechRecognitionPermissionDenied:
        return permissions_->openSpeechRecognitionSettings();
    default:
        // This method is not a coroutine, so the error is placed in a future; callers then meet it
        // where they meet the failures of the settings calls.
        return makeFailedFuture<void>(std::make_exception_ptr(StateError(noDeniedPermissionMessage)));
    }
}

Future<void> SpeechInputSetupSession::cancel() {
    auto self = shared_from_this();
    if (disposed_) {
        co_return;
    }
    // Raised before the first wait, so that an operation waking up during the clean-up does not
    // publish over the states set here.
    ++generation_;
    // Both fields are emptied as they are read. A second `cancel` arriving during the waits below
    // finds nothing to release and does not stop the same audio twice.
    std::optional<Future<void>> operation = std::exchange(running_, std::nullopt);
    const std::optional<ActiveAudio> audio = std::exchange(activeAudio_, std::nullopt);
    if (operation || audio) {
        publish(withStatus(Status::stopping));
    }
    std::exception_ptr first;
    // Audio that is still starting is not marked active yet; the start operation releases it
    // itself when it finds its token outdated.
    if (audio) {
        try {
            // Recognition is cancelled and not stopped, because `stop` yields a transcript that is
            // of no use here.
            Future<void> release =
                *audio == ActiveAudio::microphone ? microphone_->stop() : recognition_->cancel();
            co_await release;
        } catch (...) {
            first = std::current_exception();
        }
    }
    if (operation) {
        try {
            // Waiting lets the operation finish its own release before idle is published. If both
            // steps fail, the failure of the audio release is the one kept.
            co_await *operation;
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    // Cancelling a subscription cannot fail here.
    readingsSubscription_.cancel();
    snapshotsSubscription_.cancel();
    // A `dispose` may have completed during the waits, and disposed has to remain the last state.
    if (!disposed_) {
        publish(first ? failedState(first, std::nullopt) : withStatus(Status::idle));
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

Future<void> SpeechInputSetupSession::recheckSpeechRecognition() {
    auto self = shared_from_this();
    throwIfDisposed();
    requireIdle();
    // Kept to recognise this very failure later: exception pointers compare equal when they refer
    // to the same exception object.
    const std::exception_ptr before = state_.failure;
    const std::optional<SpeechRecognitionFailure> notSetUp = speechRecognitionNotSetUp(before, QStringLiteral("check"));
    // Unless the session shows a failure of the not-set-up kind there is nothing to check again,
    // and `cancel` takes it back to idle.
    if (state_.status != Status::failed || !notSetUp) {
        Future<void> cancelling = cancel();
        co_await cancelling;
        co_return;
    }
    const std::int64_t code = notSetUp->code;
    Future<void> checking =
        run([self, before, code](std::uint64_t token) { return self->recognitionRecheck(token, before, code); });
    co_await checking;
}

Future<void> SpeechInputSetupSession::dispose() {
    auto self = shared_from_this();
    if (disposed_) {
        co_return;
    }
    std::exception_ptr held;
    // A failure to cancel is held back until the session is closed, so the stream ends in that
    // case too.
    try {
        Future<void> cancelling = cancel();
        co_await cancelling;
    } catch (...) {
        held = std::current_exception();
    }
    if (disposed_) {
        // A second dispose finished while this one waited.
        co_return;
    }
    // Set after cancelling, because `cancel` returns at once on a disposed session and would leave
    // the audio running.
    disposed_ = true;
    // Published before the stream closes, since `publish` sends nothing to a closed one.
    publish(withStatus(Status::disposed));
    states_.close();
    if (held) {
        std::rethrow_exception(held);
    }
}

// --- Running -------------------------------------------------------------------------------------

Future<void> SpeechInputSetupSession::run(Operation operation) {
    auto self = shared_from_this();
    // With the generation at 4 the operation gets token 5; a `cancel` raises the counter to 6 and
    // token 5 is outdated.
    const std::uint64_t token = ++generation_;
    Future<void> future = operation(token);
    // `running_` shares the operation's future, which lets `cancel` wait for the same operation.
    running_ = future;
    std::exception_ptr failure;
    try {
        co_await future;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared only if it still refers to this operation: `cancel` may have taken it out, and a
    // later start may have put its own there.
    if (running_ && running_->state() == future.state()) {
        running_.reset();
    }
    // Rethrown after the clean-up; a failed operation left in `running_` would make the session
    // look busy.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SpeechInputSetupSession::publish(SpeechInputSetupSessionState state) {
    // Stored before it is sent, so that a listener reading the session sees the state it is being
    // told about. After closing, the stored state alone changes.
    state_ = state;
    if (!states_.isClosed()) {
        states_.add(std::move(state));
    }
}

void SpeechInputSetupSession::throwIfDisposed() const {
    if (disposed_) {
        throw StateError(disposedMessage);
    }
}

void SpeechInputSetupSession::requireIdle() const {
    if (running_ || activeAudio_) {
        throw StateError(busyMessage);
    }
}

void SpeechInputSetupSession::requireActive(ActiveAudio audio) const {
    // An empty optional differs from any value, so having no active audio fails this test as well.
    if (running_ || activeAudio_ != audio) {
        throw StateError(notActiveMessage);
    }
}

// Returns a copy, which stays valid for the caller whatever the store does during later waits.
UserConfiguration SpeechInputSetupSession::requireConfiguration() const {
    const auto& data = stateStore_->data();
    if (!data) {
        throw StateError(notLoadedMessage);
    }
    if (!data->userConfiguration()) {
        throw StateError(noConfigurationMessage);
    }
    return *data->userConfiguration();
}

EnglishDialect SpeechInputSetupSession::testedDialect() const {
    if (dialect_) {
        return *dialect_;
    }
    return requireConfiguration().currentEnglishDialect();
}

// --- The microphone check ------------------------------------------------------------------------

Future<void> SpeechInputSetupSession::microphoneStart(std::uint64_t token) {
    auto self = shared_from_this();
    publish(withStatus(Status::startingMicrophone));
    StreamSubscription readings;
    std::exception_ptr failure;
    try {
        Future<bool> asking = permissions_->ensureMicrophoneAuthorized();
        const bool authorized = co_await asking;
        // Cancelled while the permission was being asked for: no audio has started, so there is
        // nothing to release.
        if (!isCurrent(token)) {
            co_return;
        }
        if (!authorized) {
            publish(withStatus(Status::microphonePermissionDenied));
            co_return;
        }
        // Readings may arrive before the start has completed. They are kept here and not
        // published, and the first active state then shows the newest one, or silence if none
        // came.
        auto latest = std::make_shared<MicrophoneReading>(MicrophoneReading::silent());
        // The session holds the subscription, so a strong reference in the listener could keep the
        // session alive through its own member.
        std::weak_ptr<SpeechInputSetupSession> weak = self;
        readings = microphone_->readings().listen([weak, latest](const MicrophoneReading& reading) {
            *latest = reading;
            auto session = weak.lock();
            if (session && session->activeAudio_ == ActiveAudio::microphone) {
                session->publish(withReading(Status::microphoneActive, reading));
            }
        });
        readingsSubscription_ = readings;
        Future<void> starting = microphone_->start();
        co_await starting;
        // A `cancel` during the start saw no active audio and stopped nothing, so the microphone
        // has to be stopped here.
        if (!isCurrent(token)) {
            Future<void> stopping = microphone_->stop();
            co_await stopping;
            readings.cancel();
            co_return;
        }
        // From here on the listener publishes, `finishMicrophoneTest` is accepted and `cancel`
        // stops the microphone.
        activeAudio_ = ActiveAudio::microphone;
        publish(withReading(Status::microphoneActive, *latest));
        co_return;
    } catch (...) {
        // The exception is carried out of the handler because co_await is not allowed inside it.
        failure = std::current_exception();
    }
    // The failure is recorded for an outdated operation too; the token decides only about the
    // published state.
    co_await recordFailure(failure, QStringLiteral("start"));
    readings.cancel();
    if (isCurrent(token)) {
        publish(failedState(failure, QStringLiteral("start")));
    }
    std::rethrow_exception(failure);
}

Future<void> SpeechInputSetupSession::microphoneFinish(std::uint64_t token) {
    auto self = shared_from_this();
    // Taken before the next publish replaces the state. The verdict rests on this reading, and a
    // test without one is judged as silence.
    const MicrophoneReading reading = state_.reading.value_or(MicrophoneReading::silent());
    // Cleared before the stop, so that late readings no longer publish microphoneActive over
    // stopping and a `cancel` does not stop the microphone a second time.
    activeAudio_.reset();
    publish(withReading(Status::stopping, reading));
    StreamSubscription readings = readingsSubscription_;
    std::exception_ptr failure;
    try {
        Future<void> stopping = microphone_->stop();
        co_await stopping;
        readings.cancel();
        if (!isCurrent(token)) {
            co_return;
        }
        // Written as a negation so that a peak that is not a number also counts as no input. A
        // peak of 0 ends here, a positive one below `confirmingPeak` is too quiet, and one exactly
        // equal to it confirms.
        if (!(reading.peak() > 0.0)) {
            publish(withReading(Status::noMicrophoneInput, reading));
        } else if (reading.peak() < confirmingPeak) {
            publish(withReading(Status::microphoneTooQuiet, reading));
        } else {
            publish(withReading(Status::savingMicrophoneConfirmation, reading));
            Future<void> saving = saveMicrophoneConfirmation();
            co_await saving;
            // A `cancel` during the save suppresses the success state, but not the save that is
            // already under way.
            if (isCurrent(token)) {
                publish(withReading(Status::microphoneConfirmed, reading));
            }
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await recordFailure(failure, QStringLiteral("stop"));
    readings.cancel();
    if (isCurrent(token)) {
        // Unlike a failed start, this state keeps the reading and names no stage.
        SpeechInputSetupSessionState state = failedState(failure, std::nullopt);
        state.reading = reading;
        publish(std::move(state));
    }
    std::rethrow_exception(failure);
}

// --- The speech-recognition check ----------------------------------------------------------------

Future<void> SpeechInputSetupSession::recognitionStart(std::uint64_t token) {
    auto self = shared_from_this();
    publish(withStatus(Status::startingSpeechRecognition));
    StreamSubscription snapshots;
    std::exception_ptr failure;
    try {
        // Asked again although the microphone is confirmed, because a permission can be withdrawn
        // in the system settings after the test.
        Future<bool> askingMicrophone = permissions_->ensureMicrophoneAuthorized();
        const bool microphoneAuthorized = co_await askingMicrophone;
        if (!isCurrent(token)) {
            co_return;
        }
        if (!microphoneAuthorized) {
            publish(withStatus(Status::microphonePermissionDenied));
            co_return;
        }
        Future<bool> askingRecognition = permissions_->ensureSpeechRecognitionAuthorized();
        const bool recognitionAuthorized = co_await askingRecognition;
        if (!isCurrent(token)) {
            co_return;
        }
        if (!recognitionAuthorized) {
            publish(withStatus(Status::speechRecognitionPermissionDenied));
            co_return;
        }
        // Stays empty until a first snapshot arrives, so the first active state may carry none.
        auto latest = std::make_shared<std::optional<SpeechRecognitionSnapshot>>();
        std::weak_ptr<SpeechInputSetupSession> weak = self;
        snapshots = recognition_->snapshots().listen([weak, latest](const SpeechRecognitionSnapshot& snapshot) {
            *latest = snapshot;
            auto session = weak.lock();
            if (session && session->activeAudio_ == ActiveAudio::speechRecognition) {
                session->publish(withSnapshot(Status::speechRecognitionActive, snapshot));
            }
        });
        snapshotsSubscription_ = snapshots;
        // Called inside the try block, so a missing configuration also ends in a published
        // failure.
        Future<void> starting = recognition_->start(testedDialect());
        co_await starting;
        if (!isCurrent(token)) {
            // As with the microphone, a `cancel` during the start could not release the
            // recognition, so it is done here.
            Future<void> cancelling = recognition_->cancel();
            co_await cancelling;
            snapshots.cancel();
            co_return;
        }
        activeAudio_ = ActiveAudio::speechRecognition;
        publish(withSnapshot(Status::speechRecognitionActive, *latest));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await recordFailure(failure, QStringLiteral("start"));
    snapshots.cancel();
    if (isCurrent(token)) {
        publish(failedState(failure, QStringLiteral("start")));
    }
    std::rethrow_exception(failure);
}

Future<void> SpeechInputSetupSession::recognitionFinish(std::uint64_t token) {
    auto self = shared_from_this();
    // Read before the wait, so that a change of the current dialect during the stop does not move
    // the confirmation to another dialect.
    const EnglishDialect dialect = testedDialect();
    activeAudio_.reset();
    // The last snapshot is passed on, so the words recognised so far remain in the state while
    // stopping.
    publish(withSnapshot(Status::stopping, state_.snapshot));
    StreamSubscription snapshots = snapshotsSubscription_;
    std::exception_ptr failure;
    try {
        Future<SpeechRecognitionResult> stopping = recognition_->stop();
        const SpeechRecognitionResult result = co_await stopping;
        snapshots.cancel();
        if (!isCurrent(token)) {
            co_return;
        }
        // Tested after normalising, so a transcript of which normalising leaves nothing counts as
        // empty and not as a mismatch.
        if (normalizeSpeechRecognitionTranscript(result.transcript).isEmpty()) {
            // Recognition ended without an exception here, so the diagnostic is put together by
            // hand instead of by `recordFailure`.
            SpeechRecognitionFailure empty;
            empty.domain = QString();
            empty.code = 0;
            empty.stage = QStringLiteral("stop");
            empty.kind = SpeechRecognitionFailureKind::noSpeech;
            empty.reason = QStringLiteral("empty-result");
            const SpeechRecognitionFailureDiagnostic diagnostic{empty, std::nullopt, std::nullopt};
            co_await saveDiagnostic(diagnostic);
            if (isCurrent(token)) {
                publish(withResult(Status::speechRecognitionEmpty, result));
            }
        } else if (matchesCanonicalSpeechRecognitionPhrase(result.transcript)) {
            // Completed follows once the save has succeeded; a save that throws ends in the failed
            // state with stage "stop".
            publish(withResult(Status::savingSpeechRecognitionConfirmation, result));
            Future<void> saving = saveSpeechRecognitionConfirmation(dialect);
            co_await saving;
            if (isCurrent(token)) {
                publish(withResult(Status::completed, result));
            }
        } else {
            // A mismatch writes no diagnostic and leaves a confirmation saved earlier untouched.
            publish(withResult(Status::speechRecognitionMismatch, result));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await recordFailure(failure, QStringLiteral("stop"));
    snapshots.cancel();
    if (isCurrent(token)) {
        publish(failedState(failure, QStringLiteral("stop")));
    }
    std::rethrow_exception(failure);
}

// --- Saving --------------------------------------------------------------------------------------

Future<void> SpeechInputSetupSession::saveMicrophoneConfirmation() {
    // The setup is saved as a whole, so both recognition flags are read back and passed along;
    // otherwise repeating the microphone test would lose them.
    const SpeechInputSetup saved = requireConfiguration().speechInputSetup();
    return stateStore_->saveSpeechInputSetup(
        SpeechInputSetup(true, saved.usSpeechRecognitionConfirmed(), saved.ukSpeechRecognitionConfirmed()));
}

Future<void> SpeechInputSetupSession::saveSpeechRecognitionConfirmation(EnglishDialect dialect) {
    // With `us` confirmed and `uk` under test, the flags become true || false and false || true,
    // so both are set afterwards.
    const SpeechInputSetup saved = requireConfiguration().speechInputSetup();
    // A confirmation is only ever added: the other dialect's flag stays as saved.
    return stateStore_->saveSpeechInputSetup(SpeechInputSetup(
        saved.microphoneConfirmed(), saved.usSpeechRecognitionConfirmed() || dialect == EnglishDialect::us,
        saved.ukSpeechRecognitionConfirmed() || dialect == EnglishDialect::uk));
}

Future<void> SpeechInputSetupSession::recordFailure(std::exception_ptr failure, QString stage) {
    auto self = shared_from_this();
    std::optional<SpeechRecognitionFailureDiagnostic> diagnostic;
    try {
        // Rethrown to sort the failure by its type. Types without a handler of their own leave the
        // diagnostic empty, and nothing is written for them.
        std::rethrow_exception(failure);
    } catch (const SpeechRecognitionTimeout&) {
        // The bounded recognition has written the time-out already.
    } catch (const ExternalCapabilityFailure& capabilityFailure) {
        diagnostic = SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(capabilityFailure, stage);
    } catch (...) {
    }
    // Saved out here because co_await cannot stand in the handlers above.
    if (diagnostic) {
        co_await saveDiagnostic(std::move(*diagnostic));
    }
}

Future<void> SpeechInputSetupSession::saveDiagnostic(SpeechRecognitionFailureDiagnostic diagnostic) {
    auto self = shared_from_this();
    // The diagnostics are write-only: a journal that cannot be written never stops the check.
    try {
        Future<void> saving = failures_->save(std::move(diagnostic));
        co_await saving;
    } catch (...) {
    }
}

Future<void> SpeechInputSetupSession::recognitionRecheck(std::uint64_t token, std::exception_ptr before,
                                                         std::int64_t code) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    // No state is published before the check, so the earlier failure stays on screen while it
    // runs.
    try {
        Future<void> checked = recognition_->check(testedDialect());
        co_await checked;
    } catch (...) {
        failure = std::current_exception();
    }
    // A different failure in the state means that something was published during the check, and
    // its answer no longer applies.
    if (!isCurrent(token) || state_.failure != before) {
        co_return;
    }
    if (const std::optional<SpeechRecognitionFailure> still =
            speechRecognitionNotSetUp(failure, QStringLiteral("check"))) {
        // The same code leaves the state alone and listeners hear nothing. A different code
        // replaces the failure but keeps the earlier stage, so one that arose at "start" is still
        // shown as such.
        if (still->code != code) {
            publish(failedState(failure, state_.failedStage));
        }
        co_return;
    }
    // Set up now, or the check could not tell (it timed out): the check's start finds out, as before.
    publish(withStatus(Status::idle));
}

}  // namespace quorbel
