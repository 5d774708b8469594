// Every voice the catalogue offers is heard at one loudness, and levelling it changes nothing but the
// samples' size.
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/flite_engine.h"
#include "host/platform/speech_engines.h"
#include "host/platform/voice_loudness.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/voice_loudness_fixture.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/product/models/qstring_printer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quorbel {
namespace {

using namespace std::chrono_literals;

// The engine's blocks of one rendering, as it handed them over.
struct RecordedBlock {
    std::vector<std::int16_t> samples;
    std::vector<std::int64_t> wordOffsets;
};

std::vector<RecordedBlock> recordRendering(SpeechEngine& engine, const QString& text, const QString& voiceId) {
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<RecordedBlock> blocks;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    engine.render(
        text, voiceId,
        [shared](const SpeechEngine::Block& block) {
            std::lock_guard lock(shared->lock);
            shared->blocks.push_back({{block.samples.begin(), block.samples.end()},
                                      {block.wordOffsets.begin(), block.wordOffsets.end()}});
        },
        [shared](SpeechEngine::Outcome) {
            std::lock_guard lock(shared->lock);
            shared->done = true;
            shared->ended.notify_all();
        });
    std::unique_lock lock(shared->lock);
    shared->ended.wait(lock, [&] { return shared->done; });
    return shared->blocks;
}

// An engine that hands over a recorded rendering at once, inside render(), whatever the text: two
// synthesizers on it see the very same blocks at the very same moments.
class ReplayingEngine final : public SpeechEngine {
public:
    ReplayingEngine(QString voiceId, int sampleRate, std::vector<RecordedBlock> blocks)
        : voiceId_(std::move(voiceId)), sampleRate_(sampleRate), blocks_(std::move(blocks)) {}

    bool ownsVoiceId(const QString& voiceId) const override { return voiceId == voiceId_; }
    void startInBackground() override {}
    bool isAvailable() override { return true; }
    QString unavailableReason() override { return {}; }
    std::optional<int> voiceSampleRate(const QString& voiceId) override {
        return voiceId == voiceId_ ? std::optional(sampleRate_) : std::nullopt;
    }
    std::shared_ptr<Ticket> render(QString, QString, BlockSink onBlock, EndSink onEnd) override {
        for (const RecordedBlock& block : blocks_) {
            onBlock(Block{block.samples, block.wordOffsets});
        }
        onEnd(Outcome::completed);
        return std::make_shared<Ticket>();
    }
    std::vector<PlatformVoice> installedVoices() override { return {}; }

private:
    QString voiceId_;
    int sampleRate_;
    std::vector<RecordedBlock> blocks_;
};

class TimedReports final : public SpeechSynthesizerDelegate {
public:
    void speechDidStart(const SpeechUtterancePtr&) override { add(QStringLiteral("start")); }
    void speechWillSpeakWord(const SpeechUtterancePtr&) override { add(QStringLiteral("word")); }
    void speechDidFinish(const SpeechUtterancePtr&) override { add(QStringLiteral("finish")); }
    void speechDidCancel(const SpeechUtterancePtr&) override { add(QStringLiteral("cancel")); }
    void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure) override { add(QStringLiteral("fail")); }

    // "start@250": each report with its moment in virtual time.
    QStringList reports;

private:
    void add(const QString& report) {
        reports.append(report + QLatin1Char('@') + QString::number(Scheduler::current().nowMs()));
    }
};

SpeechUtterancePtr utterance(const QString& text, const QString& voiceId, Milliseconds leadIn = 0ms) {
    auto result = std::make_shared<SpeechUtterance>();
    result->text = text;
    result->voiceId = voiceId;
    result->preUtteranceDelay = leadIn;
    return result;
}

// The fixed sentences through the program's synthesizer on the real engines, in every voice the
// catalogue offers: each within 2 dB of the common level, its peaks below -1 dBFS. The engines'
// own levels lie 13 dB apart (Flite SLT about -16 dBFS, Flite KAL about -29 dBFS).
TEST(VoiceLoudnessTest, EveryOfferedVoiceSpeaksAtTheCommonLevelWithoutClipping) {
    auto espeak = std::make_shared<EspeakEngine>();
    auto flite = std::make_shared<FliteEngine>();
    ASSERT_TRUE(espeak->isAvailable()) << espeak->unavailableReason().toStdString();
    auto engines = std::make_shared<SpeechEngines>(std::vector<std::shared_ptr<SpeechEngine>>{espeak, flite});
    auto synthesizer = EngineSpeechSynthesizer::create(engines, std::make_shared<FakePcmOutput>());
    QStringList voices;
    for (const PlatformVoice& voice : engines->installedVoices()) {
        if (voice.language.startsWith(QLatin1String("en"))) {
            voices.append(voice.identifier);
        }
    }
    // Six variants in each of two dialects, and Flite's four where it is installed.
    EXPECT_EQ(voices.size(), flite->isAvailable() ? 16 : 12);
    for (const QString& voice : voices) {
        SCOPED_TRACE(voice.toStdString());
        test::LoudnessMeter meter;
        for (const QString& sentence : test::loudnessSentences()) {
            meter.add(test::writtenSamples(*synthesizer, sentence, voice));
        }
        const test::Loudness loudness = meter.loudness();
        EXPECT_NEAR(loudness.rmsDbfs, voiceCommonLevelDbfs, 2.0);
        EXPECT_LT(loudness.peakDbfs, -1.0);
    }
}

// A real rendering in a voice that the gain raises, levelled and spoken by a synthesizer with the
// voices' gains and by one without: the same words at the same offsets, the same reports at the
// same moments (the start, the first word, the end), the same number of samples, and each sample
// only scaled.
TEST(VoiceLoudnessTest, TheGainLeavesAnUtterancesLengthWordsAndReportsAsTheyWere) {
    auto flite = std::make_shared<FliteEngine>();
    const bool withFlite = flite->isAvailable();
    std::shared_ptr<SpeechEngine> source = withFlite ? std::shared_ptr<SpeechEngine>(flite)
                                                     : std::make_shared<EspeakEngine>();
    // A voice that is raised: the quietest of its engine.
    const QString voice = withFlite ? QStringLiteral("flite:cmu_us_kal16") : QStringLiteral("espeak-ng:en-us+m8");
    ASSERT_TRUE(source->hasVoice(voice)) << source->unavailableReason().toStdString();
    ASSERT_GT(voiceLoudnessGainDb(voice), 1.0);
    const int sampleRate = *source->voiceSampleRate(voice);
    const auto blocks = recordRendering(*source, test::loudnessSentences()[1], voice);
    std::vector<std::int16_t> raw;
    for (const RecordedBlock& block : blocks) {
        raw.insert(raw.end(), block.samples.begin(), block.samples.end());
    }

    // Block by block, the levelled rendering has the same length and the same words at the same
    // offsets.
    std::vector<RecordedBlock> passed;
    const SpeechEngine::BlockSink levelling =
        levelledBlocks(voiceLoudnessGainDb(voice), [&passed](const SpeechEngine::Block& block) {
            passed.push_back({{block.samples.begin(), block.samples.end()},
                              {block.wordOffsets.begin(), block.wordOffsets.end()}});
        });
    std::size_t wordCount = 0;
    for (const RecordedBlock& block : blocks) {
        levelling(SpeechEngine::Block{block.samples, block.wordOffsets});
        wordCount += block.wordOffsets.size();
    }
    EXPECT_GE(wordCount, 10u);
    ASSERT_EQ(passed.size(), blocks.size());
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        EXPECT_EQ(passed[index].samples.size(), blocks[index].samples.size());
        EXPECT_EQ(passed[index].wordOffsets, blocks[index].wordOffsets);
    }

    // Spoken, with the bridge's lead-in.
    auto replaying = std::make_shared<ReplayingEngine>(voice, sampleRate, blocks);

    struct Heard {
        QStringList reports;
        std::vector<std::int16_t> samples;
    };
    const auto speak = [&](VoiceGains gains) {
        VirtualScheduler scheduler;
        auto output = std::make_shared<FakePcmOutput>();
        auto reports = std::make_shared<TimedReports>();
        auto synthesizer =
            EngineSpeechSynthesizer::create(replaying, output, EngineSpeechSynthesizer::defaultRenderAhead, gains);
        synthesizer->setDelegate(reports);
        synthesizer->speak(utterance(test::loudnessSentences()[1], voice, 250ms));
        QElapsedTimer guard;
        guard.start();
        while (reports->reports.filter(QStringLiteral("finish")).isEmpty() && guard.elapsed() < 60'000) {
            QCoreApplication::processEvents();
            scheduler.advance(10);
        }
        return Heard{reports->reports, output->shared->appended};
    };
    const Heard levelled = speak(voiceLoudnessGainDb);
    const Heard unlevelled = speak([](const QString&) { return 0.0; });

    EXPECT_EQ(levelled.reports.size(), 3) << levelled.reports.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(levelled.reports, unlevelled.reports);
    const std::size_t leadFrames = static_cast<std::size_t>(sampleRate / 4);
    ASSERT_EQ(unlevelled.samples.size(), leadFrames + raw.size());
    ASSERT_EQ(levelled.samples.size(), unlevelled.samples.size());
    const auto speech = [leadFrames](const Heard& heard) {
        return heard.samples.begin() + static_cast<std::ptrdiff_t>(leadFrames);
    };
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), speech(unlevelled)));
    std::vector<std::int16_t> scaled = raw;
    applyVoiceGain(scaled, voiceLoudnessGainDb(voice));
    EXPECT_TRUE(std::equal(scaled.begin(), scaled.end(), speech(levelled)));
    EXPECT_NE(scaled, raw);
}

// The gain scales; a sample it would raise past the knee is bent below the ceiling, the louder the
// higher, so that no text clips whatever its peaks.
TEST(VoiceLoudnessTest, ASampleRaisedPastTheKneeIsBentBelowTheCeiling) {
    const double knee = 32768.0 * std::pow(10.0, voiceLimiterKneeDbfs / 20.0);
    const double ceiling = 32768.0 * std::pow(10.0, voiceLimiterCeilingDbfs / 20.0);
    const struct {
        std::int16_t sample;
        double gainDb;
        // None: between the knee and the ceiling.
        std::optional<double> expected;
    } cases[] = {
        {1000, 6.0, 1995.0},     {-20000, -6.0, -10024.0}, {32767, 0.0, 32767.0},
        {-32768, 0.0, -32768.0}, {12000, 6.0, 23943.0},    {20000, 6.0, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.sample) + " at " + std::to_string(entry.gainDb) + " dB");
        std::int16_t sample = entry.sample;
        applyVoiceGain(std::span(&sample, 1), entry.gainDb);
        if (entry.expected) {
            EXPECT_NEAR(sample, *entry.expected, 1.0);
        } else {
            EXPECT_GT(sample, knee);
            EXPECT_LT(sample, ceiling);
        }
    }
    // Rising input, rising output, and full scale raised 20 dB still below the ceiling.
    std::vector<std::int16_t> ramp;
    for (int value = -32768; value <= 32767; value += 7) {
        ramp.push_back(static_cast<std::int16_t>(value));
    }
    applyVoiceGain(ramp, 20.0);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    EXPECT_LT(ramp.back(), ceiling);
    EXPECT_GT(ramp.front(), -ceiling);
    EXPECT_LT(20 * std::log10(std::abs(ramp.front()) / 32768.0), -1.0);
}

}  // namespace
}  // namespace quorbel
