// The platform's speech engines together: each voice id goes to the engine whose form it has.
#include "host/platform/speech_engines.h"
#include "tests/host/speech_engine_cases.h"

#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quorbel {
namespace {

struct Rendered {
    std::size_t samples = 0;
    SpeechEngine::Outcome outcome = SpeechEngine::Outcome::failed;
};

// Renders a short text; a sink that throws throws at every block it is handed.
Rendered renderWith(SpeechEngine& engine, const QString& voiceId, bool sinkThrows = false) {
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<Rendered> result;
        std::size_t samples = 0;
    };
    auto shared = std::make_shared<Shared>();
    engine.render(
        QStringLiteral("Hello there."), voiceId,
        [shared, sinkThrows](const SpeechEngine::Block& block) {
            std::lock_guard lock(shared->lock);
            shared->samples += block.samples.size();
            if (sinkThrows) {
                throw std::runtime_error("the sink cannot take the block");
            }
        },
        [shared](SpeechEngine::Outcome outcome) {
            std::lock_guard lock(shared->lock);
            shared->result = Rendered{shared->samples, outcome};
            shared->ended.notify_all();
        });
    std::unique_lock lock(shared->lock);
    shared->ended.wait(lock, [&] { return shared->result.has_value(); });
    return *shared->result;
}

TEST(SpeechEnginesTest, EachVoiceIdGoesToTheEngineWhoseFormItHas) {
    const auto rows = test::speechEngineCases();
    std::vector<std::shared_ptr<SpeechEngine>> parts;
    for (const auto& row : rows) {
        parts.push_back(row.make());
    }
    SpeechEngines engines(parts);
    ASSERT_TRUE(engines.isAvailable());
    std::size_t listed = 0;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE(row.name);
        SpeechEngine& part = *parts[index];
        if (!part.isAvailable()) {
            EXPECT_TRUE(row.optional) << part.unavailableReason().toStdString();
            EXPECT_FALSE(engines.hasVoice(row.voice));
            continue;
        }
        EXPECT_TRUE(engines.ownsVoiceId(row.voice));
        EXPECT_EQ(engines.voiceSampleRate(row.voice), part.voiceSampleRate(row.voice));
        const Rendered rendered = renderWith(engines, row.voice);
        EXPECT_EQ(rendered.outcome, SpeechEngine::Outcome::completed);
        EXPECT_GT(rendered.samples, 0u);
        listed += part.installedVoices().size();
    }
    EXPECT_EQ(engines.installedVoices().size(), listed);

    // An id of no engine's form is no voice, and renders nothing.
    EXPECT_FALSE(engines.ownsVoiceId(QStringLiteral("other:voice")));
    EXPECT_FALSE(engines.hasVoice(QStringLiteral("other:voice")));
    EXPECT_EQ(renderWith(engines, QStringLiteral("other:voice")).outcome, SpeechEngine::Outcome::failed);
}

class SpeechEngineTest : public ::testing::TestWithParam<test::SpeechEngineCase> {};

INSTANTIATE_TEST_SUITE_P(Engines, SpeechEngineTest, ::testing::ValuesIn(test::speechEngineCases()),
                         test::engineCaseName);

// A sink that throws while the engine's library renders: the exception stops at the engine, never
// unwinding through the library's own frames, and ends that utterance as failed; the engine renders
// the next one as ever.
TEST_P(SpeechEngineTest, ASinkThatThrowsEndsItsUtteranceAsFailedAndTheNextSpeaks) {
    const std::shared_ptr<SpeechEngine> engine = GetParam().make();
    QUORBEL_REQUIRE_SPEECH_ENGINE(GetParam(), *engine);
    const Rendered thrown = renderWith(*engine, GetParam().voice, true);
    EXPECT_EQ(thrown.outcome, SpeechEngine::Outcome::failed);
    EXPECT_GT(thrown.samples, 0u) << "the sink was handed a block";
    const Rendered next = renderWith(*engine, GetParam().voice);
    EXPECT_EQ(next.outcome, SpeechEngine::Outcome::completed);
    EXPECT_GT(next.samples, 0u);
}

}  // namespace
}  // namespace quorbel
