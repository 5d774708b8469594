// The file-backed sound output: playbacks that last as long as their audio, written whole into
// the folder with a line each in playbacks.jsonl, also under the real espeak-ng synthesizer.
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/file_pcm_output.h"
#include "host/platform/wav_audio.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "tests/product/models/qstring_printer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

// Gives each test its own temporary folder and a virtual clock, so playback moves only when the
// test advances the scheduler. The helpers first wait for the writer, because files reach the
// folder separately from the playback calls.
class FilePcmOutputTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test uses a null output.
    void SetUp() override {
        ControlDirectory::Opened opened = ControlDirectory::open(directory.path(), QStringLiteral("test"));
        ASSERT_TRUE(opened.directory) << opened.refusal.toStdString();
        output = std::make_shared<FilePcmOutput>(*opened.directory);
    }

    // A file that is missing or cannot be opened reads as empty, so callers notice it by a wrong
    // size or line count.
    QByteArray read(const QString& name) {
        output->waitUntilWritten();
        QFile file(directory.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    WavAudio writtenPlayback(int number) {
        const QByteArray bytes = read(FilePcmOutput::playbackFileName(number));
        return decodeWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
    }

    // What the folder holds once everything handed to the writer is there, by name.
    QStringList entries() {
        output->waitUntilWritten();
        return QDir(directory.path()).entryList(QDir::Files, QDir::Name);
    }

    QList<QByteArray> journalLines() {
        // Splitting text that ends in a newline leaves an empty last piece: "a\nb\n" gives a, b
        // and an empty one. Dropping it leaves two lines, and an empty or missing journal gives
        // none.
        QList<QByteArray> lines = read(FilePcmOutput::journalName).split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the output before the
    // folder is removed and the scheduler ends. Keep the output last.
    VirtualScheduler scheduler;
    QTemporaryDir directory;
    std::shared_ptr<FilePcmOutput> output;
};

std::vector<std::int16_t> frames(std::size_t count, std::int16_t value = 1000) {
    return std::vector<std::int16_t>(count, value);
}

// At 10000 frames a second, 1000 frames last 100 ms. After 40 ms 400 have been played, at 99 ms
// the playback still runs, and the next millisecond drains it.
TEST_F(FilePcmOutputTest, APlaybackLastsAsLongAsItsAudioAndIsWrittenWhenItEnds) {
    auto playback = output->open(10000, 1.0f);
    ASSERT_NE(playback, nullptr);
    playback->append(frames(1000));
    playback->endOfStream();
    EXPECT_EQ(playback->playedFrames(), 0);
    scheduler.advance(40);
    EXPECT_EQ(playback->playedFrames(), 400);
    EXPECT_EQ(playback->state(), PcmPlaybackState::playing);
    scheduler.advance(59);
    EXPECT_EQ(playback->state(), PcmPlaybackState::playing);
    scheduler.advance(1);
    EXPECT_EQ(playback->state(), PcmPlaybackState::drained);
    EXPECT_EQ(playback->playedFrames(), 1000);

    const WavAudio written = writtenPlayback(1);
    EXPECT_EQ(written.format, (AudioInputFormat{10000.0, 1}));
    ASSERT_EQ(written.channelZero.size(), 1000u);
    // A 16-bit sample is divided by 32768 when decoded. That is a power of two, so the float is
    // exact and can be compared for equality.
    EXPECT_EQ(written.channelZero.front(), 1000.0f / 32768.0f);
    EXPECT_EQ(journalLines(),
              QList<QByteArray>{R"({"file":"playback-0001.wav","sampleRate":10000,"frames":1000,"ended":"finished"})"});
    EXPECT_FALSE(QFile::exists(directory.filePath(QStringLiteral("playback-0001.wav.partial"))));
}

// The first 1000 frames are over after 100 ms and the other 200 ms pass in silence. The 50 ms
// after the second append therefore play 500 frames, giving 1500; if the idle time were credited,
// all 2000 would be through at once.
TEST_F(FilePcmOutputTest, TimeWithNothingToPlayIsNotMadeUpForLater) {
    auto playback = output->open(10000, 1.0f);
    playback->append(frames(1000));
    scheduler.advance(300);
    EXPECT_EQ(playback->playedFrames(), 1000);
    EXPECT_EQ(playback->state(), PcmPlaybackState::playing) << "no end of stream yet";
    playback->append(frames(1000));
    scheduler.advance(50);
    EXPECT_EQ(playback->playedFrames(), 1500);
}

// Both playbacks run on the same clock at their own rates. The first is stopped after 250 ms at
// 10000 frames a second, which is 2500 frames. The second goes on to 350 ms at 8000, which is
// 2800.
TEST_F(FilePcmOutputTest, AStoppedOrAbandonedPlaybackKeepsWhatWasHeardInItsOwnNumber) {
    auto first = output->open(10000, 0.5f);
    auto second = output->open(8000, 1.0f);
    first->append(frames(10000));
    second->append(frames(8000));
    scheduler.advance(250);
    first->stop();
    EXPECT_EQ(first->playedFrames(), 2500) << "a stopped playback plays no further";
    second->endOfStream();
    scheduler.advance(100);
    // Dropping the last reference abandons the playback with most of its audio unplayed. The end
    // of stream was already announced, but the journal must still say "stopped", since not
    // everything was heard.
    second.reset();

    const WavAudio stopped = writtenPlayback(1);
    ASSERT_EQ(stopped.channelZero.size(), 2500u);
    // The file holds the samples after volume: 1000 at 0.5 is 500.
    EXPECT_EQ(stopped.channelZero.front(), 500.0f / 32768.0f) << "at the playback's volume";
    EXPECT_EQ(writtenPlayback(2).channelZero.size(), 2800u);
    const QList<QByteArray> lines = journalLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], R"({"file":"playback-0001.wav","sampleRate":10000,"frames":2500,"ended":"stopped"})");
    EXPECT_EQ(lines[1], R"({"file":"playback-0002.wav","sampleRate":8000,"frames":2800,"ended":"stopped"})");
    // An ended playback takes nothing more and writes nothing more.
    first->append(frames(100));
    first->stop();
    first.reset();
    EXPECT_EQ(journalLines().size(), 2);
}

// Whoever watches the folder tells a playback that still sounds from one that has ended: from its
// opening until its file and its line are written, a playback has its mark. Without it, a greeting
// cut short while a reply was being asked for showed up only at its end, among the reply's own
// playbacks, and the reply's next paragraph went on unseen.
TEST_F(FilePcmOutputTest, APlaybackIsMarkedAsSoundingFromItsOpeningUntilItIsWritten) {
    auto greeting = output->open(10000, 1.0f);
    greeting->append(frames(5000));
    scheduler.advance(100);
    EXPECT_EQ(entries(), QStringList{"playback-0001.playing"});
    // Stopped after 100 of its 500 ms. The stop comes before the next opening, so the listing
    // below must show the first playback's mark already replaced by its file and journal line
    // while the second has only its mark.
    greeting->stop();
    auto paragraph = output->open(10000, 1.0f);
    EXPECT_EQ(entries(), (QStringList{"playback-0001.wav", "playback-0002.playing", "playbacks.jsonl"}));
    paragraph->append(frames(1000));
    paragraph->endOfStream();
    // Exactly the length of the 1000 frames. Draining alone must complete the file and remove the
    // mark; nothing stops or releases the playback here.
    scheduler.advance(100);
    EXPECT_EQ(paragraph->state(), PcmPlaybackState::drained);
    EXPECT_EQ(entries(), (QStringList{"playback-0001.wav", "playback-0002.wav", "playbacks.jsonl"}));
    EXPECT_EQ(journalLines().size(), 2);
}

TEST_F(FilePcmOutputTest, SpeechFromEspeakIsHeardForItsLengthAndWrittenWhole) {
    const auto engine = std::make_shared<EspeakEngine>();
    ASSERT_TRUE(engine->isAvailable()) << "espeak-ng or its data is missing";
    const auto synthesizer = EngineSpeechSynthesizer::create(engine, output);
    // Records times on the virtual clock, the same one the test reads, so they can be subtracted.
    // Cancel and failure both set ended, which lets the loop below give up at once instead of
    // waiting for its time limit.
    struct Delegate final : SpeechSynthesizerDelegate {
        void speechDidStart(const SpeechUtterancePtr&) override { startedMs = Scheduler::current().nowMs(); }
        void speechWillSpeakWord(const SpeechUtterancePtr&) override {}
        void speechDidFinish(const SpeechUtterancePtr&) override { finishedMs = Scheduler::current().nowMs(); }
        void speechDidCancel(const SpeechUtterancePtr&) override { ended = true; }
        void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure) override { ended = true; }
        std::optional<std::int64_t> startedMs;
        std::optional<std::int64_t> finishedMs;
        bool ended = false;
    };
    const auto delegate = std::make_shared<Delegate>();
    synthesizer->setDelegate(delegate);
    auto utterance = std::make_shared<SpeechUtterance>();
    utterance->text = QStringLiteral("Good morning, how are you today?");
    utterance->voiceId = QStringLiteral("espeak-ng:en-us");
    const std::int64_t began = scheduler.nowMs();
    synthesizer->speak(utterance);
    // The limit is measured in real time: the loop itself pushes the virtual clock forward, so
    // that clock says nothing about how long the engine has really taken.
    QElapsedTimer guard;
    guard.start();
    // Each turn handles the Qt events waiting for this thread and then moves playback on by 10 ms.
    // Both are needed, as synthesis runs in real time while the sound is played in virtual time.
    while (!delegate->finishedMs && !delegate->ended && guard.elapsed() < 60000) {
        QCoreApplication::processEvents();
        scheduler.advance(10);
    }
    ASSERT_TRUE(delegate->finishedMs.has_value()) << "the utterance did not finish";

    const WavAudio written = writtenPlayback(1);
    EXPECT_EQ(written.format.sampleRate, engine->sampleRate());
    // Rounded down to whole milliseconds, so a fraction of one cannot fail the comparison below.
    // That one asks for at least this length, because the measured span also includes the wait for
    // the first samples.
    const auto lengthMs = static_cast<std::int64_t>(written.channelZero.size() * 1000 / engine->sampleRate());
    EXPECT_GT(lengthMs, 1000) << "a whole sentence";
    EXPECT_GE(*delegate->finishedMs - began, lengthMs) << "speaking lasts as long as the audio";
    const QList<QByteArray> lines = journalLines();
    ASSERT_EQ(lines.size(), 1);
    const auto line = parseJson(lines[0]);
    // The journal's frame count must agree with the samples decoded from the file, so neither can
    // be cut short unnoticed.
    EXPECT_EQ(line.at("frames").get<std::int64_t>(), static_cast<std::int64_t>(written.channelZero.size()));
    EXPECT_EQ(line.at("ended").get<std::string>(), "finished");
}

}  // namespace
}  // namespace quorbel
