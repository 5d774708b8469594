/*
 * Checks the adapter that has the host speak text, play voice previews, warm up voices and record
 * marks over one method channel. Text and voice ids are trimmed and checked before anything is
 * sent, and host errors on speak, stop and preview become capability failures with the same code.
 * A preview has two stages: the start completes when the host accepts it, and its finished future
 * completes when the host later calls back with the same preview id. Warming and marks are best
 * effort, so their failures are swallowed.
 */
#include "product/implementations/macos_speech_synthesis_adapter.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorbel {
namespace {

using std::chrono::microseconds;
using test::FakeAnswer;
using test::settle;

class MacosSpeechSynthesisAdapterTest : public ::testing::Test {
protected:
    // Leaves the optional fields at their defaults; tests that need a delay, an operation id or a
    // part index set them afterwards.
    SpeechUtteranceRequest request(QString text, QString voiceId) {
        SpeechUtteranceRequest request;
        request.text = std::move(text);
        request.voiceId = std::move(voiceId);
        return request;
    }

    // The argument map of the only call of `method`.
    ChannelMap onlyArguments(const QString& method) {
        const auto calls = channel.callsTo(method);
        // A non-fatal check, since fatal gtest assertions work only in functions returning void.
        // The next line therefore has to cope with an empty list and returns an empty map.
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? ChannelMap() : calls.front().arguments.asMap();
    }

    // Plays the host's side: the call goes from the host to the app, where the adapter has to
    // handle it.
    Future<ChannelValue> finishPreview(ChannelValue arguments) {
        return channel.invokeOnApp(QStringLiteral("voicePreviewFinished"), std::move(arguments));
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Declared before host and adapter because both are built from it, and destroyed after them.
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/speech_synthesis"));
    MacosSpeechSynthesisAdapter adapter{registry};
};

TEST_F(MacosSpeechSynthesisAdapterTest, SpeakSendsTrimmedValuesAndOnlyTheGivenOptions) {
    channel.on(QStringLiteral("speak"), FakeAnswer::value());
    struct Case {
        const char* name;
        std::optional<microseconds> postDelay;
        std::optional<QString> operationId;
        std::optional<int> partIndex;
        bool withoutLeadIn;
        ChannelMap expected;
    };
    // An unset option is left out of the map, while a zero is sent: the first case has no delay
    // key, the last sends 0. Delays are cut to whole milliseconds, so 1999 microseconds give 1
    // where rounding would give 2. The delay before the utterance appears only for
    // speakWithoutLeadIn, as 0.
    const Case cases[] = {
        {"plain", std::nullopt, std::nullopt, std::nullopt, false, {{"text", "Hello there."}, {"voiceId", "espeak-ng:en-us"}}},
        {"pause of 550 ms",
         microseconds(550'000),
         std::nullopt,
         std::nullopt,
         false,
         {{"text", "Hello there."}, {"voiceId", "espeak-ng:en-us"}, {"postUtteranceDelayMilliseconds", 550}}},
        {"pause just under 2 ms is cut to 1",
         microseconds(1'999),
         std::nullopt,
         std::nullopt,
         false,
         {{"text", "Hello there."}, {"voiceId", "espeak-ng:en-us"}, {"postUtteranceDelayMilliseconds", 1}}},
        {"plan part without lead-in",
         microseconds(0),
         QStringLiteral("speech-17"),
         2,
         true,
         {{"text", "Hello there."},
          {"voiceId", "espeak-ng:en-us"},
          {"postUtteranceDelayMilliseconds", 0},
          {"operationId", "speech-17"},
          {"partIndex", 2},
          {"preUtteranceDelayMilliseconds", 0}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto utterance = request(QStringLiteral("  Hello there.\n"), QStringLiteral(" espeak-ng:en-us "));
        utterance.postUtteranceDelay = entry.postDelay;
        utterance.operationId = entry.operationId;
        utterance.partIndex = entry.partIndex;
        // The fake keeps the calls of earlier cases, so the check is for one more call rather than
        // for a total.
        const int before = channel.callCount();
        settle(scheduler, entry.withoutLeadIn ? adapter.speakWithoutLeadIn(utterance) : adapter.speak(utterance));
        ASSERT_EQ(channel.callCount(), before + 1);
        const ChannelMap sent = channel.calls().back().arguments.asMap();
        EXPECT_EQ(sent, entry.expected) << ChannelValue(sent).debugText().toStdString();
        // The keys go in a fixed order.
        std::vector<QString> expectedKeys;
        for (const auto& [key, value] : entry.expected) {
            expectedKeys.push_back(key);
        }
        EXPECT_EQ(sent.keys(), expectedKeys);
    }
}

TEST_F(MacosSpeechSynthesisAdapterTest, BlankTextOrVoiceIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        QString text;
        QString voiceId;
        QString argumentName;
    };
    // U+00A0, the no-break space, counts as blank too, so trimming only ASCII blanks would let the
    // first case through.
    const Case cases[] = {
        {"blank text", QStringLiteral(" \u00a0\n"), QStringLiteral("espeak-ng:en-us"), QStringLiteral("text")},
        {"empty voice", QStringLiteral("Hi."), QString(), QStringLiteral("voiceId")},
        {"blank voice", QStringLiteral("Hi."), QStringLiteral("\t"), QStringLiteral("voiceId")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The refusal has to arrive through the future. An exception thrown by the adapter call
        // itself would leave the test before this function is entered.
        const std::function<void(Future<void>)> expectRefused = [&](Future<void> call) {
            const auto error = test::failureOf<ArgumentError>(scheduler, call);
            EXPECT_EQ(error.name(), entry.argumentName);
            EXPECT_EQ(error.message(), QStringLiteral("must not be empty"));
        };
        expectRefused(adapter.speak(request(entry.text, entry.voiceId)));
        expectRefused(adapter.speakWithoutLeadIn(request(entry.text, entry.voiceId)));
        // The callback drops the playback so that the call fits Future<void>; an error passes
        // through it unchanged.
        expectRefused(adapter.startVoicePreview(entry.text, entry.voiceId).then([](const VoicePreviewPlayback&) {}));
    }
    EXPECT_EQ(channel.callCount(), 0);
    // A refused preview must not leave an entry behind, since no host report would ever remove it.
    EXPECT_EQ(adapter.pendingPreviewCount(), 0u);
}

TEST_F(MacosSpeechSynthesisAdapterTest, HostErrorsBecomeCapabilityFailuresWithTheirCode) {
    channel.on(QStringLiteral("speak"),
               FakeAnswer::error(QStringLiteral("speech_synthesis_voice_unavailable"), std::nullopt,
                                 ChannelMap{{"voiceId", "espeak-ng:xx"}}));
    channel.on(QStringLiteral("stop"), FakeAnswer::error(QStringLiteral("speech_synthesis_output_failed")));
    channel.on(QStringLiteral("preview"), FakeAnswer::error(QStringLiteral("speech_synthesis_did_not_start")));
    // The preview is reduced to Future<void> so that three calls with different result types fit
    // in one list, each next to the code its failure must carry.
    const std::vector<std::pair<Future<void>, QString>> calls = {
        {adapter.speak(request(QStringLiteral("Hi."), QStringLiteral("espeak-ng:xx"))),
         QStringLiteral("speech_synthesis_voice_unavailable")},
        {adapter.stop(), QStringLiteral("speech_synthesis_output_failed")},
        {adapter.startVoicePreview(QStringLiteral("Hi."), QStringLiteral("espeak-ng:en-gb"))
             .then([](const VoicePreviewPlayback&) {}),
         QStringLiteral("speech_synthesis_did_not_start")},
    };
    for (const auto& [call, code] : calls) {
        SCOPED_TRACE(code.toStdString());
        const auto failure = test::failureOf<ExternalCapabilityFailure>(scheduler, call);
        EXPECT_EQ(failure.code(), code);
        // Fatal, because the next line reads through the cause.
        ASSERT_TRUE(failure.cause());
        EXPECT_EQ(failure.cause()->code(), code);
    }
    // A failed preview is not kept waiting for its end.
    EXPECT_EQ(adapter.pendingPreviewCount(), 0u);

    channel.unregister();
    // Without a handler on the channel, stop passes the missing plugin error on as it is and does
    // not turn it into a capability failure.
    EXPECT_THROW(settle(scheduler, adapter.stop()), MissingPluginException);
}

TEST_F(MacosSpeechSynthesisAdapterTest, APreviewEndsWhenTheHostReportsItFinished) {
    channel.on(QStringLiteral("preview"), FakeAnswer::value());
    // Settling here yields the playback as soon as the host has accepted the preview; its finished
    // future is still open.
    const VoicePreviewPlayback first =
        settle(scheduler, adapter.startVoicePreview(QStringLiteral(" Hello! "), QStringLiteral("espeak-ng:en-gb+f3")));
    // Two previews asked in the same instant still get ids of their own.
    const VoicePreviewPlayback second =
        settle(scheduler, adapter.startVoicePreview(QStringLiteral("Hello!"), QStringLiteral("espeak-ng:en-us")));
    const auto previews = channel.callsTo(QStringLiteral("preview"));
    ASSERT_EQ(previews.size(), 2u);
    const ChannelMap sent = previews[0].arguments.asMap();
    // The key order is checked along with the contents, and the id comes last.
    EXPECT_EQ(sent.keys(), (std::vector<QString>{"text", "voiceId", "previewId"}));
    EXPECT_EQ(sent.value(QStringLiteral("text")), ChannelValue("Hello!"));
    EXPECT_EQ(sent.value(QStringLiteral("voiceId")), ChannelValue("espeak-ng:en-gb+f3"));
    const QString firstId = sent.value(QStringLiteral("previewId")).asString();
    const QString secondId = previews[1].arguments.asMap().value(QStringLiteral("previewId")).asString();
    // The id is the virtual time in microseconds written as text, so a clock at 5 ms would give
    // "5000". The clock has not moved between the two starts, which means the time alone could not
    // tell them apart.
    EXPECT_EQ(firstId, QString::number(scheduler.nowMs() * 1000));
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(adapter.pendingPreviewCount(), 2u);

    // Unknown ids and malformed calls change nothing and are answered with nothing.
    for (const ChannelValue& arguments :
         {ChannelValue(ChannelMap{{"previewId", "42"}}), ChannelValue(firstId), ChannelValue(ChannelMap{{"previewId", 7}})}) {
        EXPECT_EQ(settle(scheduler, finishPreview(arguments)), ChannelValue());
    }
    // Here the id is right and only the method name is unknown, so the first preview must stay
    // open.
    EXPECT_EQ(settle(scheduler, channel.invokeOnApp(QStringLiteral("somethingElse"), ChannelMap{{"previewId", firstId}})),
              ChannelValue());
    EXPECT_FALSE(first.finished.isCompleted());
    EXPECT_EQ(adapter.pendingPreviewCount(), 2u);

    // Only the preview with the matching id ends; the other keeps waiting.
    settle(scheduler, finishPreview(ChannelMap{{"previewId", firstId}}));
    EXPECT_TRUE(first.finished.isCompleted());
    EXPECT_FALSE(second.finished.isCompleted());
    // A second report of the same preview is harmless.
    settle(scheduler, finishPreview(ChannelMap{{"previewId", firstId}}));
    // Two were waiting and one has ended. The repeated report did not remove the second preview's
    // entry.
    EXPECT_EQ(adapter.pendingPreviewCount(), 1u);
}

TEST_F(MacosSpeechSynthesisAdapterTest, WarmingAndMarksNeverFail) {
    channel.on(QStringLiteral("prepareVoice"), FakeAnswer::error(QStringLiteral("anything")));
    channel.on(QStringLiteral("mark"), FakeAnswer::error(QStringLiteral("anything")));
    // A blank voice is skipped quietly here, whereas speak refuses it with an ArgumentError.
    settle(scheduler, adapter.prepareVoice(QStringLiteral("  ")));
    EXPECT_EQ(channel.callCount(QStringLiteral("prepareVoice")), 0);
    // The host answers with an error, yet settling must not throw.
    settle(scheduler, adapter.prepareVoice(QStringLiteral(" espeak-ng:en-us+f3 ")));
    EXPECT_EQ(onlyArguments(QStringLiteral("prepareVoice")), (ChannelMap{{"voiceId", "espeak-ng:en-us+f3"}}));

    adapter.mark(QStringLiteral("stop_done"));
    // The test gets no future from mark to wait on, so the scheduler is run to deliver the call
    // and let its error come back. An error that escaped would be picked up by the collector
    // checked at the end.
    scheduler.runUntilIdle();
    EXPECT_EQ(onlyArguments(QStringLiteral("mark")), (ChannelMap{{"name", "stop_done"}}));

    // The same two calls must also stay quiet when no host is there to answer, the situation in
    // which stop throws.
    channel.unregister();
    settle(scheduler, adapter.prepareVoice(QStringLiteral("espeak-ng:en-us")));
    adapter.mark(QStringLiteral("greeting_play_begin"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(MacosSpeechSynthesisAdapterTest, StopWaitsForTheHost) {
    // Holding the answer separates sending the request from its completion, so a stop that
    // completed too early would show up below.
    channel.on(QStringLiteral("stop"), FakeAnswer::hold());
    auto stopped = adapter.stop();
    scheduler.runUntilIdle();
    EXPECT_FALSE(stopped.isCompleted());
    EXPECT_TRUE(channel.callsTo(QStringLiteral("stop")).front().arguments.isNull());
    // Only this answer from the host lets the future complete.
    channel.takeHeld(QStringLiteral("stop")).success();
    settle(scheduler, stopped);
}

}  // namespace
}  // namespace quorbel
