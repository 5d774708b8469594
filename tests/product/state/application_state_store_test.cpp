// Loading, saving, the write queue, the usage drain and what listeners and callers see.
#include "product/reporting/product_error_reporter.h"
#include "product/state/application_state_ledger_merge.h"
#include "tests/product/state/application_state_store_test_support.h"
#include "tests/support/failing_folder_flush.h"
#include "tests/support/named_pipe.h"

#include <QFileInfo>

#include <functional>
#include <optional>

namespace quorbel {
namespace {

using test::failureOf;
using test::q;
using test::replyWith;
using test::settle;

const QString kTutor = q("nefira");
const QString kOtherTutor = q("ambrose-tellwick");
const ModelUsage kUsage(10, 20, 30, 0.25, 0);
const ModelUsage kMoreUsage(1, 2, 3, 0.5, 1);

class ApplicationStateStoreTest : public test::StateStoreFixture {
protected:
    // Counts notifications and what the store said at each.
    struct Notifications {
        std::vector<bool> loading;
        std::vector<bool> saving;
        std::size_t count() const { return loading.size(); }
    };

    void listen(const std::shared_ptr<ApplicationStateStore>& store) {
        store->addListener([this, store = store.get()]() {
            notifications.loading.push_back(store->isLoading());
            notifications.saving.push_back(store->isSaving());
        });
    }

    Notifications notifications;
};

TEST_F(ApplicationStateStoreTest, MissingFileLoadsEmptyWithoutWritingAndTheFirstWriteCreatesFolderAndFile) {
    auto store = makeStore();
    listen(store);
    EXPECT_EQ(store->data(), nullptr);
    settle(scheduler, store->load());
    ASSERT_NE(store->data(), nullptr);
    EXPECT_EQ(*store->data(), ApplicationState::empty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    EXPECT_EQ(notifications.loading, (std::vector<bool>{true, false}));

    settle(scheduler, store->saveReturnScreenId(q("onboarding/microphone")));
    EXPECT_TRUE(fileHolds(*store->data()));
    EXPECT_EQ(store->data()->returnScreenId(), q("onboarding/microphone"));
    EXPECT_FALSE(QFile::exists(path + q(".next")));
    EXPECT_EQ(notifications.saving, (std::vector<bool>{false, false, true, false}));

    // What was saved reads back as the state in memory.
    auto reread = loadedStore();
    EXPECT_EQ(*reread->data(), *store->data());
}

TEST_F(ApplicationStateStoreTest, AFileThatFailsToLoadIsReportedAndNeverOverwritten) {
    struct Case {
        QByteArray content;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"{\"version\": 5,", q("FormatError: Application data is not valid JSON: ")},
        {"not json at all", q("FormatError: Application data is not valid JSON: ")},
        // A document that breaks the format keeps the format's own message.
        {"{\"version\": 4}\n", q("FormatError: Unsupported application data version: 4")},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.content.toStdString());
        writeFile(bad.content);
        auto store = makeStore();
        listen(store);
        notifications = {};
        EXPECT_TRUE(failureOf(scheduler, store->load()).startsWith(bad.failure));
        EXPECT_TRUE(store->loadError());
        EXPECT_FALSE(store->isLoading());
        EXPECT_EQ(store->data(), nullptr);
        EXPECT_EQ(notifications.loading, (std::vector<bool>{true, false}));

        EXPECT_EQ(failureOf(scheduler, store->saveReturnScreenId(q("conversation/nefira"))),
                  q("StateError: Application data must load before it can be updated."));
        EXPECT_EQ(failureOf(scheduler, store->addModelUsage(kTutor, kUsage)),
                  q("StateError: Application data must load before it can be updated."));
        EXPECT_EQ(fileBytes(), bad.content);
        EXPECT_TRUE(saved.empty());
    }
}

// Something other than a plain file in the state file's place is refused at load, without waiting
// on it, and stays as it is: a link keeps its target (a save would have cut it off), a named pipe
// holds no load up for ever.
TEST_F(ApplicationStateStoreTest, AStateFileThatIsNoPlainFileIsRefusedAndLeftAsItIs) {
    createDirectories(QFileInfo(path).absolutePath());
    const QString elsewhere = folder.filePath(q("elsewhere.json"));
    const std::string stored = ApplicationStateJson::encodeText(ApplicationState::empty());
    replaceFileAtomically(elsewhere, QByteArrayView(stored.data(), static_cast<qsizetype>(stored.size())));
    const QString linked = q("FileSystemException: Application data must be a file of its own, not a symbolic "
                             "link; move the file it points to into its place");
    std::optional<test::NamedPipe> pipe;
    const struct {
        const char* name;
        std::function<void()> make;
        QString failure;
    } cases[] = {
        {"a link to a state file", [&] { ASSERT_TRUE(QFile::link(elsewhere, path)); }, linked},
        {"a link whose target is gone", [&] { ASSERT_TRUE(QFile::link(folder.filePath(q("gone.json")), path)); },
         linked},
        {"a named pipe", [&] { pipe.emplace(path); },
         q("FileSystemException: Cannot read file: a named pipe is in its place")},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); },
         q("FileSystemException: Cannot read file: a folder is in its place")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(path);
        QDir().rmdir(path);
        entry.make();
        const QFileInfo before(path);
        auto store = makeStore();
        EXPECT_EQ(failureOf(scheduler, store->load()), entry.failure);
        EXPECT_EQ(failureOf(scheduler, store->saveReturnScreenId(q("conversation/nefira"))),
                  q("StateError: Application data must load before it can be updated."));
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_FALSE(QFile::exists(path + q(".next")));
    }
    EXPECT_FALSE(pipe->wasWaitedOn());
    EXPECT_EQ(readFileBytes(elsewhere), QByteArray::fromStdString(stored));
    EXPECT_FALSE(QFile::exists(folder.filePath(q("gone.json"))));
}

// The disk holds the new state once the rename is done; the store must hold it too, or its next
// write would build on a state the file no longer has.
TEST_F(ApplicationStateStoreTest, AFolderFlushFailingAfterTheRenameKeepsWhatTheDiskHolds) {
    test::UncaughtErrorCollector uncaught;
    auto store = loadedStore();
    {
        test::FolderFlushFailure failing;
        settle(scheduler, store->saveReturnScreenId(q("onboarding/microphone")));
    }
    EXPECT_EQ(store->data()->returnScreenId(), q("onboarding/microphone"));
    EXPECT_TRUE(fileHolds(*store->data()));
    ASSERT_EQ(uncaught.texts().size(), 1u);
    EXPECT_TRUE(uncaught.texts().front().startsWith(q("FileSystemException: Cannot flush folder")));
}

TEST_F(ApplicationStateStoreTest, TheNotValidJsonErrorKeepsTheTextAndTheOffset) {
    const QByteArray content("{\"version\": 5, \"turns\" 1}");
    writeFile(content);
    auto store = makeStore();
    (void)failureOf(scheduler, store->load());
    try {
        std::rethrow_exception(store->loadError());
    } catch (const FormatError& error) {
        EXPECT_TRUE(error.message().startsWith(q("Application data is not valid JSON: Invalid JSON at line 1")));
        EXPECT_EQ(error.source(), content);
        EXPECT_EQ(error.offset(), 23);
    }
}

TEST_F(ApplicationStateStoreTest, DamageInsideALearnersMessageIsNamedByPlaceAndKindNotByTheWords) {
    // A saved state whose learner message was cut short and lost its closing quote and the rest.
    auto store = loadedStore();
    settle(scheduler, store->commitTutorReply(kTutor, q("My private diary says I met Alex"), replyWith("Hello!"),
                                              LearnerInputChannel::typed, ModelUsage::zero(), {}));
    const QByteArray saved = fileBytes();
    const qsizetype words = saved.indexOf("My private diary");
    ASSERT_GT(words, 0);
    for (const QByteArray& damaged : {saved.left(words + 10), saved.left(words + 10) + "\n\"}\n",
                                      saved.left(words + 10) + '\x01' + saved.mid(words + 10)}) {
        SCOPED_TRACE(damaged.right(20).toStdString());
        writeFile(damaged);
        auto reloaded = makeStore();
        (void)failureOf(scheduler, reloaded->load());
        const QString text = failureText(reloaded->loadError());
        EXPECT_TRUE(text.contains(q("Application data is not valid JSON: Invalid JSON at line "))) << text.toStdString();
        EXPECT_TRUE(text.contains(q("invalid string"))) << text.toStdString();
        for (const char* word : {"private", "diary", "My pr", "Alex"}) {
            EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
        }
    }
}

TEST_F(ApplicationStateStoreTest, AfterAFailedReloadWritesWaitForALoadThatSucceeds) {
    auto store = loadedStore();
    settle(scheduler, store->setPreConversationActivity(kTutor, q("I was painting.")));
    const ApplicationState good = *store->data();

    writeFile("{\"version\": 5, \"trun");
    EXPECT_TRUE(failureOf(scheduler, store->load()).startsWith(q("FormatError: Application data is not valid JSON")));
    // The state read earlier stays readable, but writing it would replace the file that failed.
    ASSERT_NE(store->data(), nullptr);
    EXPECT_EQ(*store->data(), good);
    EXPECT_EQ(failureOf(scheduler, store->saveReturnScreenId(q("conversation/nefira"))),
              q("StateError: Application data must load before it can be updated."));
    EXPECT_EQ(failureOf(scheduler, store->addModelUsage(kTutor, kUsage)),
              q("StateError: Application data must load before it can be updated."));
    EXPECT_EQ(fileBytes(), QByteArray("{\"version\": 5, \"trun"));

    const std::string text = ApplicationStateJson::encodeText(good);
    writeFile(QByteArray::fromStdString(text));
    settle(scheduler, store->load());
    EXPECT_EQ(store->loadError(), nullptr);
    settle(scheduler, store->saveReturnScreenId(q("conversation/nefira")));
    EXPECT_TRUE(fileHolds(*store->data()));
}

TEST_F(ApplicationStateStoreTest, AStaleNextFileIsRemovedByLoadAndBySave) {
    const auto leaveNextFile = [this](const QByteArray& bytes) {
        QFile stale(path + q(".next"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(bytes);
    };
    // Beside a complete file, a load that succeeds removes what an interrupted save left.
    writeFile(QByteArray::fromStdString(ApplicationStateJson::encodeText(ApplicationState::empty())));
    leaveNextFile("{\"version\": 5, \"userConfig");
    auto store = loadedStore();
    EXPECT_FALSE(QFile::exists(path + q(".next")));

    // A load that fails leaves it for whoever looks into the failure.
    writeFile("[]");
    leaveNextFile("{");
    EXPECT_NE(failureOf(scheduler, store->load()), q("no failure"));
    EXPECT_TRUE(QFile::exists(path + q(".next")));

    // A store that reads nothing (the clean data mode) removes it with its first save.
    auto clean = ApplicationStateStore::fromFile(path, false);
    settle(scheduler, clean->load());
    EXPECT_TRUE(QFile::exists(path + q(".next")));
    settle(scheduler, clean->savePermissionInterruption(PermissionInterruption::microphone));
    EXPECT_FALSE(QFile::exists(path + q(".next")));
    EXPECT_TRUE(fileHolds(*clean->data()));
}

TEST_F(ApplicationStateStoreTest, ASaveWhoseRenameFailsKeepsTheOldFileAndTheStateAndLeavesNoNextFile) {
    // A folder where the file should be: the new text is written, but the rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(path + q("/kept")));
    auto store = ApplicationStateStore::fromFile(path, false);
    settle(scheduler, store->load());
    auto failed = store->saveReturnScreenId(q("conversation/nefira"));
    auto next = store->setPreConversationActivity(kTutor, q("I was reading."));
    next.ignore();
    try {
        settle(scheduler, failed);
        ADD_FAILURE() << "the save succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.path(), path + q(".next"));
        EXPECT_TRUE(error.message().startsWith(q("Cannot rename file")));
    }
    EXPECT_EQ(*store->data(), ApplicationState::empty());
    EXPECT_FALSE(QFile::exists(path + q(".next")));
    EXPECT_TRUE(QFileInfo(path + q("/kept")).isDir());
    EXPECT_FALSE(store->isSaving());
    // The write queued behind it still runs (and meets the same disk).
    EXPECT_TRUE(failureOf(scheduler, next).startsWith(q("FileSystemException: Cannot rename file")));
}

TEST_F(ApplicationStateStoreTest, WritesRunLaterOneAtATimeInTheOrderRequested) {
    auto store = loadedStore();
    listen(store);
    saveDelayMs = 100;
    std::vector<std::string> completions;
    auto first = store->setPreConversationActivity(kTutor, q("first"));
    auto second = store->setPreConversationActivity(kTutor, q("second"));
    auto third = store->setPreConversationActivity(kOtherTutor, q("third"));
    first.onComplete([&](std::exception_ptr, const auto*) { completions.push_back("first"); });
    second.onComplete([&](std::exception_ptr, const auto*) { completions.push_back("second"); });
    third.onComplete([&](std::exception_ptr, const auto*) { completions.push_back("third"); });

    // Nothing runs inside the call.
    EXPECT_FALSE(store->isSaving());
    EXPECT_TRUE(saved.empty());
    scheduler.flushMicrotasks();
    EXPECT_TRUE(store->isSaving());
    ASSERT_EQ(saved.size(), 1u);

    // Each write reads the state its predecessor left, and starts only when that one has saved.
    scheduler.advance(99);
    EXPECT_EQ(saved.size(), 1u);
    scheduler.advance(1);
    EXPECT_EQ(completions, (std::vector<std::string>{"first"}));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].preConversationActivityFor(kTutor), q("second"));
    scheduler.advance(200);
    EXPECT_EQ(completions, (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].preConversationActivityFor(kTutor), q("second"));
    EXPECT_EQ(saved[2].preConversationActivityFor(kOtherTutor), q("third"));
    EXPECT_TRUE(fileHolds(*store->data()));
    // One start and one end per save, never two saves at once.
    EXPECT_EQ(notifications.saving, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(ApplicationStateStoreTest, AFailedWriteChangesNothingAndTheNextOneRuns) {
    auto store = loadedStore();
    settle(scheduler, store->setPreConversationActivity(kTutor, q("before")));
    const ApplicationState before = *store->data();
    failingSaves = 1;
    auto failed = store->setPreConversationActivity(kTutor, q("lost"));
    auto rejected = store->commitTrainingTutorReply(q("turn-9"), kTutor, replyWith("Hi"), q("Hello"));
    rejected.ignore();
    auto next = store->saveReturnScreenId(q("conversation/nefira"));
    EXPECT_EQ(failureOf(scheduler, failed), q("FileSystemException: Cannot write to file"));
    EXPECT_EQ(failureOf(scheduler, rejected), q("StateError: Training conversation does not exist."));
    settle(scheduler, next);
    EXPECT_EQ(store->data()->preConversationActivityFor(kTutor), q("before"));
    EXPECT_EQ(store->data()->returnScreenId(), q("conversation/nefira"));
    EXPECT_EQ(*store->data(), before.copyWith({.returnScreenId = q("conversation/nefira")}));
    EXPECT_TRUE(fileHolds(*store->data()));
}

TEST_F(ApplicationStateStoreTest, AListenerThatThrowsDoesNotHoldUpLaterWrites) {
    test::UncaughtErrorCollector uncaught;
    auto store = loadedStore();
    store->addListener([]() { throw StateError(q("listener failed")); });
    settle(scheduler, store->saveReturnScreenId(q("first")));
    settle(scheduler, store->saveReturnScreenId(q("second")));
    EXPECT_EQ(store->data()->returnScreenId(), q("second"));
    EXPECT_FALSE(store->isSaving());
    EXPECT_TRUE(fileHolds(*store->data()));
    EXPECT_EQ(uncaught.texts().size(), 4u);
}

TEST_F(ApplicationStateStoreTest, LoadIsRefusedWhileALoadOrASaveRuns) {
    auto store = loadedStore();
    saveDelayMs = 50;
    auto write = store->setPreConversationActivity(kTutor, q("I was walking."));
    scheduler.flushMicrotasks();
    ASSERT_TRUE(store->isSaving());
    EXPECT_EQ(failureOf(scheduler, store->load()), q("StateError: Application data cannot load while it is saving."));
    settle(scheduler, write);

    auto slow = ApplicationStateStore::create(
        []() -> Future<ApplicationState> {
            co_await delay(std::chrono::milliseconds(50));
            co_return ApplicationState::empty();
        },
        [](ApplicationState) { return makeReadyFuture(); });
    auto loading = slow->load();
    EXPECT_TRUE(slow->isLoading());
    EXPECT_EQ(failureOf(scheduler, slow->load()), q("StateError: Application data is already loading."));
    settle(scheduler, loading);

    // A write whose commit meets a reload is refused; the reload goes on.
    auto reloading = slow->load();
    EXPECT_EQ(failureOf(scheduler, slow->saveReturnScreenId(q("x"))),
              q("StateError: Application data cannot update while it is loading."));
    settle(scheduler, reloading);
}

TEST_F(ApplicationStateStoreTest, UsageArrivingDuringASaveIsDrainedAfterItAndLaterWritesKeepTheDrainedLedgers) {
    auto store = loadedStore();
    settle(scheduler, store->commitTutorReply(kOtherTutor, q("Hi"), replyWith("Hello!"), LearnerInputChannel::typed,
                                              ModelUsage::zero(), {}));
    saved.clear();
    saveDelayMs = 100;

    auto write = store->setPreConversationActivity(kTutor, q("first"));
    scheduler.flushMicrotasks();
    ASSERT_TRUE(store->isSaving());
    // The records wait for the save; the caller is not held up.
    auto firstUsage = store->addModelUsage(kOtherTutor, kUsage);
    auto secondUsage = store->addModelUsage(kOtherTutor, kMoreUsage, {.turnId = q("turn-1")});
    EXPECT_TRUE(firstUsage.isCompleted());
    EXPECT_TRUE(secondUsage.isCompleted());
    // A later write reads the state between the two records and commits after the drain.
    auto later = store->setPreConversationActivity(kTutor, q("second"));

    settle(scheduler, later);
    settle(scheduler, write);
    ASSERT_EQ(saved.size(), 4u);
    // The write, each record in its own commit, then the later write.
    EXPECT_EQ(saved[0].preConversationActivityFor(kTutor), q("first"));
    EXPECT_EQ(saved[1].conversationLedgerFor(kOtherTutor)->usageTotal(), kUsage);
    EXPECT_EQ(saved[2].conversationLedgerFor(kOtherTutor)->usageTotal(), kUsage + kMoreUsage);
    EXPECT_EQ(saved[3].preConversationActivityFor(kTutor), q("second"));
    // The later write was derived from the state after the first record and still keeps both.
    const ConversationLedgerPtr ledger = saved[3].conversationLedgerFor(kOtherTutor);
    EXPECT_EQ(ledger->usageTotal(), kUsage + kMoreUsage);
    EXPECT_EQ(ledger->usageLastTurn(), kMoreUsage);
    EXPECT_EQ(ledger->usageOpenExchange(), kUsage);
    EXPECT_TRUE(fileHolds(*store->data()));
    EXPECT_EQ(*store->data(), saved[3]);
}

TEST_F(ApplicationStateStoreTest, WhenIdleWaitsForEveryQueuedWriteAndUsageRecordAndWritesQueuedMeanwhile) {
    auto store = loadedStore();
    settle(scheduler, store->commitTutorReply(kOtherTutor, q("Hi"), replyWith("Hello!"), LearnerInputChannel::typed,
                                              ModelUsage::zero(), {}));
    saved.clear();
    saveDelayMs = 100;
    // A commit queued behind a save in flight, and usage behind both: what a quit must not lose.
    auto first = store->saveReturnScreenId(q("screen-A"));
    scheduler.flushMicrotasks();
    ASSERT_TRUE(store->isSaving());
    auto second = store->saveReturnScreenId(q("screen-B"));
    store->addModelUsage(kOtherTutor, kUsage).ignore();
    auto idle = store->whenIdle();
    bool idleEnded = false;
    idle.onComplete([&](std::exception_ptr, const auto*) { idleEnded = true; });
    scheduler.advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(idleEnded);
    // A write queued while it waits is waited for too.
    auto third = store->setPreConversationActivity(kTutor, q("late"));
    settle(scheduler, idle);
    EXPECT_TRUE(first.isCompleted());
    EXPECT_TRUE(second.isCompleted());
    EXPECT_TRUE(third.isCompleted());
    EXPECT_FALSE(store->isSaving());
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(store->data()->returnScreenId(), q("screen-B"));
    EXPECT_EQ(store->data()->conversationLedgerFor(kOtherTutor)->usageTotal(), kUsage);
    EXPECT_TRUE(fileHolds(*store->data()));
    // Idle already: completes without any write.
    settle(scheduler, store->whenIdle());
    EXPECT_EQ(saved.size(), 4u);
}

TEST_F(ApplicationStateStoreTest, UsageWhileIdleDrainsAtOnceAndOperationsThatReadLedgersWaitForIt) {
    auto store = loadedStore();
    saveDelayMs = 10;
    auto usage = store->addModelUsage(kTutor, kUsage);
    // A drain runs: its first commit is saving already.
    EXPECT_TRUE(store->isSaving());
    EXPECT_FALSE(usage.isCompleted());
    auto more = store->addModelUsage(kTutor, kMoreUsage, {.conversationOnly = true});
    auto commit = store->commitTutorReply(kTutor, q("Hi"), replyWith("Hello!"), LearnerInputChannel::speech,
                                          ModelUsage(0, 0, 5, 0.0, 0), {0, 0, 120, 480});
    const ConversationTurn turn = settle(scheduler, commit);
    EXPECT_TRUE(usage.isCompleted());
    EXPECT_TRUE(more.isCompleted());
    EXPECT_EQ(turn.id(), q("turn-1"));
    ASSERT_EQ(saved.size(), 3u);
    const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kTutor);
    EXPECT_EQ(ledger->usageTotal(), kUsage + kMoreUsage + ModelUsage(0, 0, 5, 0.0, 0));
    // The open exchange (only the first record) became the committed turn's usage.
    EXPECT_EQ(ledger->usageLastTurn(), kUsage + ModelUsage(0, 0, 5, 0.0, 0));
    EXPECT_EQ(ledger->usageOpenExchange(), ModelUsage::zero());
    EXPECT_EQ(ledger->lastRequestInputTokens(), 120);
    EXPECT_EQ(ledger->usageFromTurn(), 1);
}

TEST_F(ApplicationStateStoreTest, AWriteWaitingForADrainWaitsAlsoForADrainStartedJustAsTheFirstEnds) {
    auto store = loadedStore();
    saveDelayMs = 10;
    auto drain = store->addModelUsage(kTutor, kUsage);
    store->addModelUsage(kTutor, kMoreUsage).ignore();
    auto write = store->saveReturnScreenId(q("conversation/nefira"));
    // The first record has saved; the write waits for the drain, which saves the second.
    scheduler.advance(10);
    ASSERT_TRUE(store->isSaving());
    // Usage that arrives the moment the drain ends starts a new drain before the write goes on.
    Future<void> late;
    drain.onComplete([&](std::exception_ptr, const auto*) { late = store->addModelUsage(kTutor, kUsage); });
    settle(scheduler, write);
    settle(scheduler, late);
    EXPECT_EQ(store->data()->returnScreenId(), q("conversation/nefira"));
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), kUsage + kMoreUsage + kUsage);
    EXPECT_TRUE(fileHolds(*store->data()));
}

// The same for an operation that waits for usage before it reads the ledgers: it reads them
// only once that later drain has ended too.
TEST_F(ApplicationStateStoreTest, AnOperationThatWaitsForUsageAlsoWaitsForADrainStartedJustAsTheFirstEnds) {
    auto store = loadedStore();
    saveDelayMs = 10;
    auto drain = store->addModelUsage(kTutor, kUsage);
    store->addModelUsage(kTutor, kMoreUsage).ignore();
    auto commit = store->commitTutorReply(kTutor, q("Hi"), replyWith("Hello!"), LearnerInputChannel::typed,
                                          ModelUsage::zero(), {});
    scheduler.advance(10);
    ASSERT_TRUE(store->isSaving());
    Future<void> late;
    drain.onComplete([&](std::exception_ptr, const auto*) { late = store->addModelUsage(kTutor, kUsage); });
    settle(scheduler, commit);
    settle(scheduler, late);
    const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kTutor);
    EXPECT_EQ(ledger->usageTotal(), kUsage + kMoreUsage + kUsage);
    EXPECT_EQ(ledger->usageLastTurn(), kUsage + kMoreUsage + kUsage);
    EXPECT_TRUE(fileHolds(*store->data()));
}

// The names of the errors the error reporter records, as its quality events show them.
class RecordedErrors final : public QualityEventSink {
public:
    void report(const QualityEvent& event) override { names.push_back(event.name()); }
    std::vector<QString> names;
};

// A usage record is dropped when it cannot be applied or saved, and nothing waits for ever. A
// record that cannot be saved adds nothing to the error journal: the learner's own write fails with
// it (on a full disk every save fails), says so and is recorded as such. One lost to a fault of the
// program (usage before any load) leaves a trace there, once per drain.
TEST_F(ApplicationStateStoreTest, UsageThatCannotBeAppliedOrSavedIsDroppedAFaultRecordedAndNothingWaitsForever) {
    test::UncaughtErrorCollector uncaught;
    ProductErrorReporter::resetForNewRun();
    auto recorded = std::make_shared<RecordedErrors>();
    ProductErrorReporter::setQualityEventSink(recorded);
    // Before any load: every record fails at once; the drain still ends, and fails.
    auto store = makeStore();
    EXPECT_EQ(failureOf<StateError>(scheduler, store->addModelUsage(kTutor, kUsage)).message(),
              q("Application data must load before it can be updated."));
    EXPECT_EQ(recorded->names, (std::vector<QString>{q("StateError")}));
    settle(scheduler, store->load());
    settle(scheduler, store->commitTutorReply(kTutor, q("Hi"), replyWith("Hello!"), LearnerInputChannel::typed,
                                              ModelUsage::zero(), {}));
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage::zero());

    // Records whose saves fail are dropped, the next one is applied, and the callers of that drain
    // are told that not everything was recorded.
    failingSaves = 2;
    auto dropped = store->addModelUsage(kTutor, kUsage);
    auto alsoDropped = store->addModelUsage(kTutor, kUsage);
    auto kept = store->addModelUsage(kTutor, kMoreUsage);
    EXPECT_EQ(failureOf<FileSystemError>(scheduler, dropped).path(), path + q(".next"));
    EXPECT_EQ(failureOf<FileSystemError>(scheduler, alsoDropped).path(), path + q(".next"));
    EXPECT_EQ(failureOf<FileSystemError>(scheduler, kept).path(), path + q(".next"));
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), kMoreUsage);
    EXPECT_TRUE(fileHolds(*store->data()));
    EXPECT_EQ(recorded->names, (std::vector<QString>{q("StateError")}));

    // A drain without losses completes.
    settle(scheduler, store->addModelUsage(kTutor, kUsage));
    EXPECT_EQ(recorded->names.size(), 1u);
    EXPECT_TRUE(uncaught.errors().empty()) << uncaught.texts().front().toStdString();

    // Zero usage records nothing and makes no ledger.
    auto none = store->addModelUsage(kOtherTutor, ModelUsage::zero());
    EXPECT_TRUE(none.isCompleted());
    scheduler.runUntilIdle();
    EXPECT_EQ(store->data()->conversationLedgerFor(kOtherTutor), nullptr);
    ProductErrorReporter::resetForNewRun();
}

TEST(ApplicationStateLedgerMergeTest, KeepsWhatTheDrainChangedByIdentity) {
    const auto ledger = [](std::int64_t start) {
        return std::make_shared<const ConversationLedger>(start, 0, ModelUsage(), ModelUsage(), ModelUsage(), 1, 0, 0);
    };
    const auto stateWith = [](std::vector<ConversationLedgerMap::Entry> ledgers) {
        ApplicationStateFields fields;
        fields.conversationLedgers = ConversationLedgerMap(std::move(ledgers));
        return ApplicationState(std::move(fields));
    };
    const auto untouched = ledger(1);
    const auto drained = ledger(2);
    const auto rewritten = ledger(1);  // equal to `untouched`, another object
    const auto removedByWrite = ledger(3);
    const auto drainedNew = ledger(4);
    const ApplicationState before = stateWith({{q("a"), untouched}, {q("b"), untouched}, {q("c"), removedByWrite}});
    const ApplicationState after =
        stateWith({{q("a"), drained}, {q("b"), drained}, {q("c"), drained}, {q("d"), drainedNew}});
    const ApplicationState write = stateWith({{q("a"), untouched}, {q("b"), rewritten}});

    const ApplicationState merged = keepDrainedLedgers(write, before, after);
    EXPECT_EQ(merged.conversationLedgerFor(q("a")), drained);
    EXPECT_EQ(merged.conversationLedgerFor(q("b")), rewritten);
    EXPECT_EQ(merged.conversationLedgerFor(q("c")), nullptr);
    EXPECT_EQ(merged.conversationLedgerFor(q("d")), drainedNew);
}

TEST_F(ApplicationStateStoreTest, DataModesChooseTheFileReadAndTheFileWritten) {
    const QString folderPath = QDir(folder.path()).filePath(q("modes"));
    const QString defaultFile = folderPath + q("/application-data.json");
    const QString personalFile = folderPath + q("/application-data.personal.json");
    ApplicationStateFields stored;
    stored.returnScreenId = q("conversation/nefira");
    const std::string text = ApplicationStateJson::encodeText(ApplicationState(stored));
    createDirectories(folderPath);
    replaceFileAtomically(defaultFile, QByteArray::fromStdString(text));
    replaceFileAtomically(personalFile, QByteArray::fromStdString(text));

    struct Case {
        PersistentDataMode mode;
        bool readsStoredState;
        QString writtenFile;
    };
    for (const Case& c : {Case{PersistentDataMode::defaultData, true, defaultFile},
                          Case{PersistentDataMode::personal, true, personalFile},
                          Case{PersistentDataMode::clean, false, defaultFile}}) {
        SCOPED_TRACE(persistentDataModeText(c.mode).toStdString());
        auto store = ApplicationStateStore::fromPersistentFiles(defaultFile, c.mode, personalFile);
        settle(scheduler, store->load());
        EXPECT_EQ(store->data()->returnScreenId().has_value(), c.readsStoredState);
        settle(scheduler, store->savePermissionInterruption(PermissionInterruption::conversation));
        const std::string written = ApplicationStateJson::encodeText(*store->data());
        EXPECT_EQ(readFileBytes(c.writtenFile), QByteArray::fromStdString(written));
        replaceFileAtomically(defaultFile, QByteArray::fromStdString(text));
        replaceFileAtomically(personalFile, QByteArray::fromStdString(text));
    }
}

// A read begun ahead (at start-up) is what the first load of its file gets, failure included, and
// only the first: the file changed after it was read is read again by the next load.
TEST_F(ApplicationStateStoreTest, AStateReadAheadIsWhatTheFirstLoadOfItsFileGets) {
    const QString folderPath = QDir(folder.path()).filePath(q("ahead"));
    const QString defaultFile = QDir(folderPath).filePath(ApplicationStateStore::defaultFileName);
    const QString personalFile = QDir(folderPath).filePath(ApplicationStateStore::personalFileName);
    const auto stateWithScreen = [](const char* screen) {
        ApplicationStateFields fields;
        fields.returnScreenId = q(screen);
        return QByteArray::fromStdString(ApplicationStateJson::encodeText(ApplicationState(fields)));
    };
    createDirectories(folderPath);
    replaceFileAtomically(defaultFile, stateWithScreen("default"));
    replaceFileAtomically(personalFile, stateWithScreen("read ahead"));
    test::UncaughtErrorCollector uncaught;

    settle(scheduler, ApplicationStateStore::prefetchState(folderPath, PersistentDataMode::personal));
    replaceFileAtomically(personalFile, stateWithScreen("changed since"));
    auto first = ApplicationStateStore::fromPersistentFiles(defaultFile, PersistentDataMode::personal, personalFile);
    settle(scheduler, first->load());
    EXPECT_EQ(first->data()->returnScreenId(), q("read ahead"));
    auto second = ApplicationStateStore::fromPersistentFiles(defaultFile, PersistentDataMode::personal, personalFile);
    settle(scheduler, second->load());
    EXPECT_EQ(second->data()->returnScreenId(), q("changed since"));

    // A read that fails fails the load that takes it, as a read of its own would, and nothing else.
    replaceFileAtomically(defaultFile, QByteArray("{\"version\":"));
    settle(scheduler, ApplicationStateStore::prefetchState(folderPath, PersistentDataMode::defaultData));
    auto failing = ApplicationStateStore::fromPersistentFiles(defaultFile, PersistentDataMode::defaultData, personalFile);
    EXPECT_TRUE(failureOf(scheduler, failing->load()).startsWith(q("FormatError: Application data is not valid JSON: ")));
    EXPECT_TRUE(failing->loadError());
    EXPECT_TRUE(uncaught.errors().empty());

    // The clean mode reads nothing.
    settle(scheduler, ApplicationStateStore::prefetchState(folderPath, PersistentDataMode::clean));
    auto clean = ApplicationStateStore::fromPersistentFiles(defaultFile, PersistentDataMode::clean, personalFile);
    settle(scheduler, clean->load());
    EXPECT_EQ(*clean->data(), ApplicationState::empty());
}

}  // namespace
}  // namespace quorbel
