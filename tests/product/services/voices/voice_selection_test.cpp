/*
 * Covers the choice of a voice from sorting to saving: the order and grouping of voices, the
 * session behind the picker, the shortened list that is offered, and the better voices that could
 * still be installed. The session tests connect a fake catalogue, the catalogue service and an
 * in-memory store. A session must be started before it accepts a selection; its first refresh
 * settles the initial pick, later lists may move the pick to a newly installed voice, and confirm
 * writes it to the store. The remaining tests call plain functions on fixed lists, where order is
 * part of the expected result.
 */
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

// Reduces voices to their ids in the same order, so one comparison checks both which voices are
// present and how they are sorted.
QStringList idsOf(const std::vector<SystemVoice>& voices) {
    QStringList ids;
    for (const auto& voice : voices) {
        ids.append(voice.id());
    }
    return ids;
}

TEST(VoiceOrderTest, BetterQualityFirstThenNameIgnoringCaseThenId) {
    // Each rule decides one pair: premium puts zoe before the enhanced ava, the name puts Ava
    // (Premium) before Zoe, and Basic and basic tie when case is ignored, so id a goes before b.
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
    // The extra voice goes into the groups even though its locale is the dialect's own. That is
    // why en-US appears among the groups while us stays in the primary list, and why us2 comes
    // well after us in the display order.
    const auto display = groupVoicesForDisplay(EnglishDialect::us, voices, {systemVoice("us2", "Al", "en-US", female)});
    EXPECT_EQ(idsOf(display.primary), QStringList{"us"});
    QStringList locales;
    for (const auto& [locale, group] : display.groups) {
        locales.append(locale);
    }
    // The other main dialect leads, then locales with a rank of their own, then the rest by name.
    // An accent variant such as en-US-nyc is a locale of its own, not part of en-US, so it ends up
    // last.
    EXPECT_EQ(locales, (QStringList{"en-GB", "en-AU", "en-IN", "en-scotland", "en-US", "en-029", "en-US-nyc"}));
    EXPECT_EQ(idsOf(display.inDisplayOrder()), (QStringList{"us", "gb", "au", "in", "scot", "us2", "car", "nyc"}));
    // Keys are compared as text. A ranked locale gets a short key such as 4; an unranked one gets
    // 9 followed by the locale, which places it after the ranked ones and sorts it by name:
    // 9en-029 comes before 9en-US-nyc.
    EXPECT_EQ(voiceLocaleSortKey(QStringLiteral("en-ZA")), QStringLiteral("4"));
    EXPECT_EQ(voiceLocaleSortKey(QStringLiteral("en-NZ")), QStringLiteral("9en-NZ"));

    const auto uk = groupVoicesForDisplay(EnglishDialect::uk, voices);
    // With the dialect switched, the same voices change places: en-GB becomes the primary list and
    // en-US leads the groups.
    EXPECT_EQ(idsOf(uk.primary), QStringList{"gb"});
    EXPECT_EQ(uk.groups.front().first, QStringLiteral("en-US"));
}

class VoiceSelectionSessionTest : public ::testing::Test {
protected:
    // Saves ava as the American female voice and loads the store before the session is made, so
    // the session can find a saved pick. The selection service is a temporary that is gone after
    // its statement, so the session has to work without it.
    void SetUp() override {
        UserConfiguration configuration(EnglishDialect::us, QStringLiteral("ava"));
        store = test::memoryStore(ApplicationState(ApplicationStateFields{.userConfiguration = configuration}), saved);
        test::settle(scheduler, store->load());
        session = VoiceSelectionService(service, store).startSession(EnglishDialect::us, female);
    }
    void TearDown() override {
        // The session is still null if SetUp stopped early. A test may already have disposed of
        // it; a repeated dispose completes quietly.
        if (session) {
            test::settle(scheduler, session->dispose());
        }
    }

    // A started session whose first refresh answered `voices`.
    void startWith(const std::vector<SystemVoice>& voices) {
        session->start();
        // Start requests the refresh, so the answer comes after it; running the scheduler then
        // lets the session take the list in.
        catalogue->answer(voices);
        scheduler.runUntilIdle();
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Shared with the store, which adds the states it saves; the newest is at the back.
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<test::FakeSystemVoiceCatalog> catalogue = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> service = VoiceCatalogService::create(catalogue);
    std::shared_ptr<VoiceSelectionSession> session;
    // Tom fails the role by gender and Amélie by locale, which leaves three voices to offer. Some
    // tests pick entries by position: 0 is zoe and 2 is kate.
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
    // Listening begins before the start, so the loading state is recorded as the first of the two
    // publications.
    session->states().listen([&published](const VoiceSelectionState& state) { published.push_back(state); });
    startWith(installed);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published[0].loading);
    const auto& state = session->state();
    EXPECT_FALSE(state.loading);
    // Zoe comes before Ava by quality, not by name; Kate follows because en-GB comes after the
    // dialect's own locale.
    EXPECT_EQ(idsOf(state.voices), (QStringList{"zoe", "ava", "kate"}));
    ASSERT_TRUE(state.selectedVoice);
    EXPECT_EQ(state.selectedVoice->id(), QStringLiteral("ava"));
    EXPECT_FALSE(state.error);
    // The timer for the first answer must be gone once the list is there, or it could still report
    // a timeout later.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

TEST_F(VoiceSelectionSessionTest, ASavedVoiceNoLongerInstalledLeavesNothingPicked) {
    // Leaves out ava, the saved voice. Zoe is of better quality and available, yet it is not put
    // in its place: the user has to choose.
    startWith({installed[0], installed[2]});
    EXPECT_FALSE(session->state().selectedVoice);
}

TEST_F(VoiceSelectionSessionTest, WithoutAnAnswerInFiveSecondsTheCatalogueTimesOutUntilAListComes) {
    session->start();
    // Tests the limit from both sides: one millisecond before it the session still loads, and the
    // next millisecond brings the timeout.
    scheduler.advance(VoiceSelectionSession::firstSnapshotDeadline - 1ms);
    EXPECT_TRUE(session->state().loading);
    scheduler.advance(1ms);
    const auto& state = session->state();
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.selectedVoice);
    EXPECT_EQ(failureText(state.error), QStringLiteral("TimeoutException: The system voice catalog did not respond."));

    // The timeout does not abandon the refresh. Its late answer clears the error and picks the
    // saved voice as if it had come in time.
    catalogue->answer(installed);
    scheduler.runUntilIdle();
    EXPECT_FALSE(session->state().error);
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("ava"));
}

TEST_F(VoiceSelectionSessionTest, AVoiceInstalledWhileThePickerIsOpenIsPickedByItself) {
    startWith(installed);
    // A choice made by hand, to show that a newly installed voice replaces even that.
    session->select(QStringLiteral("zoe"));
    auto withNew = installed;
    // Premium quality does not help serena here: allison is basic, but en-US is shown before
    // en-GB.
    withNew.push_back(systemVoice("serena", "Serena", "en-GB", female, VoiceQuality::premium));
    withNew.push_back(systemVoice("allison", "Allison", "en-US", female));
    catalogue->send(withNew);
    // The first new voice in display order: the dialect's own locale first.
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));
    // The same list again contains nothing new, so serena is not picked in a second round.
    catalogue->send(withNew);
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));

    // A catalogue failure keeps the pick and shows the error.
    catalogue->failWatch(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("system_voice_catalog_timeout"))));
    EXPECT_TRUE(session->state().error);
    EXPECT_TRUE(session->state().voices.empty());
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("allison"));
}

TEST_F(VoiceSelectionSessionTest, VoicesListedBeforeTheFirstRefreshEndsAreNeverPickedByThemselves) {
    // Until the first refresh ends there is no settled list to compare with. Zoe arrives alone and
    // the others follow, yet none of them counts as newly installed.
    session->start();
    catalogue->send({installed[0]});
    catalogue->send(installed);  // still during the first refresh
    catalogue->answer(installed);
    scheduler.runUntilIdle();
    EXPECT_EQ(session->state().selectedVoice->id(), QStringLiteral("ava"));  // the saved one
}

TEST_F(VoiceSelectionSessionTest, ABasicVoiceNeedsConsentWhichFollowsOnlyThatVoice) {
    startWith(installed);
    // The saved voice ava is picked, but it is basic, so it cannot be confirmed before consent is
    // given.
    EXPECT_FALSE(session->state().canConfirm());
    EXPECT_THROW(test::settle(scheduler, session->confirm()), StateError);
    session->setBasicConsent(true);
    EXPECT_TRUE(session->state().basicConsentGiven());
    EXPECT_TRUE(session->state().canConfirm());
    // Kate is basic too. Leaving ava and returning drops the consent, so it has to be given again.
    session->select(QStringLiteral("kate"));
    session->select(QStringLiteral("ava"));
    EXPECT_FALSE(session->state().canConfirm());

    session->select(QStringLiteral("zoe"));
    // Consent is refused for a voice that does not need it; zoe is enhanced and can be confirmed
    // directly.
    EXPECT_THROW(session->setBasicConsent(true), StateError);
    test::settle(scheduler, session->confirm());  // enhanced: no consent needed
    ASSERT_FALSE(saved->empty());
    // The pick is stored under the session's dialect and gender, here the American female voice.
    EXPECT_EQ(saved->back().userConfiguration()->usFemaleVoiceId(), QStringLiteral("zoe"));
}

TEST_F(VoiceSelectionSessionTest, MisuseIsRefused) {
    // Ava is a valid id; the refusal is due to the session not having been started.
    EXPECT_THROW(session->select(QStringLiteral("ava")), StateError);
    EXPECT_THROW(test::settle(scheduler, session->refresh()), StateError);
    startWith(installed);
    EXPECT_THROW(session->start(), StateError);
    // Caught by hand because the name and message of the error are checked as well. If nothing is
    // thrown, the added failure reports it.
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
    // The session also gives up its place among the service's watchers, so the shared watch can
    // end.
    EXPECT_EQ(service->watcherCount(), 0);
    EXPECT_THROW(session->start(), StateError);
    EXPECT_THROW(session->select(QStringLiteral("ava")), StateError);
    catalogue->send(installed);  // dropped
    // A second dispose must complete without an error; TearDown adds a third.
    test::settle(scheduler, session->dispose());
}

TEST(OfferedVoicesTest, EachSoundOnceAtMostTheLimitTheDialectsOwnFirstAndThePickKept) {
    // The twins in en-GB have the same name apart from case and count as one sound. The twin in
    // en-US has another locale and counts separately.
    std::vector<SystemVoice> candidates{systemVoice("flite:awb", "Flite AWB", "en-GB", male, VoiceQuality::enhanced),
                                        systemVoice("twin-1", "Twin", "en-GB", male),
                                        systemVoice("twin-2", "twin", "en-GB", male),
                                        systemVoice("twin-us", "Twin", "en-US", male)};
    // Adds British and American voices alternately, so the expected order cannot come from the
    // input order.
    for (int i = 1; i <= 6; ++i) {
        candidates.push_back(SystemVoice(QStringLiteral("gb-%1").arg(i), QStringLiteral("GB %1").arg(i),
                                         QStringLiteral("en-GB"), male, VoiceQuality::basic));
        candidates.push_back(SystemVoice(QStringLiteral("us-%1").arg(i), QStringLiteral("US %1").arg(i),
                                         QStringLiteral("en-US"), male, VoiceQuality::basic));
    }
    candidates.push_back(systemVoice("scot", "Scot", "en-scotland", male));
    // Keep is the current pick, which must survive the limit; maximum counts the pick as well.
    struct Case {
        const char* name;
        std::optional<QString> keep;
        std::size_t maximum;
        QStringList expected;
    };
    // With one twin dropped there are eight British voices, so a limit of twelve leaves room for
    // four American ones. Keeping scot costs us-3 its place, and scot appears where its name
    // falls, between gb-6 and twin-1, not at the end. With a limit of four, twin-2 takes the last
    // place and twin-1 goes. A pick that is not a candidate is ignored.
    const Case cases[] = {
        // The British voices (one of the two that sound alike), then the American ones up to twelve.
        {"UK, nothing picked", std::nullopt, 12,
         {"flite:awb", "gb-1", "gb-2", "gb-3", "gb-4", "gb-5", "gb-6", "twin-1", "twin-us", "us-1", "us-2", "us-3"}},
        // A pick past the limit stays, in place of the last of the others.
        {"UK, the Scottish voice picked", QStringLiteral("scot"), 12,
         {"flite:awb", "gb-1", "gb-2", "gb-3", "gb-4", "gb-5", "gb-6", "scot", "twin-1", "twin-us", "us-1", "us-2"}},
        // A pick that sounds like an earlier voice stays, and the other one goes.
        {"UK, the second twin picked", QStringLiteral("twin-2"), 4, {"flite:awb", "gb-1", "gb-2", "twin-2"}},
        {"a pick that is no candidate", QStringLiteral("gone"), 3, {"flite:awb", "gb-1", "gb-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(offeredVoices(EnglishDialect::uk, candidates, c.keep, c.maximum)), c.expected);
    }
    // For US English the American voices come first.
    const QStringList us = idsOf(offeredVoices(EnglishDialect::us, candidates, std::nullopt, 3));
    // The enhanced flite:awb is missing although it has the best quality: the dialect decides
    // first who gets a place.
    EXPECT_EQ(us, (QStringList{"twin-us", "us-1", "us-2"}));
}

TEST(BetterVoicesTest, ListsTheFliteVoicesNotInstalledByLocaleWithTheirPackage) {
    struct Case {
        EnglishDialect dialect;
        TutorVoiceGender gender;
        QStringList primary;
        QStringList groups;
    };
    // Primary holds the voices in the dialect's own locale, and groups holds the others as locale
    // and names. For a British female voice the primary list is empty, but SLT is still offered
    // under en-US.
    const Case cases[] = {
        {EnglishDialect::us, female, {"Flite SLT"}, {}},
        {EnglishDialect::us, male, {"Flite KAL", "Flite RMS"}, {"en-GB: Flite AWB"}},
        {EnglishDialect::uk, female, {}, {"en-US: Flite SLT"}},
        {EnglishDialect::uk, male, {"Flite AWB"}, {"en-US: Flite KAL Flite RMS"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(englishDialectName(item.dialect).toStdString() + " " + tutorVoiceGenderName(item.gender).toStdString());
        // With an empty installed list, each known voice of the gender is still to be downloaded.
        const auto download = voicesToDownload(item.dialect, item.gender, {});
        QStringList primary;
        QStringList groups;
        // Run on the primary and the grouped rows alike: each row offers enhanced quality alone
        // and names the same package.
        const auto check = [](const VoiceDownloadRow& row) {
            EXPECT_EQ(row.qualities, std::vector<VoiceQuality>{VoiceQuality::enhanced});
            EXPECT_EQ(row.voice.package, "libflite1");
        };
        for (const auto& row : download.primary) {
            primary.append(row.voice.name);
            check(row);
        }
        for (const auto& [locale, rows] : download.groups) {
            QStringList names;
            for (const auto& row : rows) {
                names.append(row.voice.name);
                check(row);
            }
            groups.append(locale + QStringLiteral(": ") + names.join(QLatin1Char(' ')));
        }
        EXPECT_EQ(primary, item.primary);
        EXPECT_EQ(groups, item.groups);
        // The package is named once however many rows need it; the male lists have three rows
        // each.
        EXPECT_EQ(download.packages(), QStringList{"libflite1"});
    }
    // The row id is built from the locale in lower case, a letter for the gender and the name with
    // hyphens, so a change to any of them changes the id.
    EXPECT_EQ(voicesToDownload(EnglishDialect::us, female, {}).primary[0].id(),
              QStringLiteral("voice-download-option-en-us-f-flite-slt"));
}

// AWB is listed as British English but pronounces with Flite's American dictionary: the one better
// voice whose row says more than its locale.
TEST(BetterVoicesTest, OnlyAwbCarriesANoteOnItsPronunciation) {
    // The note needs both the name and the locale: case in the name does not matter, but the same
    // name under en-US gets no note.
    const struct {
        const char* name;
        const char* locale;
        BetterVoiceNote note;
    } cases[] = {
        {"Flite AWB", "en-GB", BetterVoiceNote::scottishSpeakerAmericanPronunciation},
        {"flite awb", "en-GB", BetterVoiceNote::scottishSpeakerAmericanPronunciation},
        {"Flite AWB", "en-US", BetterVoiceNote::none},
        {"Flite KAL", "en-US", BetterVoiceNote::none},
        {"Flite SLT", "en-US", BetterVoiceNote::none},
        {"English (Great Britain), Male 1", "en-GB", BetterVoiceNote::none},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(betterVoiceNote(QString::fromLatin1(item.name), QString::fromLatin1(item.locale)), item.note)
            << item.name << " " << item.locale;
    }
    const auto rows = voicesToDownload(EnglishDialect::uk, male, {});
    // Asserted, not just expected, because the next line reads the first row.
    ASSERT_EQ(rows.primary.size(), 1U);
    EXPECT_EQ(rows.primary[0].voice.note, BetterVoiceNote::scottishSpeakerAmericanPronunciation);
}

TEST(BetterVoicesTest, InstalledVoicesDropOutOnlyInTheirOwnNameLocaleGenderAndQuality) {
    // Lists what is left to download for a British male voice, the primary row first and then the
    // groups. With nothing installed that would be AWB, KAL and RMS.
    const auto rowsOf = [](const std::vector<SystemVoice>& installed, const std::vector<SystemVoice>& damaged = {}) {
        QStringList rows;
        const auto download = voicesToDownload(EnglishDialect::uk, male, installed, damaged);
        for (const auto& row : download.primary) {
            rows.append(row.voice.name);
        }
        for (const auto& [locale, group] : download.groups) {
            for (const auto& row : group) {
                rows.append(row.voice.name);
            }
        }
        return rows;
    };
    // As the catalogue lists the Flite voices once their package is installed.
    const auto awb = systemVoice("flite:cmu_us_awb", "Flite AWB", "en-GB", male, VoiceQuality::enhanced);
    // Still matches Flite KAL: neither the case of the name nor the quality added in brackets
    // counts in the comparison.
    const auto kal = systemVoice("flite:cmu_us_kal16", "flite kal (Enhanced)", "en-US", male, VoiceQuality::enhanced);
    EXPECT_EQ(rowsOf({awb, kal}), QStringList{"Flite RMS"});
    // A voice found damaged is there to be repaired, not installed.
    EXPECT_EQ(rowsOf({awb}, {kal}), QStringList{"Flite RMS"});
    // Another locale, gender or quality of the same name does not count.
    EXPECT_EQ(rowsOf({systemVoice("1", "Flite AWB", "en-US", male, VoiceQuality::enhanced),
                      systemVoice("2", "Flite KAL", "en-US", female, VoiceQuality::enhanced),
                      systemVoice("3", "Flite RMS", "en-US", male, VoiceQuality::basic)}),
              (QStringList{"Flite AWB", "Flite KAL", "Flite RMS"}));

    // Every Flite voice installed: nothing left, no package to name.
    std::vector<SystemVoice> everything;
    // Built from the known list itself, so a voice added there is covered without a change here.
    // The name also serves as the id, because the id plays no part in the match.
    for (const auto& better : knownBetterVoices()) {
        everything.emplace_back(better.name, better.name, better.locale, better.gender, VoiceQuality::enhanced);
    }
    // Tries the four combinations of dialect and gender, since each of them selects its own rows.
    for (const auto dialect : {EnglishDialect::us, EnglishDialect::uk}) {
        for (const auto gender : {female, male}) {
            const auto download = voicesToDownload(dialect, gender, everything);
            EXPECT_TRUE(download.isEmpty());
            EXPECT_TRUE(download.packages().isEmpty());
        }
    }
}

}  // namespace
}  // namespace quorbel
