// The platform's speech engines together: each voice id goes to the engine whose form it has.
#include "host/platform/speech_engines.h"
#include "tests/host/speech_engine_rendering.h"
#include "tests/host/speech_engine_cases.h"

#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <future>

namespace quorbel {
namespace {

using test::Rendered;
using test::renderWith;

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

// An espeak-ng utterance whose sink waits (the sound output has no room) holds espeak-ng for as long
// as that lasts: a list read meanwhile answers the voices read last instead of waiting for it.
TEST(EspeakEngineTest, AVoiceListIsAnsweredWhileAnUtteranceWaitsForPlaybackRoom) {
    EspeakEngine engine;
    ASSERT_TRUE(engine.isAvailable()) << engine.unavailableReason().toStdString();
    const std::vector<PlatformVoice> before = engine.installedVoices();
    test::HeldUtterance held(engine, QStringLiteral("espeak-ng:en-us"));
    ASSERT_TRUE(held.waitUntilHeld());
    auto listed = std::async(std::launch::async, [&engine] { return engine.installedVoices(); });
    const bool answered = listed.wait_for(test::HeldUtterance::hangGuard / 2) == std::future_status::ready;
    held.release();
    EXPECT_TRUE(answered) << "the list waited for the utterance";
    EXPECT_EQ(listed.get(), before);
    EXPECT_TRUE(held.waitUntilEnded());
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
