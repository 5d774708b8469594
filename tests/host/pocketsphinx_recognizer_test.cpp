#include "host/platform/pocketsphinx_recognizer.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "host/platform/file_audio_input.h"
#include "tests/host/speech_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The words of the fixture of speech.
const QString sentence = QStringLiteral("Yesterday I went to the shop. Today I want to practice my English with you.");

QString speechFile() {
    return test::speechFixturePath(qEnvironmentVariable("QUORBEL_SOURCE_DIR"));
}

// Decoding runs in real time on the recognizer's thread; a loaded machine may be slow, never this slow.
constexpr qint64 hangGuardMs = 120000;

// Lets the loop deliver what the recognizer's thread posts until `done` holds or the guard ends.
void processEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < hangGuardMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

double wordOverlap(const QString& transcript) {
    return test::wordOverlap(sentence, transcript);
}

void expectRecognizerText(const QString& transcript) {
    EXPECT_EQ(transcript, transcript.toLower()) << "no capitals";
    EXPECT_FALSE(transcript.contains(QRegularExpression(QStringLiteral("[.,;:!?]")))) << "no punctuation";
}

// The fixture as the recognizer takes it.
std::vector<std::vector<std::int16_t>> fixtureBlocks() {
    auto blocks = test::recognizerBlocks(speechFile());
    EXPECT_FALSE(blocks.empty()) << speechFile().toStdString();
    return blocks;
}

// One decoder serves both parts: an abandoned task over half the speech, then a whole one.
TEST(PocketsphinxRecognizerTest, PartialHypothesesComeFirstAndTheFinalOneHoldsMostOfTheWords) {
    auto recognizer = PocketsphinxRecognizer::shared();
    ASSERT_TRUE(recognizer->isAvailable()) << "pocketsphinx-en-us is missing";
    const auto blocks = fixtureBlocks();
    int abandonedReports = 0;
    auto abandoned = recognizer->startTask([&abandonedReports](const SpeechRecognitionReport&) { ++abandonedReports; });
    for (std::size_t index = 0; index < blocks.size() / 2; ++index) {
        abandoned->appendAudio(blocks[index]);
    }
    abandoned->cancel();

    std::vector<SpeechRecognitionReport> reports;
    auto task = recognizer->startTask([&reports](const SpeechRecognitionReport& report) { reports.push_back(report); });
    for (const auto& block : blocks) {
        task->appendAudio(block);
    }
    task->endAudio();
    processEventsUntil([&reports] { return !reports.empty() && reports.back().isLast(); });
    EXPECT_EQ(abandonedReports, 0);
    ASSERT_FALSE(reports.empty());
    const SpeechRecognitionReport& final = reports.back();
    ASSERT_TRUE(final.isFinal);
    ASSERT_FALSE(final.error);
    ASSERT_GE(reports.size(), 3u) << "partial hypotheses before the final one";
    for (std::size_t index = 0; index + 1 < reports.size(); ++index) {
        EXPECT_FALSE(reports[index].isLast());
        expectRecognizerText(reports[index].transcript);
    }
    expectRecognizerText(final.transcript);
    // Measured: all 15 words; the abandoned half does not leak into it.
    EXPECT_GE(wordOverlap(final.transcript), 0.7) << final.transcript.toStdString();
}

// A task given a tenth of a second of silence ends with the set-up failure.
void expectSetUpFailure(PocketsphinxRecognizer& recognizer) {
    std::optional<SpeechRecognitionReport> last;
    auto task = recognizer.startTask([&last](const SpeechRecognitionReport& report) { last = report; });
    task->appendAudio(std::vector<std::int16_t>(1600, 0));
    task->endAudio();
    processEventsUntil([&last] { return last.has_value(); });
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->error, (SpeechRecognizerError{PocketsphinxRecognizer::errorDomain,
                                                  PocketsphinxRecognizer::setUpFailed}));
}

// What the recognition bridge works with over `recognizer`, the fixture of speech as its input.
SpeechRecognitionBridge::Dependencies bridgeOver(const std::shared_ptr<PocketsphinxRecognizer>& recognizer) {
    SpeechRecognitionBridge::Dependencies dependencies;
    dependencies.audioInput = std::make_shared<FileAudioInput>(speechFile());
    dependencies.recognizers = [recognizer](const QString&) { return recognizer; };
    dependencies.permissions = std::make_shared<FakePermissionAuthority>();
    dependencies.lease = std::make_shared<AudioInputLease>();
    return dependencies;
}

TEST(PocketsphinxRecognizerTest, MissingModelsMakeTheRecognizerUnavailable) {
    QTemporaryDir directory;
    auto recognizer = PocketsphinxRecognizer::create({directory.filePath(QStringLiteral("hmm")),
                                                      directory.filePath(QStringLiteral("lm.bin")),
                                                      directory.filePath(QStringLiteral("dict")), std::nullopt});
    EXPECT_FALSE(recognizer->isAvailable());
    expectSetUpFailure(*recognizer);

    // Through the bridge, the start is refused with the unavailable code.
    VirtualScheduler scheduler;
    ChannelRegistry registry;
    SpeechRecognitionBridge::registerOn(registry, bridgeOver(recognizer));
    auto start = MethodChannel(QStringLiteral("quorbel/speech_recognition"), registry)
                     .invokeMethod(QStringLiteral("start"), ChannelMap{{QStringLiteral("dialect"), "uk"}});
    start.ignore();
    scheduler.advance(0);
    ASSERT_TRUE(start.isCompleted());
    try {
        std::rethrow_exception(start.error());
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("speech_native_error.kLSRErrorDomain.102"));
    }
}

// The learner installs the models after the recognizer found them missing: "check" sets the
// recognizer up anew (without starting a recognition) and answers that a start will find them;
// before that it answers as a start would. Models that cannot be found at all stay unavailable.
TEST(PocketsphinxRecognizerTest, ModelsInstalledAfterAFailedLoadAreFoundByACheck) {
    QTemporaryDir directory;
    const PocketsphinxRecognizer::Models installed = PocketsphinxRecognizer::debianEnglishModels();
    const PocketsphinxRecognizer::Models here{directory.filePath(QStringLiteral("hmm")),
                                              directory.filePath(QStringLiteral("lm.bin")),
                                              directory.filePath(QStringLiteral("dict")), std::nullopt};
    auto recognizer = PocketsphinxRecognizer::create(here);
    recognizer->waitUntilIdle();
    ASSERT_FALSE(recognizer->isAvailable());

    VirtualScheduler scheduler;
    ChannelRegistry registry;
    auto bridge = SpeechRecognitionBridge::registerOn(registry, bridgeOver(recognizer));
    MethodChannel channel(QStringLiteral("quorbel/speech_recognition"), registry);
    const auto check = [&] {
        auto checked = channel.invokeMethod(QStringLiteral("check"), ChannelMap{{QStringLiteral("dialect"), "uk"}});
        checked.ignore();
        processEventsUntil([&] {
            scheduler.advance(0);
            return checked.isCompleted();
        });
        return checked;
    };
    const auto codeOf = [](const Future<ChannelValue>& answer) -> QString {
        if (!answer.error()) {
            return QStringLiteral("set up");
        }
        try {
            std::rethrow_exception(answer.error());
        } catch (const PlatformException& error) {
            return error.code();
        } catch (...) {
        }
        return QStringLiteral("another failure");
    };

    auto missing = check();
    ASSERT_TRUE(missing.isCompleted());
    EXPECT_EQ(codeOf(missing), QStringLiteral("speech_native_error.kLSRErrorDomain.102"));

    // The package's files come (here: links to the installed ones).
    ASSERT_TRUE(QFile::link(installed.acousticModel, here.acousticModel));
    ASSERT_TRUE(QFile::link(installed.languageModel, here.languageModel));
    ASSERT_TRUE(QFile::link(installed.dictionary, here.dictionary));
    auto found = check();
    ASSERT_TRUE(found.isCompleted());
    EXPECT_EQ(codeOf(found), QStringLiteral("set up"));
    EXPECT_TRUE(recognizer->isAvailable());
    EXPECT_EQ(bridge->state(), SpeechRecognitionBridge::State::idle) << "nothing was started";
    // Once set up, a check does not load again.
    EXPECT_EQ(codeOf(check()), QStringLiteral("set up"));
    bridge->shutDown();
}

// A decoder option pocketsphinx refuses is a set-up failure like missing models, not a crash or a
// decoder on defaults.
TEST(PocketsphinxRecognizerTest, ARefusedDecoderOptionMakesTheRecognizerUnavailable) {
    const PocketsphinxRecognizer::DecoderOptions refused[] = {
        {{"-fwdflatbeam", "1e-48"}, {"-nosuchoption", "1"}},
        {{"-fwdflatbeam", "1e-48"}, {"-fwdflatbeam", "1e-40"}},
    };
    for (const auto& options : refused) {
        SCOPED_TRACE(options.back().first);
        auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels(), options);
        expectSetUpFailure(*recognizer);
        EXPECT_FALSE(recognizer->isAvailable());
    }
}

// pocketsphinx's libraries load with the models. A library that cannot be loaded, or that lacks a
// function the recognizer calls, is a set-up failure named in the unavailable reason with how to
// repair it, not a crash.
TEST(PocketsphinxRecognizerTest, ALibraryThatCannotBeLoadedMakesTheRecognizerUnavailableAndIsNamed) {
    const struct {
        QString pocketsphinx;
        QString sphinxbase;
        QStringList said;
    } cases[] = {
        {QStringLiteral("libquorbel-absent.so.3"), QString(),
         {QStringLiteral("The library libquorbel-absent.so.3 is not installed"),
          QStringLiteral("Install it: sudo apt-get install libquorbel-absent3")}},
        // A library that loads, but is not sphinxbase.
        {QString(), QStringLiteral("libm.so.6"), {QStringLiteral("The library libm.so.6 lacks the function err_set_logfp")}},
    };
    for (const auto& [pocketsphinx, sphinxbase, said] : cases) {
        SCOPED_TRACE(said.first().toStdString());
        auto models = PocketsphinxRecognizer::debianEnglishModels();
        models.pocketsphinxLibrary = pocketsphinx;
        models.sphinxbaseLibrary = sphinxbase;
        auto recognizer = PocketsphinxRecognizer::create(models);
        expectSetUpFailure(*recognizer);
        EXPECT_FALSE(recognizer->isAvailable());
        for (const QString& words : said) {
            EXPECT_TRUE(recognizer->unavailableReason().contains(words)) << recognizer->unavailableReason().toStdString();
        }
    }
}

// The whole road without a microphone: the WAV file plays as the audio input, the bridge hands it
// to pocketsphinx, and the stop is answered with the final transcript.
TEST(SpeechRecognitionBridgeOnPocketsphinxTest, SpeechFromTheAudioInputBecomesTheStopsTranscript) {
    VirtualScheduler scheduler;
    ChannelRegistry registry;
    SpeechRecognitionBridge::Dependencies dependencies;
    dependencies.audioInput = std::make_shared<FileAudioInput>(speechFile());
    dependencies.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
    dependencies.permissions = std::make_shared<FakePermissionAuthority>();
    dependencies.lease = std::make_shared<AudioInputLease>();
    auto bridge = SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
    std::vector<ChannelMap> updates;
    auto subscription = EventChannel(QStringLiteral("quorbel/speech_recognition/updates"), registry)
                            .receiveBroadcastStream()
                            .listen([&updates](const ChannelValue& event) { updates.push_back(event.asMap()); });
    MethodChannel channel(QStringLiteral("quorbel/speech_recognition"), registry);

    auto start = channel.invokeMethod(QStringLiteral("start"), ChannelMap{{QStringLiteral("dialect"), "us"}});
    scheduler.advance(0);
    ASSERT_TRUE(start.isCompleted() && !start.error());

    // The file plays in virtual time while decoding goes on in real time.
    for (int step = 0; step < 660; ++step) {
        QCoreApplication::processEvents();
        scheduler.advance(10);
    }
    EXPECT_EQ(updates.size(), 13u);
    EXPECT_GT(updates.back().value(QStringLiteral("peak")).asDouble(), 0.5);

    auto stop = channel.invokeMethod(QStringLiteral("stop"));
    stop.ignore();
    // The clock stands still from here on, so the answer is the recognizer's final transcript and
    // never the 2.0 s fallback, however slowly the machine decodes.
    processEventsUntil([&] {
        scheduler.advance(0);
        return stop.isCompleted();
    });
    ASSERT_TRUE(stop.isCompleted());
    ASSERT_FALSE(stop.error());
    const ChannelMap result = stop.value().asMap();
    const QString transcript = result.value(QStringLiteral("transcript")).asString();
    expectRecognizerText(transcript);
    EXPECT_GE(wordOverlap(transcript), 0.7) << transcript.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("elapsedMilliseconds")), ChannelValue(6600));
    EXPECT_EQ(bridge->state(), SpeechRecognitionBridge::State::idle);
    subscription.cancel();
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

std::vector<std::int16_t> joined(const test::RecognizerBlocks& blocks, std::size_t repeats = 1) {
    std::vector<std::int16_t> all;
    for (std::size_t round = 0; round < repeats; ++round) {
        for (const auto& block : blocks) {
            all.insert(all.end(), block.begin(), block.end());
        }
    }
    return all;
}

// Feeds `samples` in capture-sized blocks, ends the audio and waits for the last report.
SpeechRecognitionReport recognizeAll(PocketsphinxRecognizer& recognizer, std::span<const std::int16_t> samples) {
    std::optional<SpeechRecognitionReport> last;
    auto task = recognizer.startTask([&last](const SpeechRecognitionReport& report) {
        if (report.isLast()) {
            last = report;
        }
    });
    for (std::size_t offset = 0; offset < samples.size(); offset += 683) {
        task->appendAudio(samples.subspan(offset, std::min<std::size_t>(683, samples.size() - offset)));
    }
    task->endAudio();
    processEventsUntil([&last] { return last.has_value(); });
    EXPECT_TRUE(last.has_value());
    return last.value_or(SpeechRecognitionReport{});
}

// A recording longer than an utterance may be: what comes past the limit is not decoded, so the
// decoder's memory and its final pass stay bounded, and the transcript is the one of the first part.
TEST(PocketsphinxRecognizerTest, AudioPastTheUtteranceLimitIsNotDecoded) {
    const auto speech = joined(fixtureBlocks());
    const std::int64_t limit = static_cast<std::int64_t>(speech.size()) * 2 / 3;
    PocketsphinxRecognizer::Limits limits;
    limits.maximumUtteranceSamples = limit;
    auto bounded = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels(),
                                                  PocketsphinxRecognizer::applicationDecoderOptions(), limits);
    // A generated stream: the sentence again and again, twenty times as long as the limit.
    const auto longStream = joined(fixtureBlocks(), 30);
    const SpeechRecognitionReport longReport = recognizeAll(*bounded, longStream);
    bounded->waitUntilIdle();
    EXPECT_EQ(bounded->decodedSampleCount(), limit);

    auto reference = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    const SpeechRecognitionReport firstPart =
        recognizeAll(*reference, std::span<const std::int16_t>(speech).first(static_cast<std::size_t>(limit)));
    ASSERT_TRUE(longReport.isFinal);
    EXPECT_EQ(longReport.transcript, firstPart.transcript);
    EXPECT_FALSE(longReport.transcript.isEmpty());
}

// A queue past its bound drops the audio and ends the task with the overrun error instead of
// growing; a cancelled task stops being decoded after the piece in progress.
TEST(PocketsphinxRecognizerTest, TheQueueIsBoundedAndACancelledTaskStopsDecoding) {
    const auto stream = joined(fixtureBlocks(), 10);
    PocketsphinxRecognizer::Limits limits;
    limits.maximumQueuedSamples = SpeechRecognitionTask::sampleRate;  // 1 s
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels(),
                                                     PocketsphinxRecognizer::applicationDecoderOptions(), limits);
    // Not warmed up: the models load (about a second) while the whole stream arrives at once.
    const SpeechRecognitionReport report = recognizeAll(*recognizer, stream);
    EXPECT_EQ(report.error, (SpeechRecognizerError{PocketsphinxRecognizer::errorDomain,
                                                   PocketsphinxRecognizer::audioOverrun}));
    recognizer->waitUntilIdle();
    EXPECT_LE(recognizer->decodedSampleCount(), 2 * limits.maximumQueuedSamples);

    auto unbounded = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    unbounded->prepare();
    unbounded->waitUntilIdle();
    int reports = 0;
    auto task = unbounded->startTask([&reports](const SpeechRecognitionReport&) { ++reports; });
    task->appendAudio(stream);
    task->endAudio();
    task->cancel();
    unbounded->waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_LT(unbounded->decodedSampleCount(), static_cast<std::int64_t>(stream.size()) / 2);
    EXPECT_EQ(reports, 0);
}

// The capture thread may hold the last reference to a task: dropping it there abandons the task,
// and its handler (with whatever it holds) is let go on the loop's thread, not raced from the
// capture thread.
TEST(PocketsphinxRecognizerTest, ATaskDroppedOnAnotherThreadReleasesItsHandlerOnTheLoop) {
    // Built in place: a temporary Probe would mark the release on this thread before the task runs.
    struct Probe {
        explicit Probe(std::thread::id* where) : releasedOn(where) {}
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;
        ~Probe() { *releasedOn = std::this_thread::get_id(); }
        std::thread::id* releasedOn;
    };
    std::thread::id releasedOn;
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    int reports = 0;
    auto probe = std::make_shared<Probe>(&releasedOn);
    auto task = recognizer->startTask([probe, &reports](const SpeechRecognitionReport&) { ++reports; });
    probe.reset();
    const auto blocks = fixtureBlocks();
    for (const auto& block : blocks) {
        task->appendAudio(block);
    }
    std::thread capture([task = std::move(task)]() mutable { task.reset(); });
    capture.join();
    recognizer->waitUntilIdle();
    processEventsUntil([&releasedOn] { return releasedOn != std::thread::id(); });
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
    EXPECT_EQ(reports, 0);
}

// Nothing loads before speech is needed; a recognizer that goes while its models load stops the
// load and waits for its thread, so nothing of it outlives the recognizer (nor the application that
// destroys it when it quits); a recognition started cold loads them itself.
TEST(PocketsphinxRecognizerTest, ModelsLoadOnlyWhenAskedAndAGoingRecognizerStopsTheLoadAndEndsItsThread) {
    const auto blocks = fixtureBlocks();
    ASSERT_FALSE(blocks.empty());
    auto idle = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    EXPECT_TRUE(idle->isAvailable());
    EXPECT_FALSE(idle->isLoadStarted());
    idle.reset();

    // The load is held before its first step until the recognizer goes (or the test lets it go).
    struct Gate {
        std::mutex lock;
        std::condition_variable_any changed;
        pid_t loader = 0;
        bool released = false;
        bool stopSeen = false;
    };
    const auto gate = std::make_shared<Gate>();
    PocketsphinxRecognizer::setLoadGateForTesting([gate](std::stop_token stop) {
        std::unique_lock held(gate->lock);
        gate->loader = gettid();
        gate->changed.notify_all();
        gate->changed.wait(held, stop, [&] { return gate->released; });
        gate->stopSeen = stop.stop_requested();
    });
    auto leaving = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    leaving->prepare();
    EXPECT_TRUE(leaving->isLoadStarted());
    pid_t loader = 0;
    {
        std::unique_lock held(gate->lock);
        gate->changed.wait(held, [&] { return gate->loader != 0; });
        loader = gate->loader;
    }
    auto task = leaving->startTask([](const SpeechRecognitionReport&) {});
    task->appendAudio(blocks.front());
    task.reset();
    leaving.reset();
    const bool loaderRuns = QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(loader));
    PocketsphinxRecognizer::setLoadGateForTesting(nullptr);
    {
        std::lock_guard held(gate->lock);
        EXPECT_TRUE(gate->stopSeen);
        gate->released = true;
    }
    gate->changed.notify_all();
    EXPECT_FALSE(loaderRuns) << "the loading thread outlived its recognizer";

    auto cold = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    const SpeechRecognitionReport report = recognizeAll(*cold, joined(blocks));
    EXPECT_TRUE(cold->isLoadStarted());
    ASSERT_TRUE(report.isFinal);
    EXPECT_GE(wordOverlap(report.transcript), 0.5) << report.transcript.toStdString();
}

// Real recorded English (tests/host/fixtures/recorded_english), as the recognizer takes it.
test::RecognizerBlocks recordedEnglish(const char* name) {
    const QString path = qEnvironmentVariable("QUORBEL_SOURCE_DIR") +
                         QStringLiteral("/tests/host/fixtures/recorded_english/sense_and_sensibility_01_austen_64kb-%1.wav")
                             .arg(QLatin1String(name));
    auto blocks = test::recognizerBlocks(path);
    EXPECT_FALSE(blocks.empty()) << path.toStdString();
    return blocks;
}

// A recording's words are its own: the same recording gives the same words the first time in the
// process, after other speech, and a second time.
TEST(PocketsphinxRecognizerTest, ARecordingGivesTheSameWordsWhateverWasHeardBeforeIt) {
    const auto first = joined(recordedEnglish("0890"));
    const auto second = joined(recordedEnglish("0930"));
    auto heardBefore = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    const SpeechRecognitionReport firstAtFirst = recognizeAll(*heardBefore, first);
    const SpeechRecognitionReport secondAfterFirst = recognizeAll(*heardBefore, second);
    const SpeechRecognitionReport firstAgain = recognizeAll(*heardBefore, first);
    auto fresh = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    const SpeechRecognitionReport secondAtFirst = recognizeAll(*fresh, second);
    ASSERT_TRUE(firstAtFirst.isFinal && secondAtFirst.isFinal);
    EXPECT_FALSE(firstAtFirst.transcript.isEmpty());
    EXPECT_EQ(firstAgain.transcript.toStdString(), firstAtFirst.transcript.toStdString());
    EXPECT_EQ(secondAfterFirst.transcript.toStdString(), secondAtFirst.transcript.toStdString());
}

// However the audio comes (the capture's small blocks while the decoder keeps up, or a busy
// machine's backlog taken at once), a recording gives the same words.
TEST(PocketsphinxRecognizerTest, TheWordsDoNotDependOnHowFastTheAudioCame) {
    // Seven seconds: many pieces and the half second measured ahead of them, yet small enough to be
    // decoded twice within a case's time on a machine with every processor busy.
    const auto speech = joined(recordedEnglish("0870"));
    // A recognizer each, so that only the pace differs.
    auto busy = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    const SpeechRecognitionReport atOnce = recognizeAll(*busy, speech);

    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    recognizer->waitUntilIdle();
    std::optional<SpeechRecognitionReport> last;
    auto task = recognizer->startTask([&last](const SpeechRecognitionReport& report) {
        if (report.isLast()) {
            last = report;
        }
    });
    const std::span<const std::int16_t> all(speech);
    for (std::size_t offset = 0; offset < all.size(); offset += 341) {
        task->appendAudio(all.subspan(offset, std::min<std::size_t>(341, all.size() - offset)));
        recognizer->waitUntilIdle();
    }
    task->endAudio();
    processEventsUntil([&last] { return last.has_value(); });
    ASSERT_TRUE(last.has_value() && last->isFinal);
    ASSERT_TRUE(atOnce.isFinal);
    EXPECT_FALSE(atOnce.transcript.isEmpty());
    EXPECT_EQ(last->transcript.toStdString(), atOnce.transcript.toStdString());
}

// The learner sees the first words while still speaking, and the decoder stays within the second of
// audio it measures ahead of itself, so that the stop finds little left to decode: on a recording of
// three seconds (an utterance decoded whole at its end would show no words before it).
TEST(PocketsphinxRecognizerTest, TheFirstWordsComeWhileTheLearnerStillSpeaksAndTheDecoderKeepsClose) {
    const auto blocks = recordedEnglish("0880");
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    recognizer->waitUntilIdle();
    std::vector<SpeechRecognitionReport> reports;
    auto task = recognizer->startTask([&reports](const SpeechRecognitionReport& report) { reports.push_back(report); });
    const std::int64_t behindAtMost = PocketsphinxRecognizer::Limits{}.lookAheadSamples +
                                      PocketsphinxRecognizer::Limits{}.pieceSamples;
    std::optional<double> firstWordsAt;
    std::int64_t handed = 0;
    std::int64_t mostBehind = 0;
    for (const auto& block : blocks) {
        task->appendAudio(block);
        handed += static_cast<std::int64_t>(block.size());
        recognizer->waitUntilIdle();
        QCoreApplication::processEvents();
        const SpeechRecognitionProgress progress = task->progress();
        mostBehind = std::max(mostBehind, progress.receivedSamples - progress.processedSamples);
        const bool words = std::any_of(reports.begin(), reports.end(),
                                       [](const auto& report) { return !report.transcript.isEmpty(); });
        if (words && !firstWordsAt) {
            firstWordsAt = static_cast<double>(handed) / SpeechRecognitionTask::sampleRate;
        }
    }
    task->endAudio();
    processEventsUntil([&reports] { return !reports.empty() && reports.back().isLast(); });
    ASSERT_TRUE(!reports.empty() && reports.back().isFinal);
    EXPECT_LE(mostBehind, behindAtMost);
    ASSERT_TRUE(firstWordsAt.has_value()) << "no words before the end of the audio";
    // Measured: the first words with 1.5 s of the 3.0 s handed over.
    EXPECT_LT(*firstWordsAt, test::audioSeconds(blocks) - 0.5);
    EXPECT_FALSE(reports.back().transcript.isEmpty());
}

// The microphone stays on for a moment after the learner stops speaking, longer when the machine is
// busy; a file's own padding and a muted microphone give silence without any energy. None of it
// changes the words of a short answer.
TEST(PocketsphinxRecognizerTest, TheSilenceAfterAShortAnswerDoesNotChangeItsWords) {
    const QString path =
        qEnvironmentVariable("QUORBEL_SOURCE_DIR") + QStringLiteral("/tests/host/fixtures/my_name_is_susan.wav");
    const std::vector<std::int16_t> answer = joined(test::recognizerBlocks(path));
    ASSERT_FALSE(answer.empty()) << path.toStdString();
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    for (const double seconds : {0.0, 0.3, 1.0, 3.0}) {
        std::vector<std::int16_t> heard = answer;
        heard.resize(heard.size() + static_cast<std::size_t>(seconds * SpeechRecognitionTask::sampleRate));
        const SpeechRecognitionReport report = recognizeAll(*recognizer, heard);
        ASSERT_TRUE(report.isFinal);
        EXPECT_EQ(report.transcript.toStdString(), "my name is susan") << seconds << " s of silence after it";
    }
}

}  // namespace
}  // namespace quorbel
