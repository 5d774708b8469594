/*
 * Composes the application's services in a temporary folder and checks how they are wired, what a
 * missing permission triggers, how an invalid worker URL is refused and what a shutdown leaves on
 * disk. The fixture installs the shared English texts and a channel handler that plays the host,
 * then the tests call compose with the folder, a data mode and the shared registry. Composing
 * reads no state: the store's load must be settled on the virtual scheduler before its data can be
 * used. The installed texts and the error reporter are shared beyond one fixture, so both are
 * reset around each test.
 */
#include "product/application/application_dependency_factory.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/assets/build_info.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/language_model_selection.h"
#include "product/reporting/product_error_reporter.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/onboarding/permission_recovery_controller.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/state/application_state_file.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace quorbel {
namespace {

// Members are destroyed in reverse order after the destructor body has run, so the body can still
// drain the scheduler while the folder, the registry and the recorded calls exist.
class ApplicationDependencyFactoryTest : public ::testing::Test {
protected:
    ApplicationDependencyFactoryTest() {
        // The texts come from the real asset through the standard locator. If the asset cannot be
        // found, read throws here, before the test body starts.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        ProductErrorReporter::resetForNewRun();
        // The handler captures this and writes into permissionCalls, so it must not be called once
        // the fixture is gone.
        registry.setMethodCallHandler(QStringLiteral("quorbel/audio_permissions"),
                                      [this](const MethodCall& call, MethodResult result) {
                                          permissionCalls.push_back(call.method);
                                          // The suffix of the method name decides the answer. A
                                          // status query gets "denied"; a method such as
                                          // openDictationSettings does not end that way and gets a
                                          // success without a value.
                                          if (call.method.endsWith(QStringLiteral("PermissionStatus"))) {
                                              result.success(QStringLiteral("denied"));
                                          } else {
                                              result.success();
                                          }
                                      });
    }
    ~ApplicationDependencyFactoryTest() override {
        // Queued work may still use the fixture's members and the installed texts, so it runs out
        // before either is taken away.
        scheduler.runUntilIdle();
        ProductErrorReporter::resetForNewRun();
        installSharedEnglishTextsForTesting(nullptr);
    }

    QString file(const char* name) const { return QDir(folder.path()).filePath(QString::fromUtf8(name)); }
    void writeState(const char* name, const ApplicationState& state) {
        // QByteArrayView only points into this string, so the string has to stay alive and
        // unchanged until the write returns.
        const std::string text = ApplicationStateJson::encodeText(state);
        replaceFileAtomically(file(name), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }
    // The return screen id serves as a marker: a test that finds it again knows which file the
    // store has read.
    static ApplicationState stateReturningTo(const char* screen) {
        ApplicationStateFields fields;
        fields.returnScreenId = QString::fromUtf8(screen);
        return ApplicationState(std::move(fields));
    }

    // Googletest builds a new fixture for each test, so every test starts with an empty folder,
    // which is deleted with the fixture.
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    // Method names in the order they arrive. A test clears the list to look at the calls of one
    // step alone.
    std::vector<QString> permissionCalls;
};

// The two modes get files with different markers, so a factory that reads the wrong file shows up
// as the wrong return screen id.
TEST_F(ApplicationDependencyFactoryTest, EveryServiceIsBuiltOnceOverTheSameStoreAndTheDefaultFileIsRead) {
    writeState("application-data.json", stateReturningTo("default"));
    writeState("application-data.personal.json", stateReturningTo("personal"));
    const auto factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
    // Nothing is loaded while composing.
    EXPECT_FALSE(factory->stateStore()->data());
    test::settle(scheduler, factory->stateStore()->load());
    EXPECT_EQ(factory->stateStore()->data()->returnScreenId(), QStringLiteral("default"));

    // The comparisons below are of pointers, not of contents. A second store or speech service
    // with equal contents would fail them, since a conversation using it would work on state the
    // other services do not share.
    const ConversationSessionServices& shared = factory->conversationService()->services();
    EXPECT_EQ(shared.store, factory->stateStore());
    EXPECT_EQ(shared.speechInput, factory->speechInputService());
    EXPECT_EQ(shared.speechOutput, factory->speechOutputService());
    EXPECT_EQ(shared.dailyUsageLimit, factory->dailyUsageLimit());
    EXPECT_EQ(factory->speechInputService()->speechOutput(), factory->speechOutputService());
    // One random source and one translation service for every session of the run.
    EXPECT_NE(shared.random, nullptr);
    EXPECT_NE(shared.translation, nullptr);
    EXPECT_EQ(factory->languageModelSelection()->modelId(), "deepseek-flash");

    // The learner's locale reaches the worker client only through useLearnerLanguage.
    EXPECT_THROW(factory->languageModelApi()->learnerLanguage(), StateError);
    // The getter throws StateError until this call, as the check above shows, so the locale has to
    // be handed over before anything asks the client for it.
    factory->useLearnerLanguage(LocaleId(QStringLiteral("pt-PT")));
    EXPECT_EQ(factory->languageModelApi()->learnerLanguage(), LocaleId(QStringLiteral("pt-PT")));

    // The personal mode reads its own file.
    const auto personal = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::personal, registry);
    // This second factory shares the folder and the registry with the first, which is still alive;
    // the mode is the one argument that differs.
    test::settle(scheduler, personal->stateStore()->load());
    EXPECT_EQ(personal->stateStore()->data()->returnScreenId(), QStringLiteral("personal"));
}

// Calls the permission callback found in the conversation's services rather than the recovery
// controller. This covers the whole path from the conversation to the controller, the stored state
// and the error journal.
TEST_F(ApplicationDependencyFactoryTest, AConversationsMissingPermissionIsReportedAsTheConversationsInterruption) {
    const QString journal = file("unhandled-ui-errors.jsonl");
    // The reporter needs its journal before the callback runs, because the report is read back
    // from this file.
    test::settle(scheduler, ProductErrorReporter::initialize([journal]() { return ProductErrorJournal::openAt(journal); }));
    const auto factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
    test::settle(scheduler, factory->stateStore()->load());

    test::settle(scheduler, factory->conversationService()->services().onPermissionRequired());
    EXPECT_EQ(factory->permissionRecoveryController()->permissionInterruption(), PermissionInterruption::conversation);
    EXPECT_EQ(factory->stateStore()->data()->permissionInterruption(), PermissionInterruption::conversation);
    // A missing file becomes an empty array, so the checks below fail and print what they saw
    // instead of reading an empty optional.
    const QByteArray lines = readFileBytes(journal).value_or(QByteArray());
    EXPECT_TRUE(lines.contains("\"source\":\"conversation\"")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("\"stage\":\"conversation\"")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("\"category\":\"microphone\"")) << lines.toStdString();

    // Drops the calls made while the interruption was handled, so the list compared below holds
    // just those of openDictationSettings.
    permissionCalls.clear();
    test::settle(scheduler, factory->conversationService()->openDictationSettings());
    EXPECT_EQ(permissionCalls, std::vector<QString>{QStringLiteral("openDictationSettings")});
}

// A WriteOnce member throws when read before it is set and when set a second time, and its message
// names the field passed to the constructor.
TEST_F(ApplicationDependencyFactoryTest, AMemberIsWrittenOnceAndAnInvalidWorkerUrlIsRefused) {
    WriteOnce<int> member("conversationService");
    try {
        member.get();
        ADD_FAILURE() << "an unassigned member was read";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Field 'conversationService' has not been initialized.");
    }
    member.set(std::make_shared<int>(1));
    try {
        member.set(std::make_shared<int>(2));
        ADD_FAILURE() << "a member was assigned twice";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Field 'conversationService' has already been initialized.");
    }
    // The refused second assignment left the first value in place: 1, not 2.
    EXPECT_EQ(*member.get(), 1);

    // The environment's URL is checked like the built one.
    qputenv(BuildInfo::workerBaseUrlVariable.toUtf8().constData(), "ftp://worker.example");
    try {
        ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
        ADD_FAILURE() << "an invalid worker URL was accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Invalid Worker URL");
    }
    // The variable belongs to the whole process. Left set, it would make a later compose throw the
    // same error.
    qunsetenv(BuildInfo::workerBaseUrlVariable.toUtf8().constData());
    EXPECT_NO_THROW(checkWorkerBaseUrl(BuildInfo::builtWorkerBaseUrl()));
}

TEST_F(ApplicationDependencyFactoryTest, ShuttingDownLeavesTheLastCommitOnDiskWithoutAnswersFromTheHost) {
    const auto factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
    test::settle(scheduler, factory->stateStore()->load());
    // Committed and not awaited; the speech channels have no handler at all.
    factory->stateStore()->saveReturnScreenId(QStringLiteral("onboarding/microphone")).ignore();
    test::settle(scheduler, factory->shutDown());
    // Decodes the bytes of the file rather than asking the store, whose memory would show the new
    // screen id even if the write had been lost.
    const ApplicationState onDisk =
        ApplicationStateJson::decode(parseJson(readFileBytes(file("application-data.json")).value_or(QByteArray())));
    EXPECT_EQ(onDisk.returnScreenId(), QStringLiteral("onboarding/microphone"));
    // A second call only waits again.
    test::settle(scheduler, factory->shutDown());
}

}  // namespace
}  // namespace quorbel
