/*
 * Checks when VoiceReadiness asks for voices to be warmed, using a real SpeechOutputService over
 * the scripted synthesizer and a virtual clock. Three things lead to warming: a changed pair of
 * voices, two minutes without speech, and a return to the foreground. The tests change the
 * configuration, the lifecycle state or the time, and then read the prepare entries from the
 * synthesizer's log. That log is emptied at each reading, so every check sees only what was asked
 * for since the one before.
 */
#include "product/services/speech/voice_readiness.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/services/speech/speech_output_service.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The British voices have defaults because most tests run with the American dialect, where they
// play no part.
UserConfiguration configuration(EnglishDialect dialect, std::optional<QString> usFemale, std::optional<QString> usMale,
                                std::optional<QString> ukFemale = QStringLiteral("espeak-ng:en-gb+f3"),
                                std::optional<QString> ukMale = QStringLiteral("espeak-ng:en-gb")) {
    return UserConfiguration(dialect, std::move(usFemale), std::move(usMale), std::move(ukFemale), std::move(ukMale));
}

class VoiceReadinessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the two-minute count, so the times in the tests run from here.
        readiness->start();
    }
    void TearDown() override {
        // Disposed before the open utterances are answered, so that their end cannot start another
        // count. The dispose test gets here with the object already disposed, so a second call has
        // to be harmless.
        readiness->dispose();
        synthesis->answerEverything();
        scheduler.runUntilIdle();
    }

    // The warming requests since the last call.
    QStringList takeWarmed() {
        QStringList warmed;
        for (const QString& entry : synthesis->log) {
            if (entry.startsWith(QStringLiteral("prepare "))) {
                // The prefix with its space is 8 characters long, so "prepare espeak-ng:en-us"
                // leaves "espeak-ng:en-us".
                warmed.append(entry.mid(8));
            }
        }
        // Removes the other entries too, such as spoken texts, so a test that needs them has to
        // read the log first.
        synthesis->log.clear();
        return warmed;
    }

    VirtualScheduler scheduler;
    std::shared_ptr<test::ScriptedSpeechSynthesis> synthesis = std::make_shared<test::ScriptedSpeechSynthesis>();
    std::shared_ptr<SpeechOutputService> speech = SpeechOutputService::create(synthesis);
    // The readiness object fetches this through its callback, so a test changes the configuration
    // by assigning here and then reporting the change.
    std::optional<UserConfiguration> current =
        configuration(EnglishDialect::us, QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("espeak-ng:en-us"));
    std::shared_ptr<VoiceReadiness> readiness =
        VoiceReadiness::create(speech, [this] { return current; });
};

TEST_F(VoiceReadinessTest, WarmsTheCurrentPairWhenItChangesOnly) {
    readiness->configurationChanged();
    EXPECT_EQ(takeWarmed(), (QStringList{"espeak-ng:en-us+f3", "espeak-ng:en-us"}));
    // The pair is remembered as the female and male ids joined by a bar, with "null" for a missing
    // voice. Comparing this text is enough to notice a change.
    EXPECT_EQ(readiness->lastPreparedVoices(), QStringLiteral("espeak-ng:en-us+f3|espeak-ng:en-us"));

    // The other dialect's voices are not the current pair.
    current = configuration(EnglishDialect::us, QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("espeak-ng:en-us"),
                            QStringLiteral("espeak-ng:en-gb+f5"));
    readiness->configurationChanged();
    EXPECT_TRUE(takeWarmed().isEmpty());

    // Only the dialect changes, but the pair is now the British one, including the female voice
    // that was replaced without effect above.
    current = current->copyWith({.currentEnglishDialect = EnglishDialect::uk});
    readiness->configurationChanged();
    EXPECT_EQ(takeWarmed(), (QStringList{"espeak-ng:en-gb+f5", "espeak-ng:en-gb"}));

    // Without a male voice only the female one is warmed.
    current = configuration(EnglishDialect::us, QStringLiteral("espeak-ng:en-us+f2"), std::nullopt);
    readiness->configurationChanged();
    EXPECT_EQ(takeWarmed(), QStringList{"espeak-ng:en-us+f2"});
    EXPECT_EQ(readiness->lastPreparedVoices(), QStringLiteral("espeak-ng:en-us+f2|null"));

    current.reset();
    readiness->configurationChanged();
    EXPECT_TRUE(takeWarmed().isEmpty());
}

TEST_F(VoiceReadinessTest, WarmsAfterEveryTwoMinutesWithoutSpeech) {
    scheduler.advance(119'999);
    EXPECT_TRUE(takeWarmed().isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(takeWarmed().size(), 2);
    // The count starts again after each warming, and it warms the same pair once more, whereas a
    // reported configuration has to differ.
    scheduler.advance(120'000);
    EXPECT_EQ(takeWarmed().size(), 2);

    // Speech that is still going when the count ends: no warming, next try two minutes later.
    speech->enqueue(QStringLiteral("A long reply."), QStringLiteral("espeak-ng:en-us")).ignore();
    scheduler.advance(120'000);
    EXPECT_TRUE(takeWarmed().isEmpty());
    scheduler.advance(120'000);
    EXPECT_TRUE(takeWarmed().isEmpty());

    // Its end pushes the next warming back to two minutes after it.
    scheduler.advance(60'000);
    // The speech ends 540,000 ms into the test, one minute into a running count. That count would
    // have ended at 600,000, but the end of speech restarts it, so the voices are warmed at
    // 660,000.
    synthesis->utterances[0].ended->complete();
    scheduler.advance(119'999);
    EXPECT_TRUE(takeWarmed().isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(takeWarmed().size(), 2);
}

TEST_F(VoiceReadinessTest, NothingIsWarmedWhileHiddenAndAReturnWarmsAtOnce) {
    readiness->configurationChanged();
    takeWarmed();
    readiness->didChangeLifecycle(ApplicationLifecycleState::inactive);
    readiness->didChangeLifecycle(ApplicationLifecycleState::hidden);
    speech->enqueue(QStringLiteral("Hello."), QStringLiteral("espeak-ng:en-us")).ignore();
    scheduler.runUntilIdle();
    // An utterance that ends in the foreground restarts the count; while hidden it must not, and
    // the ten minutes that follow would show it.
    synthesis->utterances[0].ended->complete();
    scheduler.advance(600'000);
    EXPECT_TRUE(takeWarmed().isEmpty());

    readiness->didChangeLifecycle(ApplicationLifecycleState::resumed);
    EXPECT_EQ(takeWarmed().size(), 2);
    // The return warms at once and also starts the count again, so the next warming comes two
    // minutes later.
    scheduler.advance(120'000);
    EXPECT_EQ(takeWarmed().size(), 2);
    readiness->didChangeLifecycle(ApplicationLifecycleState::detached);
    readiness->didChangeLifecycle(ApplicationLifecycleState::paused);
    scheduler.advance(600'000);
    EXPECT_TRUE(takeWarmed().isEmpty());
}

TEST_F(VoiceReadinessTest, TheFirstResumeOfARunWarmsOnlyWhenNothingWasWarmed) {
    readiness->configurationChanged();
    takeWarmed();
    readiness->didChangeLifecycle(ApplicationLifecycleState::resumed);
    EXPECT_TRUE(takeWarmed().isEmpty());

    // This one was neither started nor told of a configuration, so nothing has been warmed and its
    // first resume has to do it.
    auto fresh = VoiceReadiness::create(speech, [this] { return current; });
    fresh->didChangeLifecycle(ApplicationLifecycleState::resumed);
    EXPECT_EQ(takeWarmed().size(), 2);
    // TearDown disposes only the fixture's object, so this one has to be disposed here.
    fresh->dispose();
}

TEST_F(VoiceReadinessTest, DisposeStopsEverything) {
    readiness->dispose();
    speech->enqueue(QStringLiteral("Hello."), QStringLiteral("espeak-ng:en-us")).ignore();
    scheduler.runUntilIdle();
    synthesis->utterances[0].ended->complete();
    scheduler.advance(600'000);
    EXPECT_TRUE(takeWarmed().isEmpty());
    // The end of the utterance after the dispose must not have left a timer behind either.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

}  // namespace
}  // namespace quorbel
