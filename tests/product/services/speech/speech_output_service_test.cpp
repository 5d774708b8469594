/*
 * Drives a SpeechOutputService against a scripted synthesizer under virtual time, so that
 * utterances, stops and preview starts wait for an answer from the test. A test gives the service
 * commands, runs the scheduler so that the calls reach the synthesizer, then completes the
 * matching promise and looks at the call log, the returned futures and the activity count. Texts,
 * replacements, plans and previews share one queue, and whatever is queued during a stop waits
 * until the stop is answered or its one-second limit runs out. Promises that a test leaves open
 * are answered in TearDown.
 */
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech/voice_preview_session.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

const QString usVoice = QStringLiteral("espeak-ng:en-us");

// A new fixture is built for each test, so the service, the synthesizer and the clock start fresh;
// only the installed English texts are global and have to be taken back.
class SpeechOutputServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preview sample is read from the shared texts, so they have to be installed before a
        // test previews a voice.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        service->setActivityListener([this] { ++activity; });
    }
    void TearDown() override {
        // The answers come first and the scheduler runs after them, so that whatever waits on
        // those promises finishes while the fixture, which the activity listener points to, still
        // exists.
        synthesis->answerEverything();
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Has to stay above the service: members are initialized in the order of declaration, and the
    // service is created from this pointer.
    std::shared_ptr<test::ScriptedSpeechSynthesis> synthesis = std::make_shared<test::ScriptedSpeechSynthesis>();
    std::shared_ptr<SpeechOutputService> service = SpeechOutputService::create(synthesis);
    // Counts the listener's calls. An utterance adds one when it starts and one when it ends by
    // itself, so two queued texts give 1 after the first start, 3 once the second has taken over,
    // and 4 at the end.
    int activity = 0;
};

TEST_F(SpeechOutputServiceTest, EnqueuedTextsAreSpokenOneAtATimeInOrder) {
    auto first = service->enqueue(QStringLiteral("One."), usVoice);
    // The optional last argument is a pause after the utterance; the 550 ms given here reach the
    // synthesizer as 550,000 microseconds.
    auto second = service->enqueue(QStringLiteral("Two."), usVoice, std::chrono::milliseconds(550));
    scheduler.runUntilIdle();
    EXPECT_EQ(synthesis->log, QStringList{QStringLiteral("speak One.")});
    EXPECT_EQ(activity, 1);
    EXPECT_TRUE(service->isBusy());

    synthesis->utterances[0].ended->complete();
    // The end of the first also lets the second go out, so its request can be read below while its
    // own future is still open.
    settle(scheduler, first);
    EXPECT_FALSE(second.isCompleted());
    ASSERT_EQ(synthesis->utterances.size(), 2u);
    EXPECT_EQ(synthesis->utterances[1].request.postUtteranceDelay, std::chrono::microseconds(550'000));
    // Only parts of a plan carry an operation id; a text queued by itself has none.
    EXPECT_FALSE(synthesis->utterances[1].request.operationId.has_value());
    // The end of the first and the start of the second.
    EXPECT_EQ(activity, 3);

    synthesis->utterances[1].ended->complete();
    settle(scheduler, second);
    EXPECT_FALSE(service->isBusy());
    EXPECT_EQ(activity, 4);
}

TEST_F(SpeechOutputServiceTest, AFailedUtteranceFailsOnlyItsOwnCommand) {
    auto first = service->enqueue(QStringLiteral("One."), usVoice);
    auto second = service->enqueue(QStringLiteral("Two."), usVoice);
    scheduler.runUntilIdle();
    synthesis->utterances[0].ended->completeException(
        ExternalCapabilityFailure(QStringLiteral("speech_synthesis_voice_unavailable")));
    // The error goes to the future of the failed command alone, and the queue moves on to the
    // second text without any help.
    EXPECT_THROW(settle(scheduler, first), ExternalCapabilityFailure);
    ASSERT_EQ(synthesis->utterances.size(), 2u);
    synthesis->utterances[1].ended->complete();
    settle(scheduler, second);
}

TEST_F(SpeechOutputServiceTest, AReplacementStopsThePlanAndSpeaksWithoutLeadIn) {
    // Nothing sounds yet, so the plan makes no stop call, but it still sends the stop_done mark.
    // That is why the log below opens with a mark that has no stop before it.
    auto plan = service->playPlan(SpeechPlan::texts({QStringLiteral("One."), QStringLiteral("Two.")}), usVoice);
    scheduler.runUntilIdle();
    ASSERT_EQ(synthesis->utterances.size(), 1u);

    auto replacement = service->replace(QStringLiteral("Instead."), usVoice);
    scheduler.runUntilIdle();
    // The scripted stop has already ended the sounding part, yet the service stays busy, because
    // the stop itself has not been answered and the replacement is held back until then.
    EXPECT_TRUE(service->isBusy());
    synthesis->answerStops();
    scheduler.runUntilIdle();
    // The queued part was never spoken; the plan ended with the stop.
    settle(scheduler, plan);
    EXPECT_EQ(synthesis->log, (QStringList{"mark stop_done", "speakWithoutLeadIn One.", "stop", "mark stop_done",
                                           "speakWithoutLeadIn Instead."}));
    // The replacement's future follows its own utterance, not the stop that made room for it.
    EXPECT_FALSE(replacement.isCompleted());
    synthesis->utterances.back().ended->complete();
    settle(scheduler, replacement);
}

TEST_F(SpeechOutputServiceTest, OfTwoReplacementsInARowOnlyTheLaterIsSpoken) {
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    scheduler.runUntilIdle();
    auto first = service->replace(QStringLiteral("First."), usVoice);
    // The second replacement comes while the stop for the first is still open. It drops the first
    // from the queue and shares that stop, so the log shows a single stop and a single mark.
    auto second = service->replace(QStringLiteral("Second."), usVoice);
    synthesis->answerStops();
    // A replacement that was dropped completes normally although it was never spoken, so its
    // caller is not left waiting.
    settle(scheduler, first);
    EXPECT_EQ(synthesis->log, (QStringList{"speak Talking.", "stop", "mark stop_done", "speakWithoutLeadIn Second."}));
    EXPECT_FALSE(second.isCompleted());
}

TEST_F(SpeechOutputServiceTest, APlanOfBlankTextsStillStopsAndMarks) {
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    scheduler.runUntilIdle();
    // Both texts are blank and give no utterance. The plan still silences what sounds, and it
    // completes as soon as the stop is answered, since there is no part to wait for.
    auto plan = service->playPlan(SpeechPlan::texts({QStringLiteral("  "), QString()}), usVoice);
    synthesis->answerStops();
    settle(scheduler, plan);
    EXPECT_EQ(synthesis->log, (QStringList{"speak Talking.", "stop", "mark stop_done"}));
    EXPECT_FALSE(service->isBusy());
}

TEST_F(SpeechOutputServiceTest, APlanSpeaksItsPartsUnderOneOperationId) {
    // The text block gives one utterance and the correction block two, its title and its corrected
    // form, which makes the three parts the loops below count on.
    const SpeechPlan plan({SpeechPlan::TextBlock{QStringLiteral("  Nice to meet you. ")},
                           SpeechPlan::CorrectionBlock{QStringLiteral("I went home."), CorrectionKind::grammar}});
    auto played = service->playPlan(plan, usVoice);
    for (int part = 0; part < 3; ++part) {
        // A part is handed over only after the one before it has ended, so the scheduler runs once
        // per part: part 0 brings the number of utterances to 1, part 2 brings it to 3.
        scheduler.runUntilIdle();
        ASSERT_EQ(synthesis->utterances.size(), static_cast<std::size_t>(part + 1));
        synthesis->utterances.back().ended->complete();
    }
    settle(scheduler, played);
    const QString operationId = *synthesis->utterances[0].request.operationId;
    // The id holds the clock in microseconds, so a virtual time of 5 ms would give speech-5000.
    // The comparison works because the test never advances the clock after the plan began.
    EXPECT_EQ(operationId, QStringLiteral("speech-") + QString::number(scheduler.nowMs() * 1000));
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        const auto& utterance = synthesis->utterances[part];
        EXPECT_EQ(utterance.request.operationId, operationId);
        EXPECT_EQ(utterance.request.partIndex, part);
        // Only the first part goes without the lead-in; the later ones are ordinary utterances.
        EXPECT_EQ(utterance.withoutLeadIn, part == 0);
        EXPECT_FALSE(utterance.request.postUtteranceDelay.has_value());
    }
    // A text block is passed on with its outer spaces, whereas the form of a correction is trimmed
    // first, as the next checks show with a trailing line break and surrounding spaces.
    EXPECT_EQ(synthesis->utterances[0].request.text, QStringLiteral("  Nice to meet you. "));
    EXPECT_EQ(synthesis->utterances[1].request.text, correctionTitleSpeech(CorrectionKind::grammar));
    EXPECT_TRUE(correctionTitleSpeech(CorrectionKind::grammar).endsWith(QLatin1Char('.')));
    EXPECT_EQ(synthesis->utterances[2].request.text, correctionFormSpeech(QStringLiteral(" I went home.\n")));
    EXPECT_TRUE(synthesis->utterances[2].request.text.endsWith(QStringLiteral(": I went home.")));
    EXPECT_EQ(SpeechPlan::correction(QStringLiteral(" I went home. "), CorrectionKind::natural).utteranceTexts(),
              (QStringList{correctionTitleSpeech(CorrectionKind::natural), correctionFormSpeech("I went home.")}));

    // Two plans in one instant still get operation ids of their own.
    auto next = service->playPlan(SpeechPlan::texts({QStringLiteral("Again.")}), usVoice);
    scheduler.runUntilIdle();
    // The clock still shows the same instant, so the time alone could not tell the two plans
    // apart.
    EXPECT_NE(synthesis->utterances.back().request.operationId, operationId);
}

TEST_F(SpeechOutputServiceTest, APlanFailsWithItsFirstErrorAfterEveryPartEnded) {
    auto plan = service->playPlan(SpeechPlan::texts({"One.", "Two.", "Three."}), usVoice);
    scheduler.runUntilIdle();
    synthesis->utterances[0].ended->completeException(ExternalCapabilityFailure(QStringLiteral("first")));
    scheduler.runUntilIdle();
    synthesis->utterances[1].ended->completeException(ExternalCapabilityFailure(QStringLiteral("second")));
    scheduler.runUntilIdle();
    ASSERT_EQ(synthesis->utterances.size(), 3u);
    // Two parts have failed by now, but the third is still sounding, and the plan reports nothing
    // before its last part has ended.
    EXPECT_FALSE(plan.isCompleted());
    synthesis->utterances[2].ended->complete();
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, plan).code(), QStringLiteral("first"));
    // The second error is dropped on purpose and must not turn up as an uncaught one.
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(SpeechOutputServiceTest, AStopTheHostNeverAnswersIsAbandonedAfterOneSecond) {
    // With this off, neither the stop nor the utterance is answered, so only the service's own
    // time limit can free the queue.
    synthesis->stopEndsUtterances = false;
    auto talking = service->enqueue(QStringLiteral("Talking."), usVoice);
    scheduler.runUntilIdle();
    auto stopped = service->stopAndClear();
    auto next = service->enqueue(QStringLiteral("Next."), usVoice);
    // The limit is tested on both sides: at 999 ms the stop is still pending and holds back the
    // new text, and one millisecond later it is given up.
    scheduler.advance(999);
    EXPECT_FALSE(stopped.isCompleted());
    EXPECT_TRUE(service->isBusy());
    EXPECT_EQ(synthesis->utterances.size(), 1u);
    scheduler.advance(1);
    settle(scheduler, stopped);
    // The abandoned utterance completes for its caller as well, although the synthesizer never
    // reported its end.
    settle(scheduler, talking);
    EXPECT_EQ(service->stopTimeoutCount(), 1);
    ASSERT_EQ(synthesis->utterances.size(), 2u);
    EXPECT_EQ(synthesis->utterances[1].request.text, QStringLiteral("Next."));
    // The late answer of the abandoned utterance changes nothing.
    synthesis->utterances[0].ended->complete();
    scheduler.runUntilIdle();
    // The service is now busy with the new text. If the late end were taken for that one, the
    // service would go idle and complete the wrong command.
    EXPECT_TRUE(service->isBusy());
    EXPECT_FALSE(next.isCompleted());
}

TEST_F(SpeechOutputServiceTest, AStopUnderWayServesEveryLaterStopAndHoldsTheQueue) {
    synthesis->stopEndsUtterances = false;
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    scheduler.runUntilIdle();
    auto first = service->stopAndClear();
    auto queued = service->enqueue(QStringLiteral("Queued."), usVoice);
    auto second = service->stopAndClear();
    scheduler.flushMicrotasks();
    // One native stop; the second call waits for it, and cleared what had been queued meanwhile.
    EXPECT_EQ(synthesis->stops.size(), 1u);
    // A cleared command completes right away; it does not wait for the stop that is still open.
    EXPECT_TRUE(queued.isCompleted());
    EXPECT_FALSE(second.isCompleted());
    auto waiting = service->enqueue(QStringLiteral("Waiting."), usVoice);
    scheduler.flushMicrotasks();
    EXPECT_TRUE(service->isBusy());
    EXPECT_EQ(synthesis->utterances.size(), 1u);
    synthesis->answerStops();
    settle(scheduler, first);
    settle(scheduler, second);
    ASSERT_EQ(synthesis->utterances.size(), 2u);
    EXPECT_EQ(synthesis->utterances[1].request.text, QStringLiteral("Waiting."));
    EXPECT_EQ(activity, 2);  // the two starts; a stopped command does not count as ending by itself
}

TEST_F(SpeechOutputServiceTest, AStopErrorReachesTheCallersOfTheStop) {
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    scheduler.runUntilIdle();
    auto stopped = service->stopAndClear();
    scheduler.flushMicrotasks();
    synthesis->stops[0]->completeException(ExternalCapabilityFailure(QStringLiteral("speech_stop_failed")));
    EXPECT_THROW(settle(scheduler, stopped), ExternalCapabilityFailure);
    // A stop that fails still counts as answered: it frees the queue, and it is not added to the
    // timeouts, which count only stops that got no answer in time.
    EXPECT_FALSE(service->isBusy());
    EXPECT_EQ(service->stopTimeoutCount(), 0);
}

TEST_F(SpeechOutputServiceTest, NothingToStopCompletesAtOnce) {
    auto stopped = service->stopAndClear();
    // Checked without running the scheduler, so the future has to be complete on return. Unlike a
    // plan, a stop with nothing to stop does not even send the mark.
    EXPECT_TRUE(stopped.isCompleted());
    EXPECT_TRUE(synthesis->log.isEmpty());
}

TEST_F(SpeechOutputServiceTest, PrepareVoicesAsksOncePerTrimmedId) {
    // Six entries lead to two requests: the missing, empty and blank ones are skipped, and the
    // padded id is trimmed before the comparison, so it equals the third entry. The order of first
    // appearance is kept.
    service->prepareVoices({std::nullopt, QStringLiteral("  espeak-ng:en-us+f3 "), QStringLiteral("espeak-ng:en-us+f3"),
                            QString(), QStringLiteral(" \t"), QStringLiteral("espeak-ng:en-us")});
    EXPECT_EQ(synthesis->log, (QStringList{"prepare espeak-ng:en-us+f3", "prepare espeak-ng:en-us"}));
    EXPECT_FALSE(service->isBusy());
}

TEST_F(SpeechOutputServiceTest, APreviewStopsWhatSoundsAndEndsWithTheHostsReport) {
    auto session = service->startVoicePreviewSession();
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    service->enqueue(QStringLiteral("Queued."), usVoice).ignore();
    scheduler.runUntilIdle();
    auto previewed = session->preview(SystemVoice(QStringLiteral("espeak-ng:en-gb+f3"), QStringLiteral("Fiona"),
                                                  QStringLiteral("en-GB"), TutorVoiceGender::female,
                                                  VoiceQuality::basic));
    scheduler.flushMicrotasks();
    // The preview may not reach the synthesizer before the stop is answered, or it could overlap
    // with the old utterance.
    EXPECT_TRUE(synthesis->previews.empty());
    synthesis->answerStops();
    scheduler.runUntilIdle();
    ASSERT_EQ(synthesis->previews.size(), 1u);
    EXPECT_EQ(synthesis->log.mid(0, 2), (QStringList{"speak Talking.", "stop"}));
    EXPECT_EQ(synthesis->previews[0].voiceId, QStringLiteral("espeak-ng:en-gb+f3"));
    EXPECT_EQ(synthesis->previews[0].text, sharedText(SharedText::voicePreviewSample));

    synthesis->startPreview(0);
    scheduler.runUntilIdle();
    // The session names a voice as previewing only once the synthesizer has confirmed the start,
    // not when the preview is asked for.
    EXPECT_EQ(session->previewingVoiceId(), QStringLiteral("espeak-ng:en-gb+f3"));
    auto after = service->enqueue(QStringLiteral("After."), usVoice);
    synthesis->previews[0].finished->complete();
    settle(scheduler, previewed);
    EXPECT_FALSE(session->previewingVoiceId().has_value());
    // The next queued command starts once the preview has ended.
    EXPECT_EQ(synthesis->log.last(), QStringLiteral("speak After."));
}

TEST_F(SpeechOutputServiceTest, APreviewClearedBeforeItReachedTheHostDidNotStart) {
    // An utterance queued while the preview waits for its stop goes first; a later stop clears
    // the preview behind it.
    auto session = service->startVoicePreviewSession();
    service->enqueue(QStringLiteral("Talking."), usVoice).ignore();
    scheduler.runUntilIdle();
    auto previewed = session->preview(SystemVoice(QStringLiteral("espeak-ng:en-us"), QStringLiteral("Mark"),
                                                  QStringLiteral("en-US"), TutorVoiceGender::male,
                                                  VoiceQuality::basic));
    // The preview joins the queue only after its stop is answered, so a text queued in the
    // meantime stands ahead of it.
    service->enqueue(QStringLiteral("Sneaked in."), usVoice).ignore();
    synthesis->answerStops();
    scheduler.runUntilIdle();
    EXPECT_EQ(synthesis->log.last(), QStringLiteral("speak Sneaked in."));
    service->stopAndClear().ignore();
    synthesis->answerStops();
    // The session publishes the failure and completes the preview normally, so settling it does
    // not throw.
    settle(scheduler, previewed);
    EXPECT_TRUE(synthesis->previews.empty());
    ASSERT_TRUE(session->lastAttempt().has_value());
    EXPECT_EQ(session->lastAttempt()->outcome, VoicePreviewAttemptOutcome::failed);
    EXPECT_TRUE(isVoicePreviewStartConfirmationFailure(session->failure()));
}

}  // namespace
}  // namespace quorbel
