/*
 * Tests LanguageVariantService, which combines the saved user configuration with the list of
 * installed system voices. It answers whether a dialect is ready, switches the current dialect,
 * and can leave a marker in a conversation when it does. Each test first sets up a state store,
 * loaded or deliberately not, and then decides which voices the fake catalogue reports. The
 * results are read back from the store or from the list of saved states.
 */
#include "product/services/voices/language_variant_service.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::systemVoice;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

class LanguageVariantServiceTest : public ::testing::Test {
protected:
    // The texts are installed for the whole process, not passed to the service, so they have to be
    // in place before a test runs.
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    // Clears the installed texts so that they do not carry over into whatever test runs next in
    // this process.
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }

    // Both dialects configured, with voices "us-f", "us-m", "uk-f", "uk-m".
    void loadConfigured() {
        store = test::memoryStore(ApplicationState(ApplicationStateFields{.userConfiguration = configured}), saved);
        // The service is built on a loaded state here; before loading, it reports nothing as ready
        // and refuses changes.
        test::settle(scheduler, store->load());
        variants = std::make_unique<LanguageVariantService>(store, catalogue);
    }
    // The refresh is started first and then answered by the fake, and settling waits until the
    // catalogue has taken the list in. Each call replaces the earlier list, so leaving a voice out
    // stands for its removal.
    void install(std::vector<SystemVoice> voices) {
        auto refreshed = catalogue->refresh();
        fake->answer(std::move(voices));
        test::settle(scheduler, refreshed);
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<test::FakeSystemVoiceCatalog> fake = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> catalogue = VoiceCatalogService::create(fake);
    // Both stay null until a test calls loadConfigured or builds them itself, because the tests
    // need different starting states.
    std::shared_ptr<ApplicationStateStore> store;
    std::unique_ptr<LanguageVariantService> variants;
    const UserConfiguration configured{EnglishDialect::us,  QStringLiteral("us-f"), QStringLiteral("us-m"),
                                       QStringLiteral("uk-f"), QStringLiteral("uk-m"), std::nullopt,
                                       SpeechInputSetup(true, true, true)};
    // Tests pick voices by position: 0 and 1 are the American pair, 2 and 3 the British pair,
    // female before male.
    const std::vector<SystemVoice> allFour{
        systemVoice("us-f", "A", "en-US", female), systemVoice("us-m", "B", "en-US", male),
        systemVoice("uk-f", "C", "en-GB", female), systemVoice("uk-m", "D", "en-GB", male)};
};

TEST_F(LanguageVariantServiceTest, ADialectIsReadyWhenConfiguredAndBothSavedVoicesAreInstalled) {
    loadConfigured();
    // A complete configuration is not enough: until a first list arrives, no saved voice is known
    // to be installed.
    EXPECT_FALSE(variants->isReady(EnglishDialect::us));  // before the first list
    EXPECT_FALSE(variants->isReady(EnglishDialect::uk));
    install(allFour);
    EXPECT_TRUE(variants->isReady(EnglishDialect::us));
    EXPECT_TRUE(variants->isReady(EnglishDialect::uk));

    // The saved British male voice was removed from the system.
    install({allFour[0], allFour[1], allFour[2]});
    EXPECT_TRUE(variants->isReady(EnglishDialect::us));
    EXPECT_FALSE(variants->isReady(EnglishDialect::uk));
    EXPECT_TRUE(variants->hasSavedVoice(EnglishDialect::uk, female));
    EXPECT_FALSE(variants->hasSavedVoice(EnglishDialect::uk, male));
}

TEST_F(LanguageVariantServiceTest, SelectingADialectKeepsTheRestAndSaysWhetherItNeedsSetup) {
    loadConfigured();
    install(allFour);
    EXPECT_FALSE(test::settle(scheduler, variants->selectDialect(EnglishDialect::uk)).needsSetup);
    ASSERT_EQ(saved->size(), 1u);
    const UserConfiguration& after = *saved->back().userConfiguration();
    EXPECT_EQ(after.currentEnglishDialect(), EnglishDialect::uk);
    // Putting the old dialect back must give the original configuration, which proves that nothing
    // else in it changed.
    EXPECT_EQ(after.copyWith({.currentEnglishDialect = EnglishDialect::us}), configured);

    // With no voices installed, choosing a dialect still succeeds and only reports that setup is
    // needed.
    install({});
    EXPECT_TRUE(test::settle(scheduler, variants->selectDialect(EnglishDialect::us)).needsSetup);
}

TEST_F(LanguageVariantServiceTest, ACommittedSwitchInAConversationLeavesAMarkerNamingBothDialects) {
    loadConfigured();
    // No voice list was installed in this test, so the commit does not check readiness itself; the
    // caller has to do that first.
    test::settle(scheduler, variants->commitReadyDialect(EnglishDialect::uk, QStringLiteral("tutor-1")));
    const ApplicationState& state = *store->data();
    EXPECT_EQ(state.userConfiguration()->currentEnglishDialect(), EnglishDialect::uk);
    const auto* turns = state.conversations().find(QStringLiteral("tutor-1"));
    ASSERT_NE(turns, nullptr);
    ASSERT_EQ(turns->size(), 1u);
    EXPECT_EQ(turns->back().variantChange(), QStringLiteral("English variant: American English → British English"));

    // Without a conversation id the dialect changes but no marker is added, so the conversation
    // still has its single turn.
    test::settle(scheduler, variants->commitReadyDialect(EnglishDialect::us, std::nullopt));
    EXPECT_EQ(store->data()->userConfiguration()->currentEnglishDialect(), EnglishDialect::us);
    EXPECT_EQ(store->data()->conversations().find(QStringLiteral("tutor-1"))->size(), 1u);
}

TEST_F(LanguageVariantServiceTest, WithoutALoadedStateNothingIsReadyAndChangesAreRefused) {
    store = test::memoryStore(ApplicationState::empty());
    variants = std::make_unique<LanguageVariantService>(store, catalogue);
    // All voices are present, so only the unloaded state can be the reason for the refusals that
    // follow.
    install(allFour);
    EXPECT_FALSE(variants->isReady(EnglishDialect::us));
    EXPECT_THROW(test::settle(scheduler, variants->selectDialect(EnglishDialect::us)), StateError);
    test::settle(scheduler, store->load());
    // Loaded but never configured: the first choice makes a configuration.
    EXPECT_TRUE(test::settle(scheduler, variants->selectDialect(EnglishDialect::uk)).needsSetup);
    EXPECT_EQ(store->data()->userConfiguration()->currentEnglishDialect(), EnglishDialect::uk);
    // Uses a fresh store that was never loaded, since the fixture's store has been loaded by now.
    EXPECT_THROW(test::settle(scheduler, LanguageVariantService(test::memoryStore(ApplicationState::empty()), catalogue)
                                             .commitReadyDialect(EnglishDialect::us, std::nullopt)),
                 StateError);
}

}  // namespace
}  // namespace quorbel
