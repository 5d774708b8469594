/*
 * Tests a VoicePreviewSession by itself, with callbacks in place of a speech service: the start
 * callback records each request and waits for the test, while the fixture's stop callback counts
 * and answers at once. A preview passes through two promises, one for the confirmed start and one
 * for the end of the sound, and the tests complete them early, late or with an error. After each
 * step they read the state the session publishes: the previewing voice, the last attempt and the
 * failure. The main rule under test is that results of an overtaken preview never change the state
 * of a newer one.
 */
#include "product/services/speech/voice_preview_session.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace quorbel {
namespace {

using test::settle;

// Only the id matters to these tests, so the other properties are fixed and any text, such as
// "first", can serve as an id.
SystemVoice voice(const char* id) {
    return SystemVoice(QString::fromUtf8(id), QStringLiteral("Voice"), QStringLiteral("en-US"),
                       TutorVoiceGender::female, VoiceQuality::basic);
}

// A preview session over start and stop callbacks that wait for the test.
class VoicePreviewSessionTest : public ::testing::Test {
protected:
    // The promises are shared pointers, so the copy stored in the deque and the future returned to
    // the session belong to the same promise.
    struct Start {
        QString text;
        QString voiceId;
        std::shared_ptr<Promise<VoicePreviewPlayback>> started = std::make_shared<Promise<VoicePreviewPlayback>>();
        std::shared_ptr<Promise<void>> finished = std::make_shared<Promise<void>>();
    };

    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        session->addListener([this] { ++notifications; });
    }
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }

    // Confirms the start only. The sound goes on until the test completes the finished promise of
    // the same entry; an index without a recorded start throws.
    void startSounding(std::size_t index) {
        starts.at(index).started->complete(VoicePreviewPlayback{starts.at(index).finished->future()});
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Declared before the session, like the stop counter, because the session's callbacks write to
    // both; members are destroyed in reverse order, so these go after the session pointer.
    std::deque<Start> starts;
    int stopCalls = 0;
    // Records each start in `starts`, waiting for the test to answer it.
    VoicePreviewSession::StartPreview recordStarts() {
        // The callback holds the fixture and not a session, so a test can give it to a second
        // session and find the starts of both in one list.
        return [this](QString text, QString voiceId) {
            Start start;
            start.text = std::move(text);
            start.voiceId = std::move(voiceId);
            starts.push_back(start);
            return starts.back().started->future();
        };
    }

    // This stop is complete on return. A test that needs a slow stop creates a session of its own.
    std::shared_ptr<VoicePreviewSession> session = VoicePreviewSession::create(
        recordStarts(),
        [this] {
            ++stopCalls;
            return makeReadyFuture();
        });
    int notifications = 0;
};

TEST_F(VoicePreviewSessionTest, APreviewThatPlaysToTheEnd) {
    auto previewed = session->preview(voice("espeak-ng:en-us+f3"));
    scheduler.runUntilIdle();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text, sharedText(SharedText::voicePreviewSample));
    EXPECT_EQ(starts[0].voiceId, QStringLiteral("espeak-ng:en-us+f3"));
    EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::requested);
    // A request alone does not count as previewing; the voice appears only after the start is
    // confirmed.
    EXPECT_FALSE(session->previewingVoiceId().has_value());

    startSounding(0);
    scheduler.runUntilIdle();
    EXPECT_EQ(session->previewingVoiceId(), QStringLiteral("espeak-ng:en-us+f3"));
    EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::started);
    EXPECT_EQ(session->lastAttempt()->attempt, 1);

    starts[0].finished->complete();
    settle(scheduler, previewed);
    EXPECT_FALSE(session->previewingVoiceId().has_value());
    // The end of the sound clears the previewing voice but leaves the attempt at started, which
    // records how the start went.
    EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::started);
    EXPECT_FALSE(session->failure());
    EXPECT_EQ(stopCalls, 0);
    EXPECT_GT(notifications, 0);
}

TEST_F(VoicePreviewSessionTest, FailuresArePublishedAndThePreviewStillCompletes) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool unavailable;
        bool startNotConfirmed;
    };
    // Just one code marks the voice as unavailable and just one marks the start as unconfirmed.
    // The other two cases set neither flag, so they show that an error is published even when it
    // has no special meaning.
    const Case cases[] = {
        {"voice not installed",
         std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_voice_unavailable"))), true,
         false},
        {"start not confirmed",
         std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_did_not_start"))), false,
         true},
        {"no audio output",
         std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_output_unavailable"))),
         false, false},
        {"another failure", std::make_exception_ptr(StateError(QStringLiteral("gone"))), false, false},
    };
    // The cases share one session, so each preview after the first also begins with the failure of
    // the one before. A failed preview leaves nothing to stop, which is why the stop count is
    // still 0 at the end.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto previewed = session->preview(voice("espeak-ng:xx"));
        scheduler.runUntilIdle();
        starts.back().started->completeError(entry.error);
        settle(scheduler, previewed);
        ASSERT_TRUE(session->lastAttempt().has_value());
        EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::failed);
        // Exception pointers are equal only when they refer to the same exception object, so the
        // session has to hand on the pointer it received and not a copy of the error.
        EXPECT_EQ(session->lastAttempt()->error, entry.error);
        EXPECT_EQ(session->failure(), entry.error);
        EXPECT_EQ(session->voiceUnavailable(), entry.unavailable);
        EXPECT_EQ(isVoicePermanentlyUnavailable(session->failure()), entry.unavailable);
        EXPECT_EQ(isVoicePreviewStartConfirmationFailure(session->failure()), entry.startNotConfirmed);
        EXPECT_FALSE(session->previewingVoiceId().has_value());
    }
    // A failure stays until the next stop, which has nothing to stop.
    settle(scheduler, session->stopAndClear());
    EXPECT_FALSE(session->failure());
    EXPECT_FALSE(session->voiceUnavailable());
    EXPECT_EQ(stopCalls, 0);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(VoicePreviewSessionTest, ASecondVoiceStopsTheFirstAndItsLateResultsChangeNothing) {
    auto first = session->preview(voice("espeak-ng:en-us+f3"));
    scheduler.runUntilIdle();
    startSounding(0);
    scheduler.runUntilIdle();
    EXPECT_EQ(session->previewingVoiceId(), QStringLiteral("espeak-ng:en-us+f3"));

    // Takes down the previewing voice at every notification, so that the order of changes can be
    // checked and not just the final state.
    std::vector<std::optional<QString>> seen;
    session->addListener([&] { seen.push_back(session->previewingVoiceId()); });
    auto second = session->preview(voice("espeak-ng:en-us+m3"));
    scheduler.runUntilIdle();
    EXPECT_EQ(stopCalls, 1);
    // Cleared before the second was asked for.
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front().has_value());
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(session->lastAttempt()->voiceId, QStringLiteral("espeak-ng:en-us+m3"));

    // The first preview's end arrives late.
    starts[0].finished->complete();
    settle(scheduler, first);
    EXPECT_EQ(session->lastAttempt()->voiceId, QStringLiteral("espeak-ng:en-us+m3"));
    // The newer attempt is still waiting for its start. Had the late end been applied to it, its
    // state would have changed here.
    EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::requested);

    startSounding(1);
    scheduler.runUntilIdle();
    EXPECT_EQ(session->previewingVoiceId(), QStringLiteral("espeak-ng:en-us+m3"));
    settle(scheduler, session->stopAndClear());
    // One call came from the change of voice and one from the explicit stop.
    EXPECT_EQ(stopCalls, 2);
    EXPECT_FALSE(session->previewingVoiceId().has_value());
    starts[1].finished->complete();
    settle(scheduler, second);
    EXPECT_FALSE(session->previewingVoiceId().has_value());
}

TEST_F(VoicePreviewSessionTest, APreviewOvertakenWhileItWaitsForItsStopLeavesTheNewerOneAlone) {
    std::shared_ptr<Promise<void>> stopAnswer = std::make_shared<Promise<void>>();
    // The stop callback returns the future of one promise that the test controls, which holds the
    // second preview between its stop and its start.
    auto slowStop = VoicePreviewSession::create(recordStarts(), [stopAnswer] { return stopAnswer->future(); });
    auto first = slowStop->preview(voice("first"));
    scheduler.runUntilIdle();
    auto second = slowStop->preview(voice("second"));  // waits for the stop of "first"
    auto third = slowStop->preview(voice("third"));    // nothing requested any more: starts at once
    scheduler.runUntilIdle();
    stopAnswer->complete();
    scheduler.runUntilIdle();
    // The two starts are "first" and "third". When the stop is answered, "second" finds that a
    // newer preview has taken over and gives up without a start, so index 1 belongs to "third".
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].voiceId, QStringLiteral("third"));
    startSounding(1);
    scheduler.runUntilIdle();
    EXPECT_EQ(slowStop->previewingVoiceId(), QStringLiteral("third"));
    EXPECT_EQ(slowStop->lastAttempt()->voiceId, QStringLiteral("third"));
    // The overtaken preview completes normally and does not leave its caller waiting.
    settle(scheduler, second);
}

TEST_F(VoicePreviewSessionTest, AfterDisposeNobodyIsNotifiedAndNewPreviewsAreRefused) {
    auto previewed = session->preview(voice("espeak-ng:en-gb"));
    scheduler.runUntilIdle();
    const int before = notifications;
    session->dispose();
    // The synthesizer's answers may still come in after the dispose; the preview under way has to
    // finish on them quietly.
    startSounding(0);
    starts[0].finished->complete();
    settle(scheduler, previewed);
    EXPECT_EQ(notifications, before);
    // The refusal is an error for the caller, not a preview that silently does nothing.
    EXPECT_THROW(settle(scheduler, session->preview(voice("espeak-ng:en-gb"))), StateError);
    // Silencing stays possible for a screen on its way out.
    settle(scheduler, session->stopAndClear());
    EXPECT_EQ(notifications, before);
}

}  // namespace
}  // namespace quorbel
