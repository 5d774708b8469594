#include "product/services/voices/better_voices.h"
#include "product/services/voices/voice_selection.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using test::systemVoice;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

QStringList idsOf(const std::vector<SystemVoice>& voices) {
    QStringList ids;
    for (const auto& voice : voices) {
        ids.append(voice.id());
    }
    return ids;
}

TEST(VoiceOrderTest, BetterQualityFirstThenNameIgnoringCaseThenId) {
    std::vector<SystemVoice> voices{
        systemVoice("ava-enhanced", "ava", "en-US", female, VoiceQuality::enhanced),
        systemVoice("zoe", "Zoe", "en-US", female, VoiceQuality::premium),
        systemVoice("ava-premium", "Ava (Premium)", "en-US", female, VoiceQuality::premium),
        systemVoice("b", "Basic", "en-US", female),
        systemVoice("a", "basic", "en-US", female),
    };
    sortVoices(voices);
    EXPECT_EQ(idsOf(voices), (QStringList{"ava-premium", "zoe", "ava-enhanced", "a", "b"}));
}

TEST(VoiceOrderTest, GroupsStartWithTheDialectThenTheOtherDialectThenTheKeyOrder) {
    const std::vector<SystemVoice> voices{
        systemVoice("in", "Isha", "en-IN", female),        systemVoice("us", "Ava", "en-US", female),
        systemVoice("gb", "Kate", "en-GB", female),        systemVoice("au", "Karen", "en-AU", female),
        systemVoice("nyc", "NYC", "en-US-nyc", female),    systemVoice("car", "Caribbean", "en-029", female),
        systemVoice("scot", "Fiona", "en-scotland", female),
    };
    const auto display = groupVoicesForDisplay(EnglishDialect::us, voices, {systemVoice("us2", "Al", "en-US", female)});
    EXPECT_EQ(idsOf(display.primary), QStringList{"us"});
    QStringList locales;
    for (const auto& [locale, group] : display.groups) {
        locales.append(locale);
    }
    EXPECT_EQ(locales, (QStringList{"en-GB", "en-AU", "en-IN", "en-scotland", "en-US", "en-029", "en-US-nyc"}));
    EXPECT_EQ(idsOf(display.inDisplayOrder()), (QStringList{"us", "gb", "au", "in", "scot", "us2", "car", "nyc"}));
    EXPECT_EQ(voiceLocaleSortKey(QStringLiteral("en-ZA")), QStringLiteral("4"));
    EXPECT_EQ(voiceLocaleSortKey(QStringLiteral("en-NZ")), QStringLiteral("9en-NZ"));

    const auto uk = groupVoicesForDisplay(EnglishDialect::uk, voices);
    EXPECT_EQ(idsOf(uk.primary), QStringList{"gb"});
    EXPECT_EQ(uk.groups.front().first, QStringLiteral("en-US"));
}

class VoiceSelectionSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserConfiguration configuration(EnglishDialect::us, QStringLiteral("ava"));
        store = test::memoryStore(ApplicationState(ApplicationStateFields{.userConfiguration = configuration}), saved);
        test::settle(scheduler, store->load());
        session = VoiceSelectionService(service, store).startSession(EnglishDialect::us, female);
    }
    void TearDown() override {
        if (session) {
            test::settle(scheduler, session->dispose());
        }
    }

    // A started session whose first refresh answered `voices`.
    void startWith(const std::vector<SystemVoice>& voices) {
        session->start();
        catalogue->answer(voices);
        scheduler.runUntilIdle();
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<test::FakeSystemVoiceCatalog> catalogue = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> service = VoiceCatalogService::create(catalogue);
    std::shared_ptr<VoiceSelectionSession> session;
    const std::vector<SystemVoice> installed{
        systemVoice("zoe", "Zoe", "en-US", female, VoiceQuality::enhanced),
        systemVoice("ava", "Ava", "en-US", female),
        systemVoice("kate", "Kate", "en-GB", female),
        systemVoice("tom", "Tom", "en-US", male),
        systemVoice("amelie", "Amélie", "fr-FR", female),
    };
};

TEST_F(VoiceSelectionSessionTest, OffersTheRolesEnglishVoicesAndPicksTheSavedOne) {
    std::vector<VoiceSelectionState> published;
    session->states().listen([&published](const VoiceSelectionState& state) { published.push_back(state); });
    startWith(installed);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published[0].loading);
    const auto& state = session->state();
    EXPECT_FALSE(state.loading);
    EXPECT_EQ(idsOf(state.voices), (QStringList{"zoe", "ava", "kate"}));
    ASSERT_TRUE(state.selectedVoice);
    EXPECT_EQ(state.selectedVoice->id(), QStringLiteral("ava"));
    EXPECT_FALSE(state.error);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

TEST_F(VoiceSelectionSessionTest, ASavedVoiceNoLongerInstalledLeavesNothingPicked) {
    startWith({installed[0], installed[2]});
    EXPECT_FALSE(session->state().selectedVoice);
}

TEST_F(VoiceSelectionSessionTest, WithoutAnAnswerInFiveSecondsTheCatalogueTimesOutUntilAListComes) {
    session->start();
    scheduler.advance(VoiceSelectionSession::firstSnapshotDeadline - 1ms);
    EXPECT_TRUE(session->state().loading);
    scheduler.advance(1ms);
    const auto& state = session->state();
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.selectedVoice);
    EXPECT_EQ(failureText(state.error), QStringLiteral("TimeoutException: The system voice catalog did not respond."));

    catalogue->answer(installed);
    scheduler.runUntilIdle();
    EXPECT_FALSE(session->state().error);
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("ava"));
}

TEST_F(VoiceSelectionSessionTest, AVoiceInstalledWhileThePickerIsOpenIsPickedByItself) {
    startWith(installed);
    session->select(QStringLiteral("zoe"));
    auto withNew = installed;
    withNew.push_back(systemVoice("serena", "Serena", "en-GB", female, VoiceQuality::premium));
    withNew.push_back(systemVoice("allison", "Allison", "en-US", female));
    catalogue->send(withNew);
    // The first new voice in display order: the dialect's own locale first.
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));
    catalogue->send(withNew);
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));

    // A catalogue failure keeps the pick and shows the error.
    catalogue->failWatch(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("system_voice_catalog_timeout"))));
    EXPECT_TRUE(session->state().error);
    EXPECT_TRUE(session->state().voices.empty());
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));
}

TEST_F(VoiceSelectionSessionTest, VoicesListedBeforeTheFirstRefreshEndsAreNeverPickedByThemselves) {
    session->start();
    catalogue->send({installed[0]});
    catalogue->send(installed);  // still during the first refresh
    catalogue->answer(installed);
    scheduler.runUntilIdle();
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("ava"));  // the saved one
}

TEST_F(VoiceSelectionSessionTest, ABasicVoiceNeedsConsentWhichFollowsOnlyThatVoice) {
    startWith(installed);
    EXPECT_FALSE(session->state().canConfirm());
    EXPECT_THROW(test::settle(scheduler, session->confirm()), StateError);
    session->setBasicConsent(true);
    EXPECT_TRUE(session->state().basicConsentGiven());
    EXPECT_TRUE(session->state().canConfirm());
    session->select(QStringLiteral("kate"));
    session->select(QStringLiteral("ava"));
    EXPECT_FALSE(session->state().canConfirm());

    session->select(QStringLiteral("zoe"));
    EXPECT_THROW(session->setBasicConsent(true), StateError);
    test::settle(scheduler, session->confirm());  // enhanced: no consent needed
    ASSERT_FALSE(saved->empty());
    EXPECT_EQ(saved->back().userConfiguration()->usFemaleVoiceId(), QStringLiteral("zoe"));
}

TEST_F(VoiceSelectionSessionTest, MisuseIsRefused) {
    EXPECT_THROW(session->select(QStringLiteral("ava")), StateError);
    EXPECT_THROW(test::settle(scheduler, session->refresh()), StateError);
    startWith(installed);
    EXPECT_THROW(session->start(), StateError);
    try {
        session->select(QStringLiteral("tom"));
        ADD_FAILURE() << "a male voice was accepted for a female role";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), QStringLiteral("voiceId"));
        EXPECT_EQ(error.message(), QStringLiteral("must identify an available English voice for this role"));
    }
    catalogue->openFailure = std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("voice_settings_open_failed")));
    test::settle(scheduler, session->openDownloadSettings());  // recorded, not passed on

    test::settle(scheduler, session->dispose());
    EXPECT_FALSE(catalogue->watching());
    EXPECT_EQ(service->watcherCount(), 0);
    EXPECT_THROW(session->start(), StateError);
    EXPECT_THROW(session->select(QStringLiteral("ava")), StateError);
    catalogue->send(installed);  // dropped
    test::settle(scheduler, session->dispose());
}

TEST(BetterVoicesTest, ListsTheMissingBetterVoicesByLocale) {
    struct Case {
        EnglishDialect dialect;
        TutorVoiceGender gender;
        QStringList primary;
        QStringList groups;
    };
    const Case cases[] = {
        {EnglishDialect::us, male, {"Evan", "Nathan", "Tom"}, {"en-GB: Daniel Jamie Oliver", "en-AU: Lee", "en-IN: Rishi"}},
        {EnglishDialect::uk, female, {"Kate", "Serena", "Stephanie"},
         {"en-US: Allison Ava Joelle Noelle Samantha Susan Zoe", "en-AU: Karen Matilda", "en-IN: Isha Sangeeta Veena",
          "en-IE: Moira", "en-scotland: Fiona", "en-ZA: Tessa"}},
    };
    for (const auto& item : cases) {
        const auto download = voicesToDownload(item.dialect, item.gender, {});
        QStringList primary;
        for (const auto& row : download.primary) {
            primary.append(row.voice.name);
            EXPECT_EQ(row.qualities, (std::vector<VoiceQuality>{VoiceQuality::premium, VoiceQuality::enhanced}));
        }
        QStringList groups;
        for (const auto& [locale, rows] : download.groups) {
            QStringList names;
            for (const auto& row : rows) {
                names.append(row.voice.name);
            }
            groups.append(locale + QStringLiteral(": ") + names.join(QLatin1Char(' ')));
        }
        EXPECT_EQ(primary, item.primary);
        EXPECT_EQ(groups, item.groups);
    }
    EXPECT_EQ(voicesToDownload(EnglishDialect::us, female, {}).primary[1].id(),
              QStringLiteral("voice-download-option-en-us-f-ava"));
}

TEST(BetterVoicesTest, AnInstalledVoiceCountsOnlyInItsOwnLocaleGenderAndQuality) {
    const auto rowsOf = [](const std::vector<SystemVoice>& installed) {
        QStringList rows;
        for (const auto& row : voicesToDownload(EnglishDialect::uk, male, installed).primary) {
            QStringList qualities;
            for (const auto quality : row.qualities) {
                qualities.append(voiceQualityName(quality));
            }
            rows.append(row.voice.name + QLatin1Char(' ') + qualities.join(QLatin1Char('+')));
        }
        return rows;
    };
    EXPECT_EQ(rowsOf({systemVoice("1", "daniel (Premium)", "en-GB", male, VoiceQuality::premium),
                      systemVoice("2", "Jamie", "en-GB", male, VoiceQuality::premium),
                      systemVoice("3", "Jamie", "en-GB", male, VoiceQuality::enhanced),
                      systemVoice("4", "Oliver", "en-US", male, VoiceQuality::premium),
                      systemVoice("5", "Oliver", "en-GB", female, VoiceQuality::enhanced)}),
              (QStringList{"Daniel enhanced", "Oliver premium+enhanced"}));

    std::vector<SystemVoice> everything;
    for (const auto& better : knownBetterVoices()) {
        for (const auto quality : {VoiceQuality::premium, VoiceQuality::enhanced}) {
            everything.emplace_back(better.name + voiceQualityName(quality), better.name, better.locale, better.gender,
                                    quality);
        }
    }
    EXPECT_TRUE(voicesToDownload(EnglishDialect::us, female, everything).isEmpty());
    EXPECT_FALSE(voicesToDownload(EnglishDialect::us, female, {}).isEmpty());
}

}  // namespace
}  // namespace quorbel
