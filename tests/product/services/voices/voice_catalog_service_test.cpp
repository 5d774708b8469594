/*
 * Checks a service that shares the system's voice list among several watchers, with a fake
 * catalogue standing in for the system. The tests push lists or failures into the fake, through
 * send and failWatch for the running watch and through answer and fail for a requested refresh,
 * then read what the service publishes. Starts and stops are counted, so the watch ends when the
 * stops have caught up with the starts, or at once on dispose. Asynchronous calls are carried
 * through on a virtual scheduler.
 */
#include "product/services/voices/voice_catalog_service.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::systemVoice;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

QString errorText(const std::exception_ptr& error) {
    return error ? failureText(error) : QString();
}

class VoiceCatalogServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts publications, so a test can tell one combined change from two, or show that
        // nothing was published.
        service->addListener([this] { ++notifications; });
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Must stay declared above the service: members are initialised in declaration order, and the
    // service is created from this pointer.
    std::shared_ptr<test::FakeSystemVoiceCatalog> catalogue = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> service = VoiceCatalogService::create(catalogue);
    int notifications = 0;
    // Amélie is the entry with a locale that is not English and Daniel the male one, so lookups
    // can fail on locale and on gender separately.
    const std::vector<SystemVoice> installed{
        systemVoice("ava", "Ava", "en-US", female),
        systemVoice("amelie", "Amélie", "fr-FR", female),
        systemVoice("daniel", "Daniel", "en-GB", male),
    };
};

TEST_F(VoiceCatalogServiceTest, WatchersShareOneWatchThatEndsWithTheLastStop) {
    test::settle(scheduler, service->stop());  // without a start: nothing
    service->start();
    service->start();
    // Two starts make two watchers but open a single watch, so the first stop below must leave it
    // running.
    EXPECT_EQ(catalogue->watchCount, 1);
    test::settle(scheduler, service->stop());
    EXPECT_TRUE(catalogue->watching());
    test::settle(scheduler, service->stop());
    EXPECT_FALSE(catalogue->watching());
    EXPECT_FALSE(service->isWatching());
    service->start();
    // The count covers watches ever opened, not those now open: one before the last stop and one
    // after it.
    EXPECT_EQ(catalogue->watchCount, 2);
}

TEST_F(VoiceCatalogServiceTest, PublishesListsAndFailuresAndTheEndOfAFailedWatch) {
    service->start();
    const auto damaged = systemVoice("slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    catalogue->send(installed, {damaged});
    ASSERT_TRUE(service->voices());
    EXPECT_EQ(service->voices()->size(), 3u);
    EXPECT_EQ(service->damagedVoices(), std::vector<SystemVoice>{damaged});
    // The usable and the damaged list arrive together and cause one notification, so a listener
    // never sees one of them updated without the other here.
    EXPECT_EQ(notifications, 1);

    QStringList published;
    // Added after the list was sent, so it records just the errors published from here on.
    service->addListener([&] { published.append(errorText(service->error())); });
    catalogue->failWatch(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("system_voice_catalog_invalid_change"))));
    // A failing watch publishes twice: first the failure itself, then the state error for the end
    // of the watch, which is the one that remains.
    EXPECT_EQ(published, (QStringList{"ExternalCapabilityFailure(system_voice_catalog_invalid_change)",
                                      "Bad state: The system voice catalog stopped updating."}));
    // After a failure there is no list at all, which is different from an empty list; the three
    // voices sent earlier are not kept.
    EXPECT_FALSE(service->voices());
    EXPECT_TRUE(service->damagedVoices().empty());

    // The ended watch stays until every watcher stopped; only then does a start watch again.
    service->start();
    EXPECT_EQ(catalogue->watchCount, 1);
    test::settle(scheduler, service->stop());
    test::settle(scheduler, service->stop());
    service->start();
    EXPECT_EQ(catalogue->watchCount, 2);
}

TEST_F(VoiceCatalogServiceTest, ARefreshNeverFailsAndPublishesItsOutcome) {
    auto refreshed = service->refresh();
    catalogue->answer(installed);
    test::settle(scheduler, refreshed);
    EXPECT_EQ(service->voices()->size(), 3u);
    refreshed = service->refresh();
    catalogue->fail(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("system_voice_catalog_timeout"))));
    // The refresh completes normally although the catalogue failed; callers learn of the failure
    // from error(), not from the returned task.
    test::settle(scheduler, refreshed);
    EXPECT_FALSE(service->voices());
    EXPECT_EQ(errorText(service->error()), QStringLiteral("ExternalCapabilityFailure(system_voice_catalog_timeout)"));
}

TEST_F(VoiceCatalogServiceTest, ASavedVoiceMustBeInstalledWithAnEnglishLocaleAndItsGender) {
    EXPECT_FALSE(service->containsSavedVoice(female, QStringLiteral("ava")));  // no list yet
    service->start();
    catalogue->send(installed);
    struct Case {
        TutorVoiceGender gender;
        std::optional<QString> id;
        bool found;
    };
    // Each refusal has one cause: ava is asked for as male, amelie has the locale fr-FR, gone is
    // not in the list, and the last row has no id.
    const Case cases[] = {
        {female, QStringLiteral("ava"), true},  {male, QStringLiteral("ava"), false},
        {female, QStringLiteral("amelie"), false}, {male, QStringLiteral("daniel"), true},
        {male, QStringLiteral("gone"), false},  {female, std::nullopt, false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(service->containsSavedVoice(item.gender, item.id), item.found) << item.id.value_or("none").toStdString();
    }
    EXPECT_EQ(service->savedVoice(male, QStringLiteral("daniel"))->name(), QStringLiteral("Daniel"));
}

TEST_F(VoiceCatalogServiceTest, AfterDisposeNothingChanges) {
    service->start();
    service->dispose();
    // Dispose ends the watch by itself, without the stop that would balance the start.
    EXPECT_FALSE(catalogue->watching());
    auto refreshed = service->refresh();
    catalogue->answer(installed);
    test::settle(scheduler, refreshed);
    EXPECT_FALSE(service->voices());
    // The late answer was received without a publication, and the start before the dispose did not
    // notify anyone either.
    EXPECT_EQ(notifications, 0);

    catalogue->openFailure = std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("voice_settings_open_failed")));
    // Opening the settings still reaches the catalogue after dispose, and its failure goes to the
    // caller.
    EXPECT_THROW(test::settle(scheduler, service->openDownloadSettings()), ExternalCapabilityFailure);
}

}  // namespace
}  // namespace quorbel
