/*
 * Drives the speech synthesis bridge as the app would, through a method channel, while scripted
 * synthesizers stand in for the real voice. A request goes from the channel to the bridge and on
 * to a synthesizer, whose reports come back as the answer to the call, as trace events and, for
 * previews, as a call to the app. The tests compare these with the shared log of what the
 * synthesizers were told. Time is virtual, so a test advances the scheduler to pass a delay and
 * calls flush() to let answers through. Settings in script apply to synthesizers made afterwards,
 * which is why most tests change it before makeBridge().
 */
#include "host/bridges/speech_synthesis_bridge.h"
#include "tests/host/doubles/fake_speech_synthesizer.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/file_operations.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

using namespace std::chrono_literals;

// Both ids are registered as installed in makeBridge(); a test that needs an unavailable voice
// uses an id outside this pair.
const QString usVoice = QStringLiteral("espeak-ng:en-us");
const QString ukVoice = QStringLiteral("espeak-ng:en-gb+f3");

// Owns both ends of the channel: the app's side, which sends requests and records the calls it
// gets back, and the bridge with its synthesizers on the other.
class SpeechSynthesisBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Receives what the bridge sends to the app. Each call is kept as its method and
        // previewId, for example "voicePreviewFinished p1", and answered at once with an empty
        // value.
        channel.setMethodCallHandler([this](const MethodCall& call) {
            appCalls.append(call.method + QLatin1Char(' ') +
                            call.arguments.asMap().value(QStringLiteral("previewId")).asString());
            return makeReadyFuture(ChannelValue());
        });
    }

    // A bridge (in place of any earlier one) whose synthesizers follow `script` as it is when each
    // is made.
    void makeBridge() {
        SpeechSynthesisBridge::Dependencies dependencies;
        // The bridge and the voice warmer share this function, so the synthesizers of both end up
        // in the same list and write to the same log.
        dependencies.makeSynthesizer = [this]() -> std::shared_ptr<SpeechSynthesizing> {
            synthesizers.push_back(FakeSpeechSynthesizer::create(script, log));
            return synthesizers.back();
        };
        dependencies.voices = std::make_shared<FakeSpeechVoices>(QSet<QString>{usVoice, ukVoice});
        dependencies.trace = trace;
        // Has to come before the next line, which moves the dependencies away.
        dependencies.voiceWarmer = SilentVoiceWarmer::create(dependencies.makeSynthesizer);
        bridge = SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    }

    // Sends a request and returns its answer unread. Refusals are expected results here, so the
    // future is marked as ignored and its error is looked at later with outcome().
    Future<ChannelValue> call(const QString& method, ChannelMap arguments = {}) {
        auto future = channel.invokeMethod(method, std::move(arguments));
        future.ignore();
        return future;
    }
    Future<ChannelValue> speak(const QString& text, ChannelMap extra = {}) {
        ChannelMap arguments{{"text", text}, {"voiceId", usVoice}};
        // An entry in extra replaces the default of the same key, which lets a test speak with
        // another voiceId.
        for (const auto& [key, value] : extra) {
            arguments.insert(key, value);
        }
        return call(QStringLiteral("speak"), std::move(arguments));
    }
    // Lets calls, answers and reports through without moving the clock.
    void flush() {
        // Qt's waiting events are handled first, then the work that is due at the present virtual
        // time.
        QCoreApplication::processEvents();
        scheduler.advance(0);
    }
    // The error code a call was answered with; empty for success, "pending" when not answered.
    static QString outcome(const Future<ChannelValue>& answer) {
        if (!answer.isCompleted()) {
            return QStringLiteral("pending");
        }
        if (auto error = answer.error()) {
            // The error is thrown again to find out its type. An exception of another type is not
            // caught and makes the test fail, rather than being mistaken for an answer.
            try {
                std::rethrow_exception(error);
            } catch (const PlatformException& failure) {
                return failure.code();
            } catch (const MissingPluginException&) {
                return QStringLiteral("not implemented");
            }
        }
        return QString();
    }
    // Empties the trace once the events recorded so far are written.
    void clearTrace() {
        // The flush has to come first: events still waiting to be written would otherwise reach
        // the file after its removal and show up in the next check.
        trace->flush();
        QFile::remove(tracePath);
    }
    // The names of the traced events, in order.
    QStringList events() {
        trace->flush();
        QStringList names;
        const auto bytes = readFileBytes(tracePath);
        // No file means that nothing was traced since the last clearTrace(), which is a normal
        // result; the rows that expect an empty list depend on it.
        if (!bytes) {
            return names;
        }
        const nlohmann::json document = nlohmann::json::parse(bytes->toStdString());
        for (const auto& event : document.at("events")) {
            names.append(QString::fromStdString(event["event"].get<std::string>()));
        }
        return names;
    }
    // The synthesizer made last, so after a replacement this is the new one. It needs a
    // makeBridge() before it, as the list is empty until then.
    FakeSpeechSynthesizer& synthesizer() { return *synthesizers.back(); }

    // Declared before everything that runs on virtual time, so it exists first and is destroyed
    // last.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir folder;
    // The order of these members matters: the path is built from folder, the trace from the path,
    // and the channel further down from the registry.
    QString tracePath = folder.filePath(QStringLiteral("trace/speech-synthesis-trace.json"));
    std::shared_ptr<SpeechSynthesisTrace> trace = std::make_shared<SpeechSynthesisTrace>(tracePath);
    ChannelRegistry registry;
    MethodChannel channel{SpeechSynthesisBridge::channelName, registry};
    FakeSpeechSynthesizer::Script script;
    // One log for all synthesizers, so it shows the order of their calls even across a
    // replacement.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // Keeps replaced synthesizers alive as well, so a test can still look at them. A test that
    // checks whether the bridge has let one go must clear this list first.
    std::vector<std::shared_ptr<FakeSpeechSynthesizer>> synthesizers;
    std::shared_ptr<SpeechSynthesisBridge> bridge;
    QStringList appCalls;
};

TEST_F(SpeechSynthesisBridgeTest, BadRequestsAreRefusedWithoutChangingAnything) {
    makeBridge();
    struct Case {
        const char* name;
        QString method;
        ChannelValue arguments;
        QString code;
        QStringList traced;
    };
    // The traced names show how far a request got. A preview is checked for its id first and
    // leaves no event if that is missing; with a valid id it goes the way of a speak, so a blank
    // text is traced as received and refused with the code of a speak. None of the rows gets as
    // far as speak_requested.
    const Case cases[] = {
        {"text of only spaces", "speak", ChannelMap{{"text", "   "}, {"voiceId", usVoice}},
         "invalid_speech_synthesis_request", {"speak_received"}},
        {"no voice", "speak", ChannelMap{{"text", "Hi."}}, "invalid_speech_synthesis_request", {"speak_received"}},
        {"voice not text", "speak", ChannelMap{{"text", "Hi."}, {"voiceId", 3}}, "invalid_speech_synthesis_request",
         {"speak_received"}},
        {"arguments not a map", "speak", ChannelValue("Hi."), "invalid_speech_synthesis_request", {"speak_received"}},
        {"voice not installed", "speak", ChannelMap{{"text", "Hi."}, {"voiceId", " espeak-ng:en-zz "}},
         "speech_synthesis_voice_unavailable", {"speak_received"}},
        {"preview without id", "preview", ChannelMap{{"text", "Hi."}, {"voiceId", usVoice}},
         "invalid_speech_preview_request", {}},
        {"preview with a blank id", "preview", ChannelMap{{"previewId", " "}, {"text", "Hi."}, {"voiceId", usVoice}},
         "invalid_speech_preview_request", {}},
        {"preview with a blank text", "preview", ChannelMap{{"previewId", "7"}, {"text", ""}, {"voiceId", usVoice}},
         "invalid_speech_synthesis_request", {"speak_received"}},
        {"unknown method", "pause", ChannelMap{}, "not implemented", {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The bridge and its trace serve all rows, so the events of the row before have to go.
        clearTrace();
        // Goes to the channel directly because call() takes a map, and one row sends plain text
        // instead.
        auto answer = channel.invokeMethod(entry.method, entry.arguments);
        answer.ignore();
        flush();
        EXPECT_EQ(outcome(answer), entry.code);
        EXPECT_EQ(events(), entry.traced);
        EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
    }
    // The details name the trimmed voice.
    auto answer = speak(QStringLiteral("Hi."), {{"voiceId", " espeak-ng:en-zz\n"}});
    flush();
    try {
        std::rethrow_exception(answer.error());
    } catch (const PlatformException& failure) {
        EXPECT_EQ(failure.details(), ChannelValue(ChannelMap{{"voiceId", "espeak-ng:en-zz"}}));
    }
    // Refused requests must not have reached the synthesizer at all.
    EXPECT_TRUE(synthesizer().spoken.empty());
}

TEST_F(SpeechSynthesisBridgeTest, DelaysAreClampedAndTheHoldFollowsTheNaturalEnd) {
    makeBridge();
    struct Case {
        const char* name;
        ChannelMap extra;
        Milliseconds lead;
        // How long the next utterance has to wait after this one. It is the clamped pause plus 280
        // ms: 550 gives 830, and 9000 is cut to 5000 and gives 5280. A pause of 0 gives no wait at
        // all, not 280.
        Milliseconds hold;
    };
    // The lead-in is kept between 0 and 1000 ms and loses its fraction, so 12.4 becomes 12. Text
    // and booleans do not count as numbers and leave the defaults in place.
    const Case cases[] = {
        {"defaults", {}, 250ms, 730ms},
        {"long lead-in and pause", {{"preUtteranceDelayMilliseconds", 2500}, {"postUtteranceDelayMilliseconds", 9000}},
         1000ms, 5280ms},
        {"negative lead-in, no pause", {{"preUtteranceDelayMilliseconds", -40}, {"postUtteranceDelayMilliseconds", 0}},
         0ms, 0ms},
        {"fractions", {{"preUtteranceDelayMilliseconds", 12.4}, {"postUtteranceDelayMilliseconds", 550.0}}, 12ms,
         830ms},
        {"not numbers", {{"preUtteranceDelayMilliseconds", "9"}, {"postUtteranceDelayMilliseconds", true}}, 250ms,
         730ms},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto first = speak(QStringLiteral("First."), entry.extra);
        flush();
        ASSERT_FALSE(synthesizer().spoken.empty());
        EXPECT_EQ(synthesizer().spoken.back()->preUtteranceDelay, entry.lead);
        EXPECT_EQ(synthesizer().spoken.back()->volume, 1.0f);
        scheduler.advance(1000);  // spoken to the end
        flush();
        EXPECT_EQ(outcome(first), QString());
        // The list of spoken texts grows from row to row, so the second utterance is recognized by
        // the increase and not by a fixed count.
        const std::size_t before = synthesizer().spoken.size();
        // Its pause of 0 keeps it from holding back the first utterance of the next row.
        auto second = speak(QStringLiteral("Second."), {{"postUtteranceDelayMilliseconds", 0}});
        flush();
        // Without a hold the flush above has already started the second utterance. With one, it
        // must still be waiting a millisecond before the end and start exactly at it.
        if (entry.hold > 0ms) {
            EXPECT_EQ(synthesizer().spoken.size(), before);
            EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::held);
            scheduler.advance(entry.hold - 1ms);
            EXPECT_EQ(synthesizer().spoken.size(), before);
            scheduler.advance(1ms);
        }
        EXPECT_EQ(synthesizer().spoken.size(), before + 1);
        scheduler.advance(1000);
        flush();
        EXPECT_EQ(outcome(second), QString());
    }
}

TEST_F(SpeechSynthesisBridgeTest, ANextUtteranceWaitsForThePauseOfTheOneBefore) {
    makeBridge();
    auto first = speak(QStringLiteral("First."), {{"operationId", "speech-1"}, {"partIndex", 0}});
    scheduler.advance(1000);
    flush();
    EXPECT_EQ(outcome(first), QString());
    auto second = speak(QStringLiteral("Second."), {{"operationId", "speech-1"}, {"partIndex", 1}});
    // The default hold is 730 ms, so nothing new may be spoken at 729.
    scheduler.advance(729);
    EXPECT_EQ(*log, QStringList{"speak First."});
    scheduler.advance(1);
    EXPECT_EQ(*log, (QStringList{"speak First.", "speak Second."}));
    scheduler.advance(1000);
    flush();
    EXPECT_EQ(outcome(second), QString());
    // Both utterances leave the same six events; the second has delayed_start_scheduled in
    // addition, between its request and its submission, because it had to wait.
    EXPECT_EQ(events(), (QStringList{"speak_received", "speak_requested", "submitted", "didStart", "first_word",
                                     "terminal_didFinish", "speak_received", "speak_requested",
                                     "delayed_start_scheduled", "submitted", "didStart", "first_word",
                                     "terminal_didFinish"}));
}

TEST_F(SpeechSynthesisBridgeTest, ANewerRequestReplacesTheUtteranceWithoutAHold) {
    makeBridge();
    script.stopConfirmed = true;
    auto first = speak(QStringLiteral("First."));
    // Far enough for the first utterance to be under way, so the next request has something to
    // stop.
    scheduler.advance(200);
    auto second = speak(QStringLiteral("Second."));
    auto third = speak(QStringLiteral("Third."));
    auto fourth = speak(QStringLiteral("Fourth."));
    flush();
    // The first was stopped; of the waiting ones only the last is spoken, at once.
    EXPECT_EQ(outcome(first), QString());
    // A request dropped while waiting is answered as a success, not as an error, so the app need
    // not treat being overtaken as a failure.
    EXPECT_EQ(outcome(second), QString());
    EXPECT_EQ(outcome(third), QString());
    EXPECT_EQ(outcome(fourth), QStringLiteral("pending"));
    // Three newer requests cause a single stop, and the dropped texts do not reach the
    // synthesizer.
    EXPECT_EQ(*log, (QStringList{"speak First.", "stop", "speak Fourth."}));
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::speaking);
    scheduler.advance(1000);
    flush();
    EXPECT_EQ(outcome(fourth), QString());
    const QStringList traced = events();
    // The one cancellation belongs to the first utterance; the dropped requests leave none. A
    // cancelled utterance has no pause after it, so no delayed start is traced either.
    EXPECT_EQ(traced.count(QStringLiteral("terminal_didCancel")), 1);
    EXPECT_FALSE(traced.contains(QStringLiteral("delayed_start_scheduled")));
}

TEST_F(SpeechSynthesisBridgeTest, StopsAreAnsweredWhenTheUtteranceHasEnded) {
    makeBridge();
    // With nothing to stop, the call is answered straight away and leaves no trace.
    auto idle = call(QStringLiteral("stop"));
    flush();
    EXPECT_EQ(outcome(idle), QString());
    EXPECT_TRUE(events().isEmpty());

    script.stopConfirmed = true;
    auto spoken = speak(QStringLiteral("Talking."));
    scheduler.advance(100);
    auto firstStop = call(QStringLiteral("stop"));
    // Joins the stop already under way: the synthesizer is told once, and both calls are answered
    // when the utterance ends.
    auto secondStop = call(QStringLiteral("stop"));
    scheduler.flushMicrotasks();
    EXPECT_EQ(*log, (QStringList{"speak Talking.", "stop"}));
    flush();
    EXPECT_EQ(outcome(spoken), QString());
    EXPECT_EQ(outcome(firstStop), QString());
    EXPECT_EQ(outcome(secondStop), QString());
    // Skips the five events from speak_received to first_word. The two stops share one
    // stop_requested and one stop_completed.
    EXPECT_EQ(events().mid(5), (QStringList{"stop_requested", "terminal_didCancel", "stop_completed"}));
    // A stop leaves no pause behind.
    speak(QStringLiteral("Next."));
    flush();
    EXPECT_EQ(log->last(), QStringLiteral("speak Next."));
}

TEST_F(SpeechSynthesisBridgeTest, AStopDuringTheHoldNeverReachesTheSynthesizer) {
    makeBridge();
    speak(QStringLiteral("First."));
    // Lets the first text end naturally, which starts the hold that the next request runs into.
    scheduler.advance(1000);
    auto held = speak(QStringLiteral("Held."));
    flush();
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::held);
    auto stopped = call(QStringLiteral("stop"));
    flush();
    // The held text was not spoken, yet its call is answered as a success, like any speak that is
    // stopped.
    EXPECT_EQ(outcome(held), QString());
    EXPECT_EQ(outcome(stopped), QString());
    EXPECT_EQ(*log, QStringList{"speak First."});
    // The first utterance accounts for the six events skipped. The held one has no submitted event
    // but still gets its terminal one, before the stop is reported as completed.
    EXPECT_EQ(events().mid(6), (QStringList{"speak_received", "speak_requested", "delayed_start_scheduled",
                                            "stop_requested", "terminal_didCancel", "stop_completed"}));
    // Well past the hold of 730 ms: the stop must also have called off the delayed start.
    scheduler.advance(5000);
    EXPECT_EQ(*log, QStringList{"speak First."});
}

// Covers the two ways a stop can fail. A refused stop is settled at once, while one that was
// accepted but not confirmed is given 600 ms. In both cases the callers get a normal answer and
// the bridge goes on with a new synthesizer.
TEST_F(SpeechSynthesisBridgeTest, ASynthesizerThatMisbehavesIsReplaced) {
    struct Case {
        const char* name;
        bool stopAccepted;
        bool stopConfirmed;
        Milliseconds answeredAfter;
        QString terminal;
    };
    const Case cases[] = {
        {"refuses the stop", false, true, 0ms, "terminal_stopRejected"},
        {"never confirms the stop", true, false, 600ms, "terminal_stopUnconfirmed"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        clearTrace();
        script.stopAccepted = entry.stopAccepted;
        script.stopConfirmed = entry.stopConfirmed;
        // Without a duration the utterance does not end by itself, so its end can be put down to
        // the stop.
        script.duration = std::nullopt;
        makeBridge();
        // Counted after makeBridge(), so the one added later is the replacement and not a
        // synthesizer made during the set-up.
        const std::size_t made = synthesizers.size();
        auto spoken = speak(QStringLiteral("Talking."));
        scheduler.advance(100);
        auto stopped = call(QStringLiteral("stop"));
        flush();
        if (entry.answeredAfter > 0ms) {
            scheduler.advance(entry.answeredAfter - 1ms);
            flush();
            EXPECT_EQ(outcome(stopped), QStringLiteral("pending"));
            scheduler.advance(1ms);
            flush();
        }
        EXPECT_EQ(outcome(stopped), QString());
        EXPECT_EQ(outcome(spoken), QString());
        EXPECT_EQ(synthesizers.size(), made + 1);
        // The replacement is traced before the terminal event, so the new synthesizer is in place
        // by the time the utterance counts as ended.
        EXPECT_EQ(events().mid(5), (QStringList{"stop_requested", "synthesizer_replaced", entry.terminal,
                                                "stop_completed"}));
        // The abandoned synthesizer's late reports reach nobody; the new one speaks the next text.
        auto next = speak(QStringLiteral("Next."));
        flush();
        EXPECT_EQ(synthesizers.back()->spoken.size(), 1u);
    }
}

TEST_F(SpeechSynthesisBridgeTest, ASynthesizerSilentAfterItsStartEndsTheUtterance) {
    script.silentAfterStart = true;
    script.duration = std::nullopt;
    makeBridge();
    auto spoken = speak(QStringLiteral("Hello."), {{"postUtteranceDelayMilliseconds", 100}});
    // The utterance is given up at 100 ms and not before, so one millisecond earlier its call is
    // still open.
    scheduler.advance(99);
    flush();
    EXPECT_EQ(outcome(spoken), QStringLiteral("pending"));
    scheduler.advance(1);
    flush();
    EXPECT_EQ(outcome(spoken), QString());
    EXPECT_EQ(events().last(), QStringLiteral("terminal_idleRecovered"));
    // A natural end: the next one waits for the pause.
    speak(QStringLiteral("Next."));
    flush();
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::held);
}

TEST_F(SpeechSynthesisBridgeTest, APreviewIsAnsweredAtItsStartAndItsEndIsSentToTheApp) {
    // A late start separates the two moments this test is about: the answer comes at 300 ms with
    // the start, the call to the app comes with the end.
    script.startAfter = 300ms;
    makeBridge();
    auto preview = call(QStringLiteral("preview"),
                        {{"previewId", " 1700000000000000 "}, {"text", "Hello!"}, {"voiceId", ukVoice}});
    scheduler.advance(299);
    flush();
    EXPECT_EQ(outcome(preview), QStringLiteral("pending"));
    scheduler.advance(1);
    flush();
    EXPECT_EQ(outcome(preview), QString());
    EXPECT_TRUE(appCalls.isEmpty());
    scheduler.advance(1000);
    flush();
    // The id comes back without the spaces it was sent with, so the app has to compare it with the
    // trimmed form.
    EXPECT_EQ(appCalls, QStringList{"voicePreviewFinished 1700000000000000"});
}

TEST_F(SpeechSynthesisBridgeTest, APreviewThatNeverStartsIsStoppedAfterFiveSeconds) {
    // No start is ever reported, so the bridge's own limit of 5000 ms has to end the wait.
    script.startAfter = std::nullopt;
    makeBridge();
    auto preview = call(QStringLiteral("preview"), {{"previewId", "p1"}, {"text", "Hello!"}, {"voiceId", ukVoice}});
    scheduler.advance(4999);
    flush();
    EXPECT_EQ(outcome(preview), QStringLiteral("pending"));
    scheduler.advance(1);
    flush();
    EXPECT_EQ(outcome(preview), QStringLiteral("speech_synthesis_did_not_start"));
    // The synthesizer is stopped although it reported no start, so the preview cannot begin to
    // sound after it was given up.
    EXPECT_EQ(log->last(), QStringLiteral("stop"));
    // The app is told about the end even though the call failed, and so can clear a preview it
    // shows as playing.
    EXPECT_EQ(appCalls, QStringList{"voicePreviewFinished p1"});
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);

    // A waiting preview dropped by a newer request did not start either, and is reported finished.
    script.startAfter = 0ms;
    // Without a confirmed stop the first text stays in the way, which keeps the preview waiting
    // until the newer request takes its place.
    script.stopConfirmed = false;
    makeBridge();
    auto talking = speak(QStringLiteral("Talking."));
    flush();
    auto dropped = call(QStringLiteral("preview"), {{"previewId", "p2"}, {"text", "Hi!"}, {"voiceId", ukVoice}});
    auto newer = speak(QStringLiteral("Newer."));
    flush();
    EXPECT_EQ(outcome(dropped), QStringLiteral("speech_synthesis_did_not_start"));
    EXPECT_EQ(appCalls.last(), QStringLiteral("voicePreviewFinished p2"));
    // The clock has not moved since the stop, so the 600 ms allowed for its confirmation are still
    // running.
    EXPECT_EQ(outcome(talking), QStringLiteral("pending"));
}

TEST_F(SpeechSynthesisBridgeTest, NoSoundOutputAnswersItsCode) {
    struct Case {
        SpeechOutputFailure failure;
        QString code;
    };
    // The two failures differ in the code given to the caller but share one terminal event in the
    // trace.
    for (const auto& entry : {Case{SpeechOutputFailure::outputUnavailable, "speech_synthesis_output_unavailable"},
                              Case{SpeechOutputFailure::outputFailed, "speech_synthesis_output_failed"}}) {
        SCOPED_TRACE(entry.code.toStdString());
        script.failure = entry.failure;
        makeBridge();
        auto spoken = speak(QStringLiteral("Hello."));
        flush();
        EXPECT_EQ(outcome(spoken), entry.code);
        EXPECT_EQ(events().last(), QStringLiteral("terminal_outputFailed"));
        auto preview = call(QStringLiteral("preview"), {{"previewId", "p"}, {"text", "Hi!"}, {"voiceId", usVoice}});
        flush();
        // A preview that fails before its start gets the same code as a speak, and the app still
        // hears that it has finished.
        EXPECT_EQ(outcome(preview), entry.code);
        EXPECT_EQ(appCalls.last(), QStringLiteral("voicePreviewFinished p"));
        EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
        // No pause after a failure.
        speak(QStringLiteral("Again."));
        flush();
        // The default pause would put this text on hold after a natural end; a failed one leaves
        // no such wait.
        EXPECT_NE(bridge->state(), SpeechSynthesisBridge::State::held);
    }
}

TEST_F(SpeechSynthesisBridgeTest, WarmingAndMarksAreAnsweredAtOnce) {
    makeBridge();
    auto warmed = call(QStringLiteral("prepareVoice"), {{"voiceId", ukVoice}});
    // Warming is a courtesy to later calls, so an unknown or blank voice is answered as a success
    // and merely not warmed.
    auto unknown = call(QStringLiteral("prepareVoice"), {{"voiceId", "espeak-ng:xx"}});
    auto blank = call(QStringLiteral("prepareVoice"), {{"voiceId", " "}});
    // Answered like the accepted mark but left out of the trace; stop_done, in contrast, is
    // written with a prefix as app_stop_done.
    auto ignored = call(QStringLiteral("mark"), {{"name", "advertisement_resume"}});
    auto accepted = call(QStringLiteral("mark"), {{"name", "stop_done"}});
    flush();
    for (const auto& answer : {warmed, unknown, blank, ignored, accepted}) {
        EXPECT_EQ(outcome(answer), QString());
    }
    flush();
    // The mark lies between the start and the finish of the warm-up, so other calls are handled
    // while a voice is being warmed.
    EXPECT_EQ(events(), (QStringList{"warmup_started", "app_stop_done", "warmup_finished"}));
    // Three voices were asked for, and the installed one alone led to a write.
    EXPECT_EQ(log->count(QStringLiteral("write Hello.")), 1);
}

TEST_F(SpeechSynthesisBridgeTest, TheLogLineNamesUtterancesOfAPlanOnly) {
    makeBridge();
    // Qt takes a plain function pointer as its message handler, so the lambda cannot capture
    // anything. A static list is reachable without a capture, and it is cleared in case the test
    // runs more than once in a process.
    static QStringList lines;
    lines.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Other parts of the program may log meanwhile; the category keeps their messages out of
        // the comparison.
        if (QLatin1String(context.category) == QLatin1String("quorbel.speech")) {
            lines.append(message);
        }
    });
    speak(QStringLiteral("Part."), {{"operationId", "speech-9"}, {"partIndex", 2}});
    speak(QStringLiteral("No index."), {{"operationId", "speech-9"}});
    speak(QStringLiteral("Alone."));
    // Run twice with a flush in between, because handling Qt's events can put new work on the
    // scheduler.
    scheduler.runUntilIdle();
    flush();
    scheduler.runUntilIdle();
    // Restored before the check, so that later messages no longer go to this handler.
    qInstallMessageHandler(previous);
    // The first text is cut off by the requests after it, hence didCancel. The second lacks a
    // partIndex and the third has neither value, so they get no line.
    EXPECT_EQ(lines, QStringList{"speech operation=speech-9 index=2 event=didCancel"});
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

// Quitting while speaking: the shut-down stops the utterance, answers the speak, the replacement
// waiting behind it and a stop, lets the synthesizer go, and answers later calls without speaking.
TEST_F(SpeechSynthesisBridgeTest, AShutDownAnswersEveryWaitingCallAndLetsTheSynthesizerGo) {
    // The answer would go on for ever, so whatever ends it below must come from the shut-down.
    script.duration = std::nullopt;
    makeBridge();
    auto first = speak(QStringLiteral("A long answer."));
    flush();
    ASSERT_EQ(bridge->state(), SpeechSynthesisBridge::State::speaking);
    script.stopConfirmed = false;
    auto second = speak(QStringLiteral("The next one."));
    auto stop = call(QStringLiteral("stop"));
    flush();
    // A weak pointer watches the synthesizer without keeping it alive.
    std::weak_ptr<FakeSpeechSynthesizer> synthesizerGone = synthesizers.back();
    bridge->shutDown();
    // Drops the fixture's own reference; until then expired() would be false even if the bridge
    // had let go.
    synthesizers.clear();
    flush();
    EXPECT_EQ(outcome(first), QString());
    EXPECT_EQ(outcome(second), QString());
    EXPECT_EQ(outcome(stop), QString());
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
    EXPECT_TRUE(synthesizerGone.expired());
    // No timer may outlive the bridge, including the one that waits for the stop to be confirmed.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
    auto late = speak(QStringLiteral("Too late."));
    flush();
    // A call after the shut-down gets an error instead of staying open, with the same code as a
    // missing sound output.
    EXPECT_EQ(outcome(late), QStringLiteral("speech_synthesis_output_unavailable"));
}

}  // namespace
}  // namespace quorbel
