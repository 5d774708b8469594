/*
 * Checks which onboarding step OnboardingService::resolveStage picks from the saved configuration,
 * the installed voices and the arguments given by the view. The fixture puts a loaded store and a
 * catalogue over a fake voice list together, and resolve() asks a fresh service about their
 * current content. The expected order is microphone, speech recognition of the dialect, female
 * voice, male voice, summary, and a voice gender passed in overrides it. Tests call load() or set
 * the store themselves before resolve().
 */
#include "product/services/onboarding/onboarding_service.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using Stage = OnboardingStage;
using Status = SpeechInputSetupStatus;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;
constexpr auto us = EnglishDialect::us;
constexpr auto uk = EnglishDialect::uk;

class OnboardingServiceTest : public ::testing::Test {
protected:
    // A configuration of the current dialect us with the voices "us-f", "us-m", "uk-f" and "uk-m"
    // saved, and `setup`.
    void load(SpeechInputSetup setup) {
        // The voice ids go in the order US female, US male, UK female, UK male. The two-letter
        // prefix makes a mix-up of dialects visible in a failing row.
        const UserConfiguration configuration(us, QStringLiteral("us-f"), QStringLiteral("us-m"),
                                              QStringLiteral("uk-f"), QStringLiteral("uk-m"), std::nullopt, setup);
        store = test::memoryStore(ApplicationState(ApplicationStateFields{.userConfiguration = configuration}));
        test::settle(scheduler, store->load());
    }
    // The refresh is started before the fake answers, so that the answer meets a request already
    // under way, and settling then lets the catalogue take the list over. A later call replaces
    // the earlier list, so a test names the voices it still wants.
    void install(std::vector<SystemVoice> voices) {
        auto refreshed = catalogue->refresh();
        fake->answer(std::move(voices));
        test::settle(scheduler, refreshed);
    }
    // Builds a new service for each question, so a store replaced by load() is picked up and
    // nothing can be carried over from the previous answer.
    Stage resolve(bool continuedToSpeech, Status status, bool continuedToVoices, std::optional<EnglishDialect> dialect,
                  std::optional<TutorVoiceGender> gender = std::nullopt) {
        return OnboardingService(store, catalogue).resolveStage(continuedToSpeech, status, continuedToVoices, dialect,
                                                                gender);
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<test::FakeSystemVoiceCatalog> fake = std::make_shared<test::FakeSystemVoiceCatalog>();
    // Built from `fake` in its initialiser, so `fake` has to stay declared above it.
    std::shared_ptr<VoiceCatalogService> catalogue = VoiceCatalogService::create(fake);
    // Null until load() or the test body assigns it; install() does not need it.
    std::shared_ptr<ApplicationStateStore> store;
};

TEST_F(OnboardingServiceTest, TheDueStepFollowsTheSavedSetupTheStatusAndTheLearnersContinues) {
    // Installed once for the whole table: load() replaces only the store, so the catalogue keeps
    // these four voices for every row.
    install({test::systemVoice("uk-f", "Fiona", "en-GB", female), test::systemVoice("uk-m", "Mark", "en-GB", male),
             // The US male id is installed, but as a female voice.
             test::systemVoice("us-f", "Fleur", "en-US", female), test::systemVoice("us-m", "Mia", "en-US", female)});
    // The three flags are the microphone, US speech recognition and UK speech recognition. So
    // (true, false, true) has the microphone and UK done, and asking for US still leads to speech
    // recognition.
    const SpeechInputSetup none(false, false, false);
    const SpeechInputSetup microphoneOnly(true, false, false);
    const SpeechInputSetup ukReady(true, false, true);
    const SpeechInputSetup bothReady(true, true, true);
    // Apart from the setup in front and the expected stage at the end, the columns follow the
    // parameters of resolve().
    const struct {
        SpeechInputSetup setup;
        bool continuedToSpeech;
        Status status;
        bool continuedToVoices;
        std::optional<EnglishDialect> dialect;
        std::optional<TutorVoiceGender> gender;
        Stage stage;
    } cases[] = {
        // A voice gender given decides alone.
        {none, false, Status::idle, false, us, female, Stage::femaleVoice},
        {none, false, Status::microphoneConfirmed, false, std::nullopt, male, Stage::maleVoice},
        {bothReady, true, Status::completed, true, uk, male, Stage::maleVoice},
        // The microphone until it is saved, and while its success shows until the learner continues.
        {none, false, Status::idle, false, uk, std::nullopt, Stage::microphone},
        {none, true, Status::microphoneTooQuiet, true, uk, std::nullopt, Stage::microphone},
        {microphoneOnly, false, Status::microphoneConfirmed, false, uk, std::nullopt, Stage::microphone},
        {bothReady, false, Status::microphoneConfirmed, true, uk, std::nullopt, Stage::microphone},
        {microphoneOnly, true, Status::microphoneConfirmed, false, uk, std::nullopt, Stage::speechRecognition},
        // Another status does not hold the microphone step.
        {microphoneOnly, false, Status::idle, false, uk, std::nullopt, Stage::speechRecognition},
        // Speech recognition of the dialect asked for (none: the configuration's, us).
        {ukReady, false, Status::idle, false, uk, std::nullopt, Stage::summary},
        {ukReady, false, Status::idle, false, us, std::nullopt, Stage::speechRecognition},
        {ukReady, false, Status::idle, false, std::nullopt, std::nullopt, Stage::speechRecognition},
        {ukReady, true, Status::speechRecognitionMismatch, false, us, std::nullopt, Stage::speechRecognition},
        {ukReady, true, Status::completed, false, uk, std::nullopt, Stage::speechRecognition},
        {ukReady, true, Status::completed, true, uk, std::nullopt, Stage::summary},
        // Then the voices: both saved UK ones are installed, the saved US male one is not.
        {bothReady, true, Status::completed, true, us, std::nullopt, Stage::maleVoice},
        {bothReady, false, Status::idle, false, std::nullopt, std::nullopt, Stage::maleVoice},
        {bothReady, false, Status::failed, false, uk, std::nullopt, Stage::summary},
    };
    for (const auto& entry : cases) {
        // `entry` must stay a reference into `cases`: the row number, counted from 0, is its
        // distance from the start of the array, which a copy would not give.
        SCOPED_TRACE(testing::Message() << "row " << (&entry - cases));
        load(entry.setup);
        // Names are compared instead of enum values so that a failure prints readable stages.
        EXPECT_EQ(onboardingStageName(resolve(entry.continuedToSpeech, entry.status, entry.continuedToVoices,
                                              entry.dialect, entry.gender)),
                  onboardingStageName(entry.stage));
    }
}

TEST_F(OnboardingServiceTest, TheVoiceStepsCheckTheFemaleVoiceFirstThenTheMaleOneThenShowTheSummary) {
    // With everything saved, and the completed status continued past, the earlier steps are
    // behind, so only the installed voices decide below.
    load(SpeechInputSetup(true, true, true));
    // Resolves again at every call, so the same question can be put after each change of the list.
    const auto stage = [this] { return onboardingStageName(resolve(true, Status::completed, true, uk)); };
    // No list yet: no saved voice can be found.
    EXPECT_EQ(stage(), QStringLiteral("femaleVoice"));
    // The saved female id is now found and the check moves on to "uk-m", which is still absent.
    install({test::systemVoice("uk-f", "Fiona", "en-GB", female)});
    EXPECT_EQ(stage(), QStringLiteral("maleVoice"));
    install({test::systemVoice("uk-f", "Fiona", "en-GB", female), test::systemVoice("uk-m", "Mark", "en-GB", male)});
    EXPECT_EQ(stage(), QStringLiteral("summary"));
    // Removing the female voice leads back to her step although the male one is present: the stage
    // is worked out from the current list, not remembered.
    install({test::systemVoice("uk-m", "Mark", "en-GB", male)});
    EXPECT_EQ(stage(), QStringLiteral("femaleVoice"));
}

TEST_F(OnboardingServiceTest, TheStepNeedsLoadedDataWithAConfigurationUnlessAVoiceIsAsked) {
    // Replaces the store with one that has not been loaded, so there is no data to read yet.
    store = test::memoryStore(ApplicationState());
    EXPECT_THROW(resolve(false, Status::idle, false, us), StateError);
    // The same unloaded store that makes the call above throw does not matter here, because a
    // given gender is answered without the saved data.
    EXPECT_EQ(resolve(false, Status::idle, false, us, female), Stage::femaleVoice);
    // Loading alone is not enough: this state holds no configuration, so the question without a
    // gender still throws.
    test::settle(scheduler, store->load());
    EXPECT_THROW(resolve(false, Status::idle, false, us), StateError);
}

}  // namespace
}  // namespace quorbel
