#include "product/state/application_state_store.h"

#include "foundation/async/background_work.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "foundation/files/file_write_queue.h"
#include "foundation/json/json.h"
#include "product/reporting/product_error_reporter.h"
#include "product/state/application_state_file.h"
#include "product/state/application_state_ledger_merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace quorbel {
namespace {

const QString& mustLoadMessage() {
    static const QString message = QStringLiteral("Application data must load before it can be updated.");
    return message;
}

// The reads begun ahead of their loads, by file; each is taken by the first load of its file. Loop
// thread only.
QHash<QString, Future<ApplicationState>>& prefetchedStates() {
    static QHash<QString, Future<ApplicationState>> reads;
    return reads;
}

Future<ApplicationState> readApplicationState(const QString& file) {
    // Reading a long history takes a while (tens of milliseconds at 10,000 exchanges): it runs on
    // the background thread, so the window paints meanwhile.
    return runInBackground<ApplicationState>([file]() {
        // A link would take the learner's data out of the private data folder and out of the lock
        // that keeps a second program off it, and every save would have to cut it off (a save
        // renames a new file into place): it is refused before anything is read, and stays as it is.
        if (isSymbolicLink(file)) {
            throw FileSystemError(QStringLiteral("Application data must be a file of its own, not a symbolic link; "
                                                 "move the file it points to into its place"),
                                  file);
        }
        const std::optional<QByteArray> bytes = readFileBytes(file);
        if (!bytes) {
            return ApplicationState::empty();
        }
        ApplicationState state = ApplicationStateJson::read(*bytes);
        // The file is complete, so a ".next" beside it is what is left of a save that never got to
        // its rename: never newer data than a save that finished. The next save would delete it too.
        QFile::remove(replacementPath(file));
        return state;
    });
}

Future<void> whenEnded(Future<ApplicationState> reading) {
    try {
        co_await reading;
    } catch (...) {
    }
}

}  // namespace

const QString ApplicationStateStore::defaultFileName = QStringLiteral("application-data.json");
const QString ApplicationStateStore::personalFileName = QStringLiteral("application-data.personal.json");

// --- Construction ------------------------------------------------------------------------------

ApplicationStateStore::ApplicationStateStore(ConstructionToken, Loader loader, Saver saver)
    : loader_(std::move(loader)), saver_(std::move(saver)), writeTail_(makeReadyFuture()) {}

std::shared_ptr<ApplicationStateStore> ApplicationStateStore::create(Loader loader, Saver saver) {
    return std::make_shared<ApplicationStateStore>(ConstructionToken{}, std::move(loader), std::move(saver));
}

std::shared_ptr<ApplicationStateStore> ApplicationStateStore::fromFile(const QString& file, bool load) {
    Loader loader;
    if (load) {
        loader = [file]() { return loadApplicationState(file); };
    } else {
        loader = []() { return makeReadyFuture(ApplicationState::empty()); };
    }
    return create(std::move(loader), [file](ApplicationState state) { return saveApplicationState(file, state); });
}

std::shared_ptr<ApplicationStateStore> ApplicationStateStore::fromPersistentFiles(const QString& defaultFile,
                                                                                 PersistentDataMode mode,
                                                                                 const QString& personalFile) {
    switch (mode) {
    case PersistentDataMode::personal:
        return fromFile(personalFile, true);
    case PersistentDataMode::clean:
        return fromFile(defaultFile, false);
    case PersistentDataMode::defaultData:
        break;
    }
    return fromFile(defaultFile, true);
}

// --- The file ----------------------------------------------------------------------------------

Future<void> ApplicationStateStore::prefetchState(const QString& folder, PersistentDataMode mode) {
    if (mode == PersistentDataMode::clean) {
        return makeReadyFuture();
    }
    const QString file = QDir(folder).filePath(mode == PersistentDataMode::personal ? personalFileName : defaultFileName);
    const Future<ApplicationState> reading = readApplicationState(file);
    // A failure is the load's to tell, when it takes the read.
    reading.ignore();
    prefetchedStates().insert(file, reading);
    return whenEnded(reading);
}

Future<ApplicationState> ApplicationStateStore::loadApplicationState(QString file) {
    if (const auto prefetched = prefetchedStates().constFind(file); prefetched != prefetchedStates().constEnd()) {
        Future<ApplicationState> reading = *prefetched;
        prefetchedStates().erase(prefetched);
        return reading;
    }
    return readApplicationState(file);
}

Future<void> ApplicationStateStore::saveApplicationState(const QString& file, const ApplicationState& state) {
    // States are immutable and share nothing mutable, so the copy can be encoded and written on the
    // background thread while the loop goes on; the store still saves one state at a time.
    return replaceInBackground([file, state]() {
        createDirectories(QFileInfo(file).absolutePath());
        const std::string text = ApplicationStateJson::encodeText(state);
        return replaceFileAtomically(file, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    });
}

// --- Loading -----------------------------------------------------------------------------------

Future<void> ApplicationStateStore::load() {
    auto self = shared_from_this();
    if (isLoading_) {
        throw StateError(QStringLiteral("Application data is already loading."));
    }
    if (isSaving_) {
        throw StateError(QStringLiteral("Application data cannot load while it is saving."));
    }
    isLoading_ = true;
    loadError_ = nullptr;
    notify();
    std::exception_ptr failure;
    try {
        ApplicationState loaded = co_await loader_();
        data_ = std::make_shared<const ApplicationState>(std::move(loaded));
    } catch (...) {
        failure = std::current_exception();
        loadError_ = failure;
    }
    isLoading_ = false;
    notify();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- Writing -----------------------------------------------------------------------------------

void ApplicationStateStore::notify() {
    // A listener that throws must not leave the store half-way through a load or a save (a save
    // flag left set would hold every later write forever): its error goes where uncaught errors go.
    try {
        notifyListeners();
    } catch (...) {
        Scheduler::reportUncaughtError(std::current_exception());
    }
}

std::shared_ptr<const ApplicationState> ApplicationStateStore::requiredData() const {
    // After a failed load the state in memory may be an older one: writing it would replace the
    // file that failed to load, so writes wait for a load that succeeds.
    if (!data_ || loadError_) {
        throw StateError(mustLoadMessage());
    }
    return data_;
}

UserConfiguration ApplicationStateStore::requiredConfiguration() const {
    const auto data = requiredData();
    if (!data->userConfiguration()) {
        throw StateError(QStringLiteral("An English dialect must be selected before saving it."));
    }
    return *data->userConfiguration();
}

Future<void> ApplicationStateStore::saveDone() {
    if (!saveDone_) {
        saveDone_ = std::make_shared<Promise<void>>();
    }
    return saveDone_->future();
}

Future<void> ApplicationStateStore::commit(ApplicationState state, bool usage) {
    auto self = shared_from_this();
    if (!usage && usageDrain_) {
        const std::shared_ptr<const ApplicationState> before = data_;
        // Usage arriving just as a drain ends starts another before this frame resumes: its save
        // must end before this one starts.
        while (usageDrain_) {
            co_await awaitUsageIdle();
        }
        const std::shared_ptr<const ApplicationState> after = data_;
        if (before && after && after != before) {
            state = keepDrainedLedgers(state, *before, *after);
        }
    }
    if (!data_ || loadError_) {
        throw StateError(mustLoadMessage());
    }
    if (isLoading_) {
        throw StateError(QStringLiteral("Application data cannot update while it is loading."));
    }
    if (isSaving_) {
        throw StateError(QStringLiteral("Application data is already saving."));
    }
    isSaving_ = true;
    notify();
    std::exception_ptr failure;
    try {
        co_await saver_(state);
        // The launch debug data is never saved and may have been set while this save ran.
        if (data_ && data_->debug() != state.debug()) {
            ApplicationStateChanges debug;
            debug.debug = data_->debug();
            state = state.copyWith(std::move(debug));
        }
        data_ = std::make_shared<const ApplicationState>(std::move(state));
    } catch (...) {
        failure = std::current_exception();
    }
    isSaving_ = false;
    if (auto waiter = std::exchange(saveDone_, nullptr)) {
        waiter->complete();
    }
    notify();
    if (!pendingUsage_.empty()) {
        drainUsage();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- Usage -------------------------------------------------------------------------------------

Future<void> ApplicationStateStore::awaitUsageIdle() {
    auto self = shared_from_this();
    while (usageDrain_) {
        const Future<void> drain = *usageDrain_;
        co_await drain;
    }
}

Future<void> ApplicationStateStore::drainUsage() {
    if (usageDrain_) {
        return *usageDrain_;
    }
    if (isSaving_ || isLoading_ || pendingUsage_.empty()) {
        return makeReadyFuture();
    }
    // Marked as running before it starts: a drain whose records all fail at once ends before the
    // call below returns.
    auto done = std::make_shared<Promise<void>>();
    const Future<void> drain = done->future();
    usageDrain_ = drain;
    runUsageDrain(std::move(done));
    return drain;
}

Future<void> ApplicationStateStore::runUsageDrain(std::shared_ptr<Promise<void>> done) {
    auto self = shared_from_this();
    std::exception_ptr firstLoss;
    // The first loss that is not a failed save: a fault of the program that nothing handles.
    std::exception_ptr firstFault;
    while (!pendingUsage_.empty() && !isSaving_ && !isLoading_) {
        const PendingUsage record = std::move(pendingUsage_.front());
        pendingUsage_.pop_front();
        // A record that cannot be applied or saved is dropped and the others go on.
        std::exception_ptr loss;
        Future<void> saved;
        try {
            saved = commit(withUsage(*requiredData(), record), true);
        } catch (...) {
            loss = std::current_exception();
        }
        if (!loss) {
            try {
                co_await saved;
            } catch (...) {
                loss = std::current_exception();
            }
        }
        if (loss && !firstLoss) {
            firstLoss = loss;
        }
        // A failed save is a FileSystemError: the disk full, the file or its folder in the way.
        if (loss && !firstFault && !isFailureOf<FileSystemError>(loss)) {
            firstFault = loss;
        }
    }
    usageDrain_.reset();
    if (firstLoss) {
        // A record that cannot be saved is dropped, and that is all: the failed save is not the
        // usage's own (a full disk or a file in the way fails every write), and the learner's own
        // write that fails with it says so on screen (a reply that cannot be saved is also kept in
        // the reply's diagnostics). A record lost to anything else is a fault that nothing
        // handles: it goes to the error journal, once per drain.
        if (firstFault) {
            ProductErrorReporter::record(firstFault);
        }
        // The callers waiting for this drain learn that not everything was recorded; a caller that
        // does not look adds no second report.
        done->future().ignore();
        done->completeError(firstLoss);
    } else {
        done->complete();
    }
}

ApplicationState ApplicationStateStore::withUsage(const ApplicationState& state, const PendingUsage& record) {
    ConversationLedgerPtr ledger =
        ConversationLedger::withUsage(state.conversationLedgerFor(record.tutorId), state.conversationFor(record.tutorId),
                                      record.usage, record.turnId, record.conversationOnly);
    ApplicationStateChanges changes;
    changes.conversationLedgers = state.conversationLedgers().with(record.tutorId, std::move(ledger));
    return state.copyWith(std::move(changes));
}

Future<void> ApplicationStateStore::addModelUsage(QString tutorId, ModelUsage usage,
                                                  ModelUsageAttribution attribution) {
    if (usage.isEmpty()) {
        return makeReadyFuture();
    }
    pendingUsage_.push_back(
        PendingUsage{std::move(tutorId), usage, std::move(attribution.turnId), attribution.conversationOnly});
    return drainUsage();
}

Future<void> ApplicationStateStore::whenIdle() {
    auto self = shared_from_this();
    for (;;) {
        const std::uint64_t queued = writesQueued_;
        const Future<void> tail = writeTail_;
        co_await tail;  // never fails: every write completes its turn
        while (usageDrain_) {
            co_await awaitUsageIdle();
        }
        while (isSaving_) {
            co_await saveDone();
        }
        if (queued == writesQueued_ && !usageDrain_ && !isSaving_ &&
            (pendingUsage_.empty() || isLoading_ || !data_ || loadError_)) {
            co_return;
        }
        if (!pendingUsage_.empty() && !usageDrain_) {
            drainUsage();
        }
    }
}

void ApplicationStateStore::setLaunchDebug(QVariantMap debug) {
    if (!data_) {
        throw StateError(QStringLiteral("Application data has not loaded."));
    }
    ApplicationStateChanges changes;
    changes.debug = std::move(debug);
    data_ = std::make_shared<const ApplicationState>(data_->copyWith(std::move(changes)));
    notify();
}

}  // namespace quorbel
