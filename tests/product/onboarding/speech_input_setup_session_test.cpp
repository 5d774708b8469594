/*
 * Drives a speech input setup session through its microphone check, its speech check, cancel and
 * dispose, on a virtual scheduler with fake platform channels. A test queues the answer of a
 * channel call, calls the session and settles the returned future. It then compares the published
 * statuses, the session's current state, the saved setup and the failure journal. An answer has to
 * be queued before the call that uses it. The fixture keeps one session and one list of published
 * states, which begin() renews, while the channels' call counts run on through a whole test.
 */
#include "product/services/onboarding/speech_input_setup_session.h"

#include "product/services/onboarding/speech_recognition_test_phrase.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/onboarding/onboarding_test_support.h"

#include "foundation/files/file_system_error.h"

#include <QStringList>

namespace quorbel {
namespace {

using Status = SpeechInputSetupStatus;
using test::FakeAnswer;
using test::settle;

// Rethrowing is how the stored exception's type is recovered, so `failure` has to be set:
// std::rethrow_exception has undefined behaviour on a null pointer. An exception of another type
// gives a fixed text, which makes the comparison in the test fail readably instead of letting the
// exception escape.
QString failureCode(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ExternalCapabilityFailure& capabilityFailure) {
        return capabilityFailure.code();
    } catch (...) {
        return QStringLiteral("(other failure)");
    }
}

// Runs the scheduler until the future fails with a StateError and returns its message, so that the
// misuse tests can compare the exact text.
template <class T>
QString stateErrorOf(VirtualScheduler& scheduler, const Future<T>& future) {
    return test::failureOf<StateError>(scheduler, future).message();
}

// Adds the session under test to the onboarding host, together with a recording of the states it
// publishes. The tests compare both sides: `published` shows the path taken, session->state()
// shows where it ended.
class SpeechInputSetupSessionTest : public test::OnboardingHostTest {
protected:
    // A session of `dialect` (none: the configuration's) over a configuration with `setup`.
    void begin(SpeechInputSetup setup, std::optional<EnglishDialect> dialect = std::nullopt,
               EnglishDialect configured = EnglishDialect::us) {
        // Saves of an earlier round are dropped, so a test that calls this once per case can count
        // the saves of that case alone.
        saved->clear();
        loadConfiguration(configured, setup);
        session = speechInput->startSetup(store, dialect);
        // The old session's states go before the new one is heard. Listening starts ahead of any
        // operation and does not replay the current state, so the first entry is the one the first
        // operation publishes.
        published.clear();
        subscription = session->states().listen(
            [this](const SpeechInputSetupSessionState& state) { published.push_back(state); });
    }

    // The statuses published since the last call.
    QStringList statuses() {
        // States reach the listener through the scheduler, so pending work has to run before the
        // list is read.
        scheduler.runUntilIdle();
        QStringList names;
        for (const auto& state : published) {
            names.append(speechInputSetupStatusName(state.status));
        }
        // Emptying the list makes each call a checkpoint: the next one reports only what came
        // after this one. Tests also call it just to discard states they do not compare.
        published.clear();
        return names;
    }
    // Reads the session directly, without running the scheduler or consuming `published`, so it
    // can be used between two calls of statuses().
    Status status() const { return session->state().status; }

    // Runs the microphone check with one level sample of `peak` (none: no sample at all).
    void runMicrophoneCheck(std::optional<double> peak) {
        // The start has to finish first, since a level sample belongs to a listening microphone
        // and a finish is refused while none is active.
        settle(scheduler, session->startMicrophoneTest());
        if (peak) {
            // The level is half the peak, which shows that the verdict rests on the peak: at a
            // peak of 0.15 the level is only 0.075, and the check still confirms the microphone.
            sendLevel(*peak / 2, *peak);
        }
        auto finishing = session->finishMicrophoneTest();
        settle(scheduler, finishing);
    }
    // Starts the speech check, sends one live update and stops it with `transcript`.
    Future<void> runSpeechCheck(const QString& transcript) {
        settle(scheduler, session->startSpeechRecognitionTest());
        // The live update publishes a second speechRecognitionActive state, which the expected
        // status lists below count on.
        sendUpdate(QStringLiteral("every"), 500, 0.4);
        // The stop answer has to be queued before the finish, because finishing is what calls
        // stop.
        answerStop(transcript);
        auto finishing = session->finishSpeechRecognitionTest();
        // The future is handed back rather than settled here, so the caller decides whether to
        // expect success or a failure.
        finishing.ignore();
        scheduler.runUntilIdle();
        return finishing;
    }

    std::shared_ptr<SpeechInputSetupSession> session;
    std::vector<SpeechInputSetupSessionState> published;
    StreamSubscription subscription;
};

// Walks the boundary from both sides: 0.149 is too quiet and 0.15 is confirmed. No sample and a
// sample of 0.0 end alike, as no input, but differ in the published states.
TEST_F(SpeechInputSetupSessionTest, TheMicrophoneIsConfirmedFromAPeakOfFifteenHundredths) {
    const struct {
        std::optional<double> peak;
        Status outcome;
        bool saved;
    } cases[] = {
        {std::nullopt, Status::noMicrophoneInput, false},
        {0.0, Status::noMicrophoneInput, false},
        {0.149, Status::microphoneTooQuiet, false},
        {0.15, Status::microphoneConfirmed, true},
        {0.9, Status::microphoneConfirmed, true},
    };
    for (const auto& entry : cases) {
        // The trace shows -1 for the case without a sample, which keeps it apart from the peak of
        // 0.0.
        SCOPED_TRACE(entry.peak.value_or(-1));
        // Only the last flag, the UK dialect, is set at first. It has to survive both a
        // confirmation and a failed check.
        begin(SpeechInputSetup(false, false, true));
        // The channel is shared by all the cases and its count keeps growing, so the check is
        // measured as a difference.
        const int stopsBefore = microphoneChannel.callCount(QStringLiteral("stop"));
        runMicrophoneCheck(entry.peak);
        EXPECT_EQ(status(), entry.outcome);
        // The first microphoneActive comes from the start itself and a second one from the sample.
        // A peak of 0.149 therefore gives startingMicrophone, microphoneActive, microphoneActive,
        // stopping, microphoneTooQuiet. Without a sample there is one microphoneActive less.
        QStringList expected{"startingMicrophone", "microphoneActive"};
        if (entry.peak) {
            expected.append(QStringLiteral("microphoneActive"));
        }
        expected.append(QStringLiteral("stopping"));
        // The saving state appears only on the way to a confirmation; the other outcomes go
        // straight from stopping to their verdict.
        if (entry.saved) {
            expected.append(QStringLiteral("savingMicrophoneConfirmation"));
        }
        expected.append(speechInputSetupStatusName(entry.outcome));
        EXPECT_EQ(statuses(), expected);
        // The outcome carries the reading of the check; only a confirmation is saved, and it keeps
        // the dialect flags.
        ASSERT_TRUE(session->state().reading);
        // Without a sample the reading is still present, with a peak of 0.0, so a missing sample
        // does not mean a missing reading.
        EXPECT_EQ(session->state().reading->peak(), entry.peak.value_or(0.0));
        EXPECT_EQ(savedSetup(), SpeechInputSetup(entry.saved, false, true));
        EXPECT_EQ(saved->size(), entry.saved ? 1u : 0u);
        EXPECT_EQ(microphoneChannel.callCount(QStringLiteral("stop")), stopsBefore + 1);
        // Finishing also ends the subscription to the level stream; otherwise later samples could
        // still reach a finished check.
        EXPECT_FALSE(levels.isListening());
        // Whatever the outcome, the check can run again.
        settle(scheduler, session->startMicrophoneTest());
        EXPECT_EQ(status(), Status::microphoneActive);
        // The check restarted above is still running, so it is disposed of before begin() replaces
        // the session.
        settle(scheduler, session->dispose());
    }
    // Too quiet or silent input is a verdict on the check, not a platform failure, so the journal
    // stays empty through all the cases.
    EXPECT_TRUE(failures->saved.empty());
}

TEST_F(SpeechInputSetupSessionTest, EveryReadingWhileTheMicrophoneListensIsPublished) {
    begin(SpeechInputSetup());
    settle(scheduler, session->startMicrophoneTest());
    sendLevel(0.1, 0.1);
    sendLevel(0.3, 0.3);
    // The four states are the start, the active state and one for each sample. The list is read
    // directly here, because statuses() would keep the names only and clear the readings.
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(published[0].status, Status::startingMicrophone);
    // There is no reading while the microphone is starting. The active state then begins with a
    // silent one, before a sample has arrived.
    EXPECT_FALSE(published[0].reading);
    EXPECT_EQ(published[1].reading, MicrophoneReading::silent());
    EXPECT_EQ(published[3].status, Status::microphoneActive);
    EXPECT_EQ(published[3].reading->peak(), 0.3);
    // The fields of the speech check and of a failure stay empty during a microphone check that
    // goes well.
    EXPECT_FALSE(published[3].snapshot || published[3].result || published[3].failure || published[3].failedStage);
}

TEST_F(SpeechInputSetupSessionTest, AMicrophoneThatFailsToStartIsRecordedAndReportedAsAFailedStart) {
    begin(SpeechInputSetup());
    // A queued answer serves one call only, which is why the last start of this test succeeds
    // without any reset.
    microphoneChannel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("audio_input_busy")));
    // The failure shows in two places: the returned future fails with it, and the failed state
    // carries it for whoever only watches the states.
    const auto failure = test::failureOf<ExternalCapabilityFailure>(scheduler, session->startMicrophoneTest());
    EXPECT_EQ(failure.code(), QStringLiteral("audio_input_busy"));
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "failed"}));
    EXPECT_EQ(session->state().failedStage, QStringLiteral("start"));
    EXPECT_EQ(failureCode(session->state().failure), QStringLiteral("audio_input_busy"));
    ASSERT_EQ(failures->saved.size(), 1u);
    EXPECT_EQ(failures->saved[0].failure.stage, QStringLiteral("start"));
    // A code without a more specific meaning for recognition is filed as unknown, but it is still
    // filed.
    EXPECT_EQ(failures->saved[0].failure.kind, SpeechRecognitionFailureKind::unknown);
    // A journal that cannot be written changes nothing for the learner.
    failures->failing = true;
    microphoneChannel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("audio_input_busy")));
    EXPECT_THROW(settle(scheduler, session->startMicrophoneTest()), ExternalCapabilityFailure);
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "failed"}));
    // Nothing is left active: the next start is accepted.
    settle(scheduler, session->startMicrophoneTest());
    EXPECT_EQ(status(), Status::microphoneActive);
}

TEST_F(SpeechInputSetupSessionTest, ARefusedPermissionIsPublishedAndItsSettingsOpen) {
    begin(SpeechInputSetup(true, false, false));
    // A refusal is an ordinary answer of false, not an error. The future therefore completes
    // normally, and the refusal shows only in the status.
    permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
    settle(scheduler, session->startMicrophoneTest());
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "microphonePermissionDenied"}));
    // Permission is asked before the microphone is touched, so a refusal leaves the audio channel
    // without a single call.
    EXPECT_EQ(microphoneChannel.callCount(), 0);
    // Which settings open depends on the permission refused last: here the microphone's, further
    // down those of speech recognition.
    settle(scheduler, session->openDeniedPermissionSettings());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openMicrophoneSettings")), 1);

    // The speech check needs both permissions and asks for the microphone first. When that is
    // refused, the second question is not put at all.
    permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
    settle(scheduler, session->startSpeechRecognitionTest());
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "microphonePermissionDenied"}));
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("ensureSpeechRecognitionAuthorized")), 0);

    // This time the microphone question gets its default answer and passes, so the check gets as
    // far as the recognition permission and stops there.
    permissionChannel.onNext(QStringLiteral("ensureSpeechRecognitionAuthorized"), FakeAnswer::value(false));
    settle(scheduler, session->startSpeechRecognitionTest());
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "speechRecognitionPermissionDenied"}));
    EXPECT_EQ(recognitionChannel.callCount(), 0);
    settle(scheduler, session->openDeniedPermissionSettings());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openSpeechRecognitionSettings")), 1);
    // The microphone settings still count one opening, from the first refusal: the second call
    // opened the recognition settings instead of both.
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openMicrophoneSettings")), 1);
    EXPECT_TRUE(failures->saved.empty());

    // The pass-throughs.
    settle(scheduler, session->openSoundInputSettings());
    settle(scheduler, session->openDictationSettings());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openSoundInputSettings")), 1);
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openDictationSettings")), 1);
}

// Runs each transcript in both dialects. A match ignores case, punctuation and one leading
// greeting but not a wrong or missing word. A transcript with no words left gets an outcome of its
// own rather than a mismatch.
TEST_F(SpeechInputSetupSessionTest, TheSpeechCheckPassesOnTheTestSentenceInEitherDialect) {
    const QString phrase = canonicalSpeechRecognitionPhrase();
    // The normalised sentence is the base of the variants, so the cases stay valid when the
    // wording of the test sentence changes.
    const QString words = normalizeSpeechRecognitionTranscript(phrase);
    const struct {
        QString transcript;
        Status outcome;
    } cases[] = {
        {phrase, Status::completed},
        {QStringLiteral("Hello! ") + words.toUpper(), Status::completed},
        {QStringLiteral("good morning ") + words + QStringLiteral("..."), Status::completed},
        // Near misses: two greetings, a different last word, a word missing.
        {QStringLiteral("hello hi ") + words, Status::speechRecognitionMismatch},
        {words.left(words.lastIndexOf(QLatin1Char(' '))) + QStringLiteral(" coffee"), Status::speechRecognitionMismatch},
        {words.left(words.lastIndexOf(QLatin1Char(' '))), Status::speechRecognitionMismatch},
        {QStringLiteral("good"), Status::speechRecognitionMismatch},
        // Nothing left to compare.
        {QString(), Status::speechRecognitionEmpty},
        {QStringLiteral("?! ..."), Status::speechRecognitionEmpty},
    };
    for (const auto dialect : {EnglishDialect::us, EnglishDialect::uk}) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(englishDialectName(dialect).toStdString() + " " + entry.transcript.toStdString());
            failures->saved.clear();
            // The session's dialect is the configuration's.
            begin(SpeechInputSetup(true, false, false), std::nullopt, dialect);
            settle(scheduler, runSpeechCheck(entry.transcript));
            // A pass adds the saving state before completed. A mismatch or an empty transcript
            // ends right after stopping, and nothing is saved.
            const bool passed = entry.outcome == Status::completed;
            EXPECT_EQ(statuses(), passed ? (QStringList{"startingSpeechRecognition", "speechRecognitionActive",
                                                        "speechRecognitionActive", "stopping",
                                                        "savingSpeechRecognitionConfirmation", "completed"})
                                         : (QStringList{"startingSpeechRecognition", "speechRecognitionActive",
                                                        "speechRecognitionActive", "stopping",
                                                        speechInputSetupStatusName(entry.outcome)}));
            ASSERT_TRUE(session->state().result);
            // The result keeps what was heard, trimmed but not normalised: capitals and
            // punctuation are still in it, although the comparison ignored them.
            EXPECT_EQ(session->state().result->transcript, entry.transcript.trimmed());
            // The channel has collected the starts of all the cases so far; the last one belongs
            // to this case.
            EXPECT_EQ(recognitionChannel.callsTo(QStringLiteral("start")).back().arguments.asMap().value(
                          QStringLiteral("dialect")),
                      ChannelValue(englishDialectName(dialect)));
            // Only the flag of the dialect just checked is set. A pass in UK English saves (true,
            // false, true) and leaves the US flag unset.
            EXPECT_EQ(savedSetup(), SpeechInputSetup(true, passed && dialect == EnglishDialect::us,
                                                     passed && dialect == EnglishDialect::uk));
            // An empty transcript goes into the journal although the stop itself succeeded, as
            // noSpeech with the reason empty-result. A mismatch does not, since the recogniser did
            // its work.
            if (entry.outcome == Status::speechRecognitionEmpty) {
                ASSERT_EQ(failures->saved.size(), 1u);
                EXPECT_EQ(QString::fromUtf8(failures->saved[0].toJsonLine()),
                          QStringLiteral(R"({"domain":"","code":0,"stage":"stop","variant":"noSpeech",)"
                                         R"("reason":"empty-result"})"));
            } else {
                EXPECT_TRUE(failures->saved.empty());
            }
            EXPECT_FALSE(updates.isListening());
            settle(scheduler, session->dispose());
        }
    }
}

TEST_F(SpeechInputSetupSessionTest, AConfirmationAddsItsDialectAndKeepsTheOther) {
    // The session's own dialect wins over the configuration's.
    begin(SpeechInputSetup(true, true, false), EnglishDialect::uk, EnglishDialect::us);
    settle(scheduler, runSpeechCheck(canonicalSpeechRecognitionPhrase()));
    EXPECT_EQ(status(), Status::completed);
    EXPECT_EQ(savedSetup(), SpeechInputSetup(true, true, true));
    // A later microphone confirmation keeps both.
    runMicrophoneCheck(0.5);
    EXPECT_EQ(savedSetup(), SpeechInputSetup(true, true, true));
}

TEST_F(SpeechInputSetupSessionTest, RecognitionFailuresAreRecordedOnceAndPublishedWithTheirStage) {
    begin(SpeechInputSetup(true, false, false));
    recognitionChannel.onNext(QStringLiteral("start"),
                              FakeAnswer::error(QStringLiteral("speech_recognizer_unavailable")));
    EXPECT_THROW(settle(scheduler, session->startSpeechRecognitionTest()), ExternalCapabilityFailure);
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "failed"}));
    // The stage names the call that failed, start here and stop below, and is the same in the
    // published state and in the journal.
    EXPECT_EQ(session->state().failedStage, QStringLiteral("start"));
    ASSERT_EQ(failures->saved.size(), 1u);
    EXPECT_EQ(failures->saved[0].failure.stage, QStringLiteral("start"));

    // The journal is emptied before each part, so a size of one proves that the failure was
    // written once and not twice.
    failures->saved.clear();
    settle(scheduler, session->startSpeechRecognitionTest());
    recognitionChannel.onNext(QStringLiteral("stop"),
                              FakeAnswer::error(QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110")));
    EXPECT_THROW(settle(scheduler, session->finishSpeechRecognitionTest()), ExternalCapabilityFailure);
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "speechRecognitionActive", "stopping", "failed"}));
    EXPECT_EQ(session->state().failedStage, QStringLiteral("stop"));
    ASSERT_EQ(failures->saved.size(), 1u);
    EXPECT_EQ(failures->saved[0].failure.stage, QStringLiteral("stop"));
    // The kind is worked out from the native error in the code. This one counts as noSpeech, while
    // other codes stay unknown.
    EXPECT_EQ(failures->saved[0].failure.kind, SpeechRecognitionFailureKind::noSpeech);

    // A stop that never answers times out; the bounded recognition writes the time-out, the
    // session does not write it again.
    failures->saved.clear();
    settle(scheduler, session->startSpeechRecognitionTest());
    // A held answer never arrives by itself, so only the virtual clock can end this stop.
    recognitionChannel.onNext(QStringLiteral("stop"), FakeAnswer::hold());
    auto finishing = session->finishSpeechRecognitionTest();
    finishing.ignore();
    // Moves the virtual clock past the limit for a stop in one step; no real time is spent
    // waiting.
    scheduler.advance(60'000);
    const auto timeout = test::failureOf<SpeechRecognitionTimeout>(scheduler, finishing);
    EXPECT_EQ(timeout.code(), QStringLiteral("speech_recognition_timeout.recognizer_stop"));
    EXPECT_EQ(status(), Status::failed);
    ASSERT_EQ(failures->saved.size(), 1u);
    // The journal's reason is the last part of the exception's code:
    // speech_recognition_timeout.recognizer_stop is filed as recognizer_stop.
    EXPECT_EQ(failures->saved[0].failure.reason, QStringLiteral("recognizer_stop"));
}

// "Check again" after a start that found the speech model missing asks the host to look at the
// model, never to listen: still missing, the failed state stays as it is (a changed failure is
// published); set up now, or no answer in time, the check can start again.
TEST_F(SpeechInputSetupSessionTest, CheckAgainLooksAtTheSpeechModelWithoutListening) {
    begin(SpeechInputSetup(true, false, false));
    recognitionChannel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.201")));
    EXPECT_THROW(settle(scheduler, session->startSpeechRecognitionTest()), ExternalCapabilityFailure);
    ASSERT_EQ(status(), Status::failed);
    // Discards the states of the failed start, so that the next comparison sees only what the
    // recheck publishes.
    statuses();
    // Keeps the exception itself and not just its code. Two exception pointers are equal only when
    // they refer to the same object, so the comparison below proves that the state was left
    // untouched.
    const std::exception_ptr first = session->state().failure;

    // The same code as the failed start means that nothing has changed, so no new state is
    // published.
    recognitionChannel.onNext(QStringLiteral("check"), FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.201")));
    settle(scheduler, session->recheckSpeechRecognition());
    EXPECT_EQ(statuses(), QStringList());
    EXPECT_EQ(session->state().failure, first);
    ASSERT_EQ(recognitionChannel.callCount(QStringLiteral("check")), 1);
    EXPECT_EQ(recognitionChannel.callsTo(QStringLiteral("check")).front().arguments,
              ChannelValue(ChannelMap{{QStringLiteral("dialect"), QStringLiteral("us")}}));

    // A different code replaces the failure and is published as a second failed state. Its stage
    // remains start, because that is still the step the learner has to get past.
    recognitionChannel.onNext(QStringLiteral("check"), FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.102")));
    settle(scheduler, session->recheckSpeechRecognition());
    EXPECT_EQ(statuses(), QStringList{"failed"});
    EXPECT_EQ(failureCode(session->state().failure), QStringLiteral("speech_native_error.kLSRErrorDomain.102"));
    EXPECT_EQ(session->state().failedStage, QStringLiteral("start"));

    recognitionChannel.onNext(QStringLiteral("check"), FakeAnswer::value());
    settle(scheduler, session->recheckSpeechRecognition());
    EXPECT_EQ(statuses(), QStringList{"idle"});
    // The single start is the one that failed at the top; the three rechecks used the check call
    // only.
    EXPECT_EQ(recognitionChannel.callCount(QStringLiteral("start")), 1) << "nothing listened";

    // A host that does not answer in time: the check can start again, and finds out itself.
    recognitionChannel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.102")));
    EXPECT_THROW(settle(scheduler, session->startSpeechRecognitionTest()), ExternalCapabilityFailure);
    statuses();
    recognitionChannel.onNext(QStringLiteral("check"), FakeAnswer::hold());
    // Emptied before the recheck, so that the one entry found below is the time-out of the check
    // and not the failed start.
    failures->saved.clear();
    auto checking = session->recheckSpeechRecognition();
    checking.ignore();
    // The limit is read from the standard limits, so this step follows along if the limit is
    // changed.
    scheduler.advance(SpeechRecognitionLimits::standard().checkTimeout.count());
    // The recheck completes normally although the host stayed silent. The time-out is only written
    // to the journal, and the session returns to idle so that a real start can be tried.
    settle(scheduler, checking);
    EXPECT_EQ(statuses(), QStringList{"idle"});
    ASSERT_EQ(failures->saved.size(), 1u);
    EXPECT_EQ(failures->saved[0].failure.stage, QStringLiteral("check"));
    EXPECT_EQ(failures->saved[0].failure.reason, QStringLiteral("recognizer_check"));
}

TEST_F(SpeechInputSetupSessionTest, AConfirmationThatCannotBeSavedEndsAsFailed) {
    // This store loads a configuration, but its writer fails each time. begin() is not used, as it
    // would set the session up over the fixture's normal store.
    store = ApplicationStateStore::create(
        [] {
            return makeReadyFuture(ApplicationState(ApplicationStateFields{.userConfiguration = UserConfiguration(
                                                                               EnglishDialect::us)}));
        },
        [](ApplicationState) {
            return makeFailedFuture<void>(std::make_exception_ptr(FileSystemError(QStringLiteral("Cannot write file"), QStringLiteral("/data/state.json"), 28)));
        });
    // The store has to be loaded first, since a check is refused while there is no application
    // data.
    settle(scheduler, store->load());
    session = speechInput->startSetup(store, std::nullopt);
    subscription = session->states().listen(
        [this](const SpeechInputSetupSessionState& state) { published.push_back(state); });
    settle(scheduler, session->startMicrophoneTest());
    sendLevel(0.4, 0.4);
    // The write error reaches the caller with its own type, not wrapped as a capability failure.
    EXPECT_THROW(settle(scheduler, session->finishMicrophoneTest()), FileSystemError);
    const QStringList seen = statuses();
    // Guards the slice below, which takes the last two names of the list.
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.mid(seen.size() - 2), (QStringList{"savingMicrophoneConfirmation", "failed"}));
    EXPECT_EQ(session->state().reading->peak(), 0.4);
    // A stage belongs to a call of the audio platform. The microphone had started and stopped
    // properly here, so there is none to name.
    EXPECT_FALSE(session->state().failedStage);
    // The confirmation is not kept in memory either when it could not be written, so the store
    // does not claim more than was saved.
    EXPECT_FALSE(store->data()->userConfiguration()->speechInputSetup().microphoneConfirmed());
    // Not a platform failure: nothing in the recognition journal.
    EXPECT_TRUE(failures->saved.empty());
}

TEST_F(SpeechInputSetupSessionTest, EveryMisuseIsRefusedWithItsOwnText) {
    begin(SpeechInputSetup());
    EXPECT_EQ(stateErrorOf(scheduler, session->finishMicrophoneTest()),
              QStringLiteral("The requested speech-input session is not active."));
    EXPECT_EQ(stateErrorOf(scheduler, session->finishSpeechRecognitionTest()),
              QStringLiteral("The requested speech-input session is not active."));
    EXPECT_EQ(stateErrorOf(scheduler, session->openDeniedPermissionSettings()),
              QStringLiteral("There is no denied audio permission to resolve."));
    // The default setup has no confirmed microphone, and the speech check depends on that flag.
    EXPECT_EQ(stateErrorOf(scheduler, session->startSpeechRecognitionTest()),
              QStringLiteral("The microphone test must succeed before speech recognition starts."));
    // A refused call leaves no trace in the published states, so a screen that follows them does
    // not flicker on a misuse.
    EXPECT_TRUE(statuses().isEmpty());

    settle(scheduler, session->startMicrophoneTest());
    EXPECT_EQ(stateErrorOf(scheduler, session->startMicrophoneTest()),
              QStringLiteral("Another speech-input operation is already active."));
    // An active microphone check does not satisfy the finish of the speech check; each finish
    // accepts only its own kind.
    EXPECT_EQ(stateErrorOf(scheduler, session->finishSpeechRecognitionTest()),
              QStringLiteral("The requested speech-input session is not active."));
    // While an operation runs, even its own finish waits its turn.
    microphoneChannel.onNext(QStringLiteral("stop"), FakeAnswer::hold());
    auto finishing = session->finishMicrophoneTest();
    scheduler.runUntilIdle();
    EXPECT_EQ(stateErrorOf(scheduler, session->finishMicrophoneTest()),
              QStringLiteral("The requested speech-input session is not active."));
    EXPECT_EQ(stateErrorOf(scheduler, session->startMicrophoneTest()),
              QStringLiteral("Another speech-input operation is already active."));
    // Releasing the held stop lets the first finish run to its end; the refusals in between have
    // not disturbed it.
    microphoneChannel.takeHeld(QStringLiteral("stop")).success(ChannelValue());
    settle(scheduler, finishing);

    // Without data or without a configuration nothing starts.
    auto unloaded = test::memoryStore(ApplicationState());
    auto early = speechInput->startSetup(unloaded, EnglishDialect::us);
    EXPECT_EQ(stateErrorOf(scheduler, early->startMicrophoneTest()),
              QStringLiteral("Application data must load before audio setup starts."));
    settle(scheduler, unloaded->load());
    EXPECT_EQ(stateErrorOf(scheduler, early->startSpeechRecognitionTest()),
              QStringLiteral("An English dialect must be selected before audio setup."));

    settle(scheduler, session->dispose());
    // A disposed session refuses through the returned futures and does not throw, so all four
    // calls can be made before the first one is examined.
    for (const auto& refused : {session->startMicrophoneTest(), session->finishMicrophoneTest(),
                                session->startSpeechRecognitionTest(), session->finishSpeechRecognitionTest()}) {
        EXPECT_EQ(stateErrorOf(scheduler, refused), QStringLiteral("Speech-input setup is disposed."));
    }
    // Of all the attempts in this test only one start reached the microphone; the refused ones
    // stopped before the channel.
    EXPECT_EQ(microphoneChannel.callCount(QStringLiteral("start")), 1);
}

// A cancel cannot interrupt a start that the platform is still working on. It waits for the answer
// and then stops the microphone, which would otherwise stay on with nobody using it.
TEST_F(SpeechInputSetupSessionTest, CancelDuringTheMicrophoneStartDropsItsResultAndStopsTheMicrophone) {
    begin(SpeechInputSetup());
    microphoneChannel.onNext(QStringLiteral("start"), FakeAnswer::hold());
    auto starting = session->startMicrophoneTest();
    scheduler.runUntilIdle();
    auto cancelling = session->cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(cancelling.isCompleted()) << "the cancel waits for the start";
    microphoneChannel.takeHeld(QStringLiteral("start")).success(ChannelValue());
    settle(scheduler, cancelling);
    // The overtaken start completes without an error, and microphoneActive is missing from the
    // states below: its late success is not shown.
    settle(scheduler, starting);
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "stopping", "idle"}));
    EXPECT_EQ(microphoneChannel.callCount(QStringLiteral("stop")), 1);
    EXPECT_FALSE(levels.isListening());
    // A new check may start.
    settle(scheduler, session->startMicrophoneTest());
    EXPECT_EQ(status(), Status::microphoneActive);
}

TEST_F(SpeechInputSetupSessionTest, CancelAndDisposeReleaseTheActiveAudio) {
    begin(SpeechInputSetup(true, false, false));
    // Nothing active: straight to idle.
    settle(scheduler, session->cancel());
    EXPECT_EQ(statuses(), (QStringList{"idle"}));

    settle(scheduler, session->startSpeechRecognitionTest());
    // Recognition is released through the channel's cancel and not its stop, because the
    // transcript is no longer wanted.
    settle(scheduler, session->cancel());
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "speechRecognitionActive", "stopping", "idle"}));
    EXPECT_EQ(recognitionChannel.callCount(QStringLiteral("cancel")), 1);

    // A release that fails is published and rethrown.
    settle(scheduler, session->startMicrophoneTest());
    // The release of the microphone goes through stop, so that is the call that has to fail here.
    microphoneChannel.onNext(QStringLiteral("stop"), FakeAnswer::error(QStringLiteral("audio_input_unavailable")));
    EXPECT_THROW(settle(scheduler, session->cancel()), ExternalCapabilityFailure);
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "microphoneActive", "stopping", "failed"}));
    EXPECT_EQ(failureCode(session->state().failure), QStringLiteral("audio_input_unavailable"));

    // Dispose during a check: the audio goes, `disposed` is the last state, and the stream ends.
    settle(scheduler, session->startMicrophoneTest());
    bool ended = false;
    // A second listener on the same stream, interested only in its end. It leaves the recording in
    // `published` alone.
    auto end = session->states().listen([](const SpeechInputSetupSessionState&) {}, {}, [&ended] { ended = true; });
    settle(scheduler, session->dispose());
    // Dispose runs the same release as a cancel, through stopping and idle, before it closes with
    // disposed.
    EXPECT_EQ(statuses(), (QStringList{"startingMicrophone", "microphoneActive", "stopping", "idle", "disposed"}));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(session->isDisposed());
    // Repeating dispose, or cancelling afterwards, completes quietly and publishes nothing, unlike
    // the start and finish calls, which are refused once disposed.
    settle(scheduler, session->dispose());
    settle(scheduler, session->cancel());
    EXPECT_TRUE(statuses().isEmpty());
    // Readings after dispose publish nothing.
    EXPECT_FALSE(levels.send(ChannelMap{{QStringLiteral("level"), 0.5}, {QStringLiteral("peak"), 0.5}}));
    EXPECT_EQ(status(), Status::disposed);
}

TEST_F(SpeechInputSetupSessionTest, AStartOvertakenByDisposeEndsSilently) {
    begin(SpeechInputSetup(true, false, false));
    recognitionChannel.onNext(QStringLiteral("start"), FakeAnswer::hold());
    // The clock stands still while the start is held, so it cannot time out.
    auto starting = session->startSpeechRecognitionTest();
    // Advancing by zero runs the work that is due without moving the clock, which brings the start
    // as far as the held channel call.
    scheduler.advance(0);
    auto disposing = session->dispose();
    scheduler.advance(0);
    EXPECT_FALSE(disposing.isCompleted()) << "dispose waits for the start";
    recognitionChannel.takeHeld(QStringLiteral("start")).success(ChannelValue());
    settle(scheduler, disposing);
    settle(scheduler, starting);
    // The sequence skips speechRecognitionActive: by the time the start succeeded the session was
    // already closing, so the recogniser was cancelled instead of shown as listening.
    EXPECT_EQ(statuses(), (QStringList{"startingSpeechRecognition", "stopping", "idle", "disposed"}));
    // The late start was let go of at once.
    EXPECT_EQ(recognitionChannel.callCount(QStringLiteral("cancel")), 1);
    EXPECT_FALSE(updates.isListening());
    // Neither the overtaken start nor the dispose may leave an error that no one handles.
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
