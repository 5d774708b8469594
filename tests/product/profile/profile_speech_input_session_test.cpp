// The profile dictation: a recording from start to stop with its live levels, refused
// permissions, a cancel or dispose while the recognizer processes, a recognizer that never
// answers, failed and overtaken starts, and the tutor's voice for the questions.
#include "tests/product/models/qstring_printer.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/services/profile/profile_speech_input_session.h"
#include "product/services/speech_input/speech_input_service.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/state/application_state_store_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;
using test::settle;
using Status = ProfileSpeechInputStatus;

// Uses the one value for both arguments of the sample, so two calls with the same number give
// equal readings and a test can compare whole states.
MicrophoneReading level(double value) {
    return MicrophoneReading::silent().withSample(value, value);
}

// Runs the session and its services over scripted doubles on a virtual clock: nothing native
// answers until a test completes the matching promise. The order of the members matters, because
// each is built from earlier ones: the output service needs the synthesis, the input service needs
// the output service, and the session comes from the input service.
class ProfileSpeechInputSessionTest : public ::testing::Test {
protected:
    // Listens before the test acts, so `published` holds each change from the first one on. The
    // idle state a session begins with is not among them; a test reads that from currentState().
    ProfileSpeechInputSessionTest() {
        session->states().listen([this](const ProfileSpeechInputState& state) { published.push_back(state); });
    }
    // Disposes first, then answers the native cancels and speech calls still open, so that the
    // last run of the scheduler can finish what waits on them. Cancels a test has already
    // completed are passed over.
    ~ProfileSpeechInputSessionTest() override {
        session->dispose().ignore();
        for (auto& cancel : recognizer->cancels) {
            if (!cancel->isCompleted()) {
                cancel->complete();
            }
        }
        synthesis->answerEverything();
        scheduler.runUntilIdle();
    }

    // Starts recording: both permissions granted, the native start answered.
    void startRecording() {
        // The first flush takes the call through both permissions to the native start, the second
        // carries the answer back. An ASSERT that fails in here leaves only this helper, not the
        // test that called it.
        Future<void> started = session->start(EnglishDialect::us);
        scheduler.flushMicrotasks();
        ASSERT_FALSE(recognizer->starts.empty());
        // Takes the newest start, because a test that records more than once keeps the earlier
        // ones in the list.
        recognizer->starts.back()->complete();
        scheduler.flushMicrotasks();
        ASSERT_TRUE(started.isCompleted());
        settle(scheduler, started);
        ASSERT_EQ(session->currentState().status, Status::recording);
    }
    // Flushes after adding, so the session has handled the snapshot by the time this returns.
    void sendSnapshot(const QString& transcript, const MicrophoneReading& reading) {
        recognizer->stream.add(SpeechRecognitionSnapshot{transcript, std::chrono::milliseconds(500), reading});
        scheduler.flushMicrotasks();
    }
    // The statuses published since the last call.
    std::vector<QString> takeStatuses() {
        // Lets pending deliveries reach the listener first; otherwise they would turn up in the
        // next call's list instead of this one.
        scheduler.flushMicrotasks();
        std::vector<QString> names;
        for (const auto& state : published) {
            names.push_back(profileSpeechInputStatusName(state.status));
        }
        published.clear();
        return names;
    }
    // Turns the outcome into one line, such as "StateError: Profile speech input was cancelled."
    // Only a Failure is caught; another exception goes on to the test and fails it there.
    template <class T>
    QString failureText(const Future<T>& future) {
        try {
            settle(scheduler, future);
        } catch (const Failure& failure) {
            return failure.typeName() + q(": ") + failure.message();
        }
        // A future that completes normally gives this text, so a missing failure shows up as a
        // readable mismatch.
        return q("no failure");
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<test::ScriptedAudioPermissions> permissions = std::make_shared<test::ScriptedAudioPermissions>();
    std::shared_ptr<test::ScriptedSpeechRecognition> recognizer = std::make_shared<test::ScriptedSpeechRecognition>();
    std::shared_ptr<test::RecordingSpeechFailureStore> failures = std::make_shared<test::RecordingSpeechFailureStore>();
    std::shared_ptr<test::ScriptedSpeechSynthesis> synthesis = std::make_shared<test::ScriptedSpeechSynthesis>();
    std::shared_ptr<SpeechOutputService> speechOutput = SpeechOutputService::create(synthesis);
    std::shared_ptr<SpeechInputService> speechInput =
        SpeechInputService::create(permissions, nullptr, recognizer, speechOutput, failures);
    std::shared_ptr<ProfileSpeechInputSession> session = speechInput->startProfileInput();
    std::vector<ProfileSpeechInputState> published;
};

TEST_F(ProfileSpeechInputSessionTest, ARecordingShowsItsLevelsAndAnswersEverythingSaid) {
    EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::idle, MicrophoneReading::silent()}));
    startRecording();
    EXPECT_EQ(permissions->asked, (QStringList{q("microphone"), q("speechRecognition")}));
    EXPECT_EQ(session->currentState().reading, MicrophoneReading::silent());
    // A second start while recording changes nothing.
    settle(scheduler, session->start(EnglishDialect::uk));
    // Still one native start: the second call completes without failure and does not restart the
    // recognizer for the other dialect.
    EXPECT_EQ(recognizer->starts.size(), 1u);

    sendSnapshot(q("My name"), level(0.4));
    EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::recording, level(0.4)}));

    Future<SpeechRecognitionResult> stopping = session->stop();
    // Nothing is flushed in between: the status is already processing when stop() returns, and the
    // last level shown, 0.4, is kept.
    EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::processing, level(0.4)}));
    // Levels that arrive while the recognizer finishes do not change what is shown.
    sendSnapshot(q("My name is"), level(0.9));
    EXPECT_EQ(session->currentState().reading, level(0.4));

    // A long answer comes back whole: the dictation cuts nothing.
    QString said = q("My name is Zofia Wiśniewska-Kowalczyk, but everybody calls me Zosia. ");
    // Repeats a sentence of 69 characters 200 times and trims the last space, which leaves nearly
    // 13,800 characters.
    said = said.repeated(200).trimmed();
    recognizer->stops[0]->complete(SpeechRecognitionResult{said, level(0.7), {}});
    const SpeechRecognitionResult result = settle(scheduler, stopping);
    EXPECT_EQ(result.transcript, said);
    // The reading that comes with the result replaces the held 0.4, so the idle state shows 0.7.
    EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::idle, level(0.7)}));
    // The first recording comes from the start, the second from the snapshot at 0.4. The snapshot
    // at 0.9 adds no entry, since it came while processing.
    EXPECT_EQ(takeStatuses(),
              (std::vector<QString>{q("recording"), q("recording"), q("processing"), q("idle")}));

    // An empty answer is answered as it is; the screen decides.
    startRecording();
    Future<SpeechRecognitionResult> empty = session->stop();
    scheduler.flushMicrotasks();
    recognizer->stops[1]->complete(SpeechRecognitionResult{});
    EXPECT_EQ(settle(scheduler, empty).transcript, QString());
    // The refusal has to be thrown by the call itself. One that came only through the returned
    // future would run on into ADD_FAILURE.
    try {
        session->stop().ignore();
        ADD_FAILURE() << "stopped while idle";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), q("Profile speech input is not recording."));
    }
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(ProfileSpeechInputSessionTest, ARefusedPermissionLeavesItIdleWithoutAWord) {
    struct Case {
        const char* name;
        bool microphone;
        bool speechRecognition;
    };
    // Refuses one permission at a time, so each refusal is shown to be enough to prevent the
    // recording.
    for (const Case c : {Case{"microphone", false, true}, Case{"speech recognition", true, false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture; without this the second would find four entries instead of
        // two.
        permissions->asked.clear();
        permissions->microphone = c.microphone;
        permissions->speechRecognition = c.speechRecognition;
        // The start completes normally: settle would throw if the refusal were reported as a
        // failure.
        settle(scheduler, session->start(EnglishDialect::uk));
        // Speech recognition is asked for even when the microphone has just been refused, so one
        // attempt covers both questions.
        EXPECT_EQ(permissions->asked, (QStringList{q("microphone"), q("speechRecognition")}));
        EXPECT_TRUE(recognizer->starts.empty());
        // Not even a repeated idle is published, so a listener sees nothing of the attempt.
        EXPECT_TRUE(takeStatuses().empty());
        EXPECT_EQ(session->currentState().status, Status::idle);
    }
    // Once granted, the next start records.
    permissions->microphone = true;
    permissions->speechRecognition = true;
    startRecording();
}

TEST_F(ProfileSpeechInputSessionTest, ACancelOrDisposeWhileProcessingDropsTheLateTranscript) {
    // The cancel has to come first: both passes use the same session, and after dispose it could
    // not record again.
    for (const bool disposing : {false, true}) {
        SCOPED_TRACE(disposing ? "dispose" : "cancel");
        startRecording();
        takeStatuses();
        // The second pass still finds the first pass's cancel in the list, so the check counts
        // from here.
        const std::size_t cancelsBefore = recognizer->cancels.size();
        Future<SpeechRecognitionResult> stopping = session->stop();
        scheduler.flushMicrotasks();
        Future<void> ending = disposing ? session->dispose() : session->cancel();
        scheduler.flushMicrotasks();
        ASSERT_EQ(recognizer->cancels.size(), cancelsBefore + 1);
        recognizer->cancels.back()->complete();
        scheduler.flushMicrotasks();
        // The cancel or dispose completes while the native stop is still unanswered; it waits for
        // the native cancel only.
        ASSERT_TRUE(ending.isCompleted());
        EXPECT_FALSE(ending.hasError());
        // The recognizer answers the stop after all (within its bound): the screen must not apply it.
        recognizer->stops.back()->complete(SpeechRecognitionResult{q("Zofia"), level(0.5), {}});
        // The caller of stop() gets a failure in place of the transcript "Zofia", so it cannot
        // take the late answer for a normal result.
        EXPECT_EQ(failureText(stopping), q("StateError: Profile speech input was cancelled."));
        if (!disposing) {
            // One idle, published by the cancel; the late answer adds no second one. The level
            // goes back to silent and does not become the answer's 0.5.
            EXPECT_EQ(takeStatuses(), (std::vector<QString>{q("processing"), q("idle")}));
            EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::idle, MicrophoneReading::silent()}));
            continue;
        }
        // Dispose passes through idle before disposed, and closes the stream after that last
        // state.
        EXPECT_EQ(takeStatuses(), (std::vector<QString>{q("processing"), q("idle"), q("disposed")}));
        EXPECT_TRUE(session->states().isClosed());
        // Both throw from the call itself. For stop() the disposed message wins over the one about
        // not recording, although both would be true here.
        for (const auto& call : std::vector<std::function<void()>>{
                 [&]() { session->start(EnglishDialect::us).ignore(); },
                 [&]() { session->stop().ignore(); }}) {
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const StateError& error) {
                EXPECT_EQ(error.message(), q("Profile speech input is disposed."));
            }
        }
        // Ending a disposed session again is allowed: both calls complete without failure and
        // publish nothing.
        settle(scheduler, session->cancel());
        settle(scheduler, session->dispose());
        EXPECT_TRUE(takeStatuses().empty());
    }
}

TEST_F(ProfileSpeechInputSessionTest, ARecognizerThatNeverAnswersEndsWithinItsBound) {
    // The native start is bounded by 6 s; the stop of a recording under 3 s by 4 s + 3 x (3 s + 2 s).
    struct Case {
        const char* name;
        bool stopping;
        std::int64_t boundMs;
        const char* code;
    };
    for (const Case c : {Case{"start", false, 6000, "speech_recognition_timeout.recognizer_start"},
                         Case{"stop", true, 19000, "speech_recognition_timeout.recognizer_stop"}}) {
        SCOPED_TRACE(c.name);
        Future<void> call;
        if (c.stopping) {
            startRecording();
            // One second of recording keeps this case under 3 s, where the bound is 4 + 3 x 5 = 19
            // s.
            scheduler.advance(1000);
            // Drops the result so that both cases can be held in one Future<void>; a failure still
            // passes through.
            call = session->stop().then([](const SpeechRecognitionResult&) {});
        } else {
            call = session->start(EnglishDialect::us);
        }
        // Called for two effects: it clears the statuses so far, and its flush brings the call to
        // the recognizer before the clock moves, so the bound counts from here.
        takeStatuses();
        // Checks the bound to the millisecond: at 5999 or 18999 the call is still open, and one
        // more ends it.
        scheduler.advance(c.boundMs - 1);
        EXPECT_FALSE(call.isCompleted());
        scheduler.advance(1);
        scheduler.flushMicrotasks();
        ASSERT_TRUE(call.isCompleted());
        const auto timeout = test::failureOf<SpeechRecognitionTimeout>(scheduler, call);
        EXPECT_EQ(timeout.code(), q(c.code));
        // The start case publishes idle too, although it never reached recording.
        EXPECT_EQ(takeStatuses(), std::vector<QString>{q("idle")});
        EXPECT_EQ(session->currentState(), (ProfileSpeechInputState{Status::idle, MicrophoneReading::silent()}));
        // The abandoned recognizer is released, and the time-out is on record.
        EXPECT_FALSE(recognizer->cancels.empty());
        EXPECT_FALSE(failures->saved.empty());
        // Answers the release and empties both lists. Otherwise the next case could pass its two
        // checks on entries left by this one.
        recognizer->cancels.back()->complete();
        failures->saved.clear();
        recognizer->cancels.clear();
    }
}

TEST_F(ProfileSpeechInputSessionTest, AFailedStartEndsIdleAndAnOvertakenOneEndsSilently) {
    Future<void> started = session->start(EnglishDialect::us);
    scheduler.flushMicrotasks();
    // The recognizer's own failure reaches the caller of start() with its code unchanged, and the
    // session can start again afterwards.
    recognizer->starts[0]->completeException(ExternalCapabilityFailure(q("audio_input_busy")));
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, started).code(), q("audio_input_busy"));
    EXPECT_EQ(takeStatuses(), std::vector<QString>{q("idle")});

    // Cancelled while the recognizer starts: its start then releases it and publishes nothing.
    Future<void> overtaken = session->start(EnglishDialect::us);
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->starts.size(), 2u);
    Future<void> cancelled = session->cancel();
    scheduler.flushMicrotasks();
    ASSERT_TRUE(cancelled.isCompleted());
    // The cancel has completed, but the recognizer is not told yet: its start is still open, and
    // the release follows only once that start is answered.
    EXPECT_TRUE(recognizer->cancels.empty());
    recognizer->starts[1]->complete();
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->cancels.size(), 1u);
    recognizer->cancels[0]->complete();
    // The overtaken start completes normally, so its caller sees no failure for a recording that
    // was cancelled.
    settle(scheduler, overtaken);
    settle(scheduler, cancelled);
    // The single idle belongs to the cancel. A recording entry here would mean the late start had
    // taken the session over.
    EXPECT_EQ(takeStatuses(), std::vector<QString>{q("idle")});
    // After the release a snapshot from the recognizer no longer changes the session.
    sendSnapshot(q("late"), level(0.3));
    EXPECT_TRUE(takeStatuses().empty());
}

TEST_F(ProfileSpeechInputSessionTest, TheQuestionsAreSpokenInTheTutorsVoice) {
    Future<void> spoken = session->speak(q("What is your name?"), q("uk-female"));
    scheduler.flushMicrotasks();
    ASSERT_EQ(synthesis->utterances.size(), 1u);
    EXPECT_EQ(synthesis->utterances[0].request.voiceId, q("uk-female"));
    // This flag is what sets the two calls apart in the test: false for speak(), true for
    // replay().
    EXPECT_FALSE(synthesis->utterances[0].withoutLeadIn);

    // A replay replaces what is queued and speaks the one text.
    Future<void> replayed = session->replay(q("What is your name?"), q("uk-female"));
    scheduler.flushMicrotasks();
    // The replay interrupts speech that is still sounding, so the test answers the stop before it
    // expects the second utterance.
    synthesis->answerStops();
    scheduler.flushMicrotasks();
    ASSERT_EQ(synthesis->utterances.size(), 2u);
    EXPECT_EQ(synthesis->utterances[1].request.text, q("What is your name?"));
    EXPECT_TRUE(synthesis->utterances[1].withoutLeadIn);
    synthesis->endSounding();
    // The replaced speak() has to complete as well, and without failure, or its caller would wait
    // for good.
    settle(scheduler, spoken);
    settle(scheduler, replayed);

    Future<void> question = session->replayCurrentQuestion(q("What is your English level?"), q("uk-female"));
    scheduler.flushMicrotasks();
    synthesis->answerStops();
    scheduler.flushMicrotasks();
    ASSERT_EQ(synthesis->utterances.size(), 3u);
    EXPECT_EQ(synthesis->utterances[2].request.text, q("What is your English level?"));
    synthesis->endSounding();
    settle(scheduler, question);

    // Speaking is not refused after dispose: it only passes the text on.
    settle(scheduler, session->dispose());
    Future<void> after = session->speak(q("Goodbye."), q("uk-female"));
    scheduler.flushMicrotasks();
    // The fourth utterance shows that the text still reached the synthesis, although start() and
    // stop() are refused in this state.
    EXPECT_EQ(synthesis->utterances.size(), 4u);
    synthesis->endSounding();
    settle(scheduler, after);
}

}  // namespace
}  // namespace quorbel
