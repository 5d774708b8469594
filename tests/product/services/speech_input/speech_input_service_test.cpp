/*
 * Tests SpeechInputService as its callers see it: asking for permissions, silencing the tutor
 * before listening, and passing recognition and settings calls on. The service gets scripted
 * permissions, a scripted recognizer and a recording store, but a real SpeechOutputService on top
 * of scripted synthesis. That lets the hand-off test have speech under way whose native stop never
 * answers. Virtual time then drives the limits.
 */
#include "product/services/speech_input/speech_input_service.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using namespace std::chrono_literals;

// Members are built in the order they are declared, so the service must stay last, after
// everything it is created from.
class SpeechInputServiceTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<test::ScriptedAudioPermissions> permissions = std::make_shared<test::ScriptedAudioPermissions>();
    std::shared_ptr<test::ScriptedSpeechRecognition> native = std::make_shared<test::ScriptedSpeechRecognition>();
    std::shared_ptr<test::ScriptedSpeechSynthesis> synthesis = std::make_shared<test::ScriptedSpeechSynthesis>();
    std::shared_ptr<SpeechOutputService> speechOutput = SpeechOutputService::create(synthesis);
    std::shared_ptr<test::RecordingSpeechFailureStore> store = std::make_shared<test::RecordingSpeechFailureStore>();
    std::shared_ptr<SpeechInputService> service =
        SpeechInputService::create(permissions, nullptr, native, speechOutput, store);
};

TEST_F(SpeechInputServiceTest, ConversationNeedsBothPermissionsAndAsksForBoth) {
    struct Case {
        bool microphone;
        bool speechRecognition;
        bool authorized;
    };
    // The result is true only when both answers are true.
    for (const Case& entry : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                              Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << entry.microphone << entry.speechRecognition);
        permissions->microphone = entry.microphone;
        permissions->speechRecognition = entry.speechRecognition;
        permissions->asked.clear();
        EXPECT_EQ(test::settle(scheduler, service->ensureConversationAuthorized()), entry.authorized);
        // Both questions are asked in each case, microphone first, so a refused microphone does
        // not cut the second question short.
        EXPECT_EQ(permissions->asked, (QStringList{"microphone", "speechRecognition"}));
    }
}

TEST_F(SpeechInputServiceTest, TutorSpeechThatDoesNotStopInTimeFailsTheHandOff) {
    // Nothing speaking: done at once, nothing recorded.
    test::settle(scheduler, service->interruptTutorSpeech());
    EXPECT_TRUE(store->saved.empty());

    // Speaking, and the native stop never answers.
    speechOutput->enqueue(QStringLiteral("Hello there."), QStringLiteral("espeak-ng:en-us")).ignore();
    // Lets the queued sentence begin; without this the interruption could find nothing speaking
    // and finish at once, as in the first part of the test.
    scheduler.advance(0);
    auto handoff = service->interruptTutorSpeech();
    handoff.ignore();
    scheduler.advance(1000);
    const auto timeout = test::failureOf<SpeechRecognitionTimeout>(scheduler, handoff);
    EXPECT_EQ(timeout.code(), QStringLiteral("speech_recognition_timeout.tts_handoff"));
    EXPECT_EQ(timeout.waited(), 1000ms);
    ASSERT_EQ(store->saved.size(), 1u);
    // The hand-off is filed under the start stage, and only the reason tells it apart from a
    // recognizer start that timed out.
    EXPECT_EQ(store->saved[0].failure.stage, QStringLiteral("start"));
    EXPECT_EQ(store->saved[0].failure.reason, QString("tts_handoff"));
    EXPECT_EQ(store->saved[0].waited, 1000ms);
    EXPECT_TRUE(native->starts.empty()) << "no native start is tried";
}

TEST_F(SpeechInputServiceTest, RecognitionAndSettingsPassThrough) {
    auto start = service->startRecognition(EnglishDialect::uk);
    start.ignore();
    // The service was given the bare scripted recognizer, so the time-out at 6000 ms shows that it
    // applies the limits itself.
    scheduler.advance(6000);
    EXPECT_EQ(test::failureOf<SpeechRecognitionTimeout>(scheduler, start).code(),
              QStringLiteral("speech_recognition_timeout.recognizer_start"));
    test::settle(scheduler, service->openDictationSettings());
    test::settle(scheduler, service->restartApplication());
    // The list holds just these two entries, so starting recognition did not ask for permission;
    // that is a separate call, made through ensureConversationAuthorized.
    EXPECT_EQ(permissions->asked, (QStringList{"dictation settings", "restart"}));
    // The double answers this status with a fixed value, independent of its speechRecognition
    // flag, which is true here.
    EXPECT_EQ(test::settle(scheduler, service->speechRecognitionPermissionStatus()), AudioPermissionStatus::denied);
}

}  // namespace
}  // namespace quorbel
