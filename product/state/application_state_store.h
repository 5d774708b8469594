#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "foundation/async/unique_function.h"
#include "product/models/application_state.h"
#include "product/models/conversation_ledger.h"
#include "product/models/model_usage.h"
#include "product/models/tutor_voice_gender.h"
#include "product/state/persistent_data_mode.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

using Json = nlohmann::ordered_json;

// How a usage record is attributed in the tutor's ledger (see `addModelUsage`).
struct ModelUsageAttribution {
    // Usage of the conversation as a whole rather than of one exchange: counts in the total only.
    bool conversationOnly = false;
    // The exchange the usage belongs to; counted for the last turn when it is the last exchange.
    std::optional<QString> turnId{};
};

// The single owner and only writer of the application state. It loads the state file, runs every
// change as one write at a time in the order requested, saves each new state whole and atomically
// (through "<file>.next" and a rename), and folds model-usage records into the conversation
// ledgers on a background drain without losing them to concurrent writes. Reading, encoding and
// writing the file happen on the background thread: the loop only builds the new (immutable)
// state and hands it over.
//
// Listeners are called synchronously when a load starts and ends, when a save starts and ends,
// and when the launch debug data is set. Every change goes through a future: errors of an
// operation (state errors, argument errors, file-system errors of the save) arrive on the future it
// returned; a failed operation changes nothing and later ones run normally.
//
// A state file that fails to load is never overwritten: writes are refused until a load succeeds.
class ApplicationStateStore : public ChangeNotifier,
                              public std::enable_shared_from_this<ApplicationStateStore> {
    struct ConstructionToken {};

public:
    // Reads the state; called by `load`.
    using Loader = std::function<Future<ApplicationState>()>;
    // Writes a state whole; a failure leaves the previous file in place.
    using Saver = std::function<Future<void>(ApplicationState)>;

    // A store on the given storage.
    static std::shared_ptr<ApplicationStateStore> create(Loader loader, Saver saver);
    // A store that saves to `file` and, when `load` is true, loads from it (otherwise `load`
    // yields the empty state without reading anything).
    static std::shared_ptr<ApplicationStateStore> fromFile(const QString& file, bool load = true);
    // The store of a data mode: the personal file in the personal mode, the default file
    // otherwise; the clean mode starts from the empty state and saves to the default file.
    static std::shared_ptr<ApplicationStateStore> fromPersistentFiles(const QString& defaultFile,
                                                                      PersistentDataMode mode,
                                                                      const QString& personalFile);

    // The state files of a data folder: the default one and the personal one.
    static const QString defaultFileName;
    static const QString personalFileName;

    // Begins reading, on the background thread, the file that a store of `mode` on the data folder
    // `folder` loads (see fromPersistentFiles; nothing in the clean mode): the first load of that
    // file then takes what was read, or the failure, instead of reading it itself. For the start-up,
    // which knows the folder and the mode long before the store loads; the folder must be held, so
    // that nothing writes the file meanwhile. Completes once the read has ended, either way (at
    // once in the clean mode).
    static Future<void> prefetchState(const QString& folder, PersistentDataMode mode);

    // Reads a state file on the background thread (or takes the read prefetchState began for it):
    // the empty state when it does not exist; a FormatError starting "Application data is not valid
    // JSON: " (with the text and the offset of the fault) for text that is no JSON document, the file
    // format's own FormatError for a document that breaks it, a FileSystemError when it cannot be
    // read. A ".next" file left beside a file that loaded is deleted: it is an unfinished save.
    static Future<ApplicationState> loadApplicationState(QString file);
    // Writes a state file on the background thread: creates the folder (0700), encodes the state,
    // writes "<file>.next" (0600), flushes it and renames it over the file. On failure the previous
    // file stays complete and no ".next" is left behind; once renamed, the save has succeeded (a
    // failed folder flush after it goes to the uncaught-error hook).
    static Future<void> saveApplicationState(const QString& file, const ApplicationState& state);

    ApplicationStateStore(ConstructionToken, Loader loader, Saver saver);

    // The current state; null until the first successful load.
    const std::shared_ptr<const ApplicationState>& data() const { return data_; }
    bool isLoading() const { return isLoading_; }
    bool isSaving() const { return isSaving_; }
    // The failure of the last load; null after a successful one.
    const std::exception_ptr& loadError() const { return loadError_; }

    // Loads the state; on failure `loadError` is set, `data` keeps its value and the failure is
    // passed on. Refused while a load or a save runs. Not queued behind writes (a write whose commit
    // comes while it runs is refused).
    Future<void> load();

    // --- Conversations -------------------------------------------------------------------------

    // Appends a new exchange "turn-<completed count + 1>" to the tutor's main conversation and
    // charges the reply's usage and the request's measured size to the tutor's ledger.
    Future<ConversationTurn> commitTutorReply(QString tutorId, QString learnerMessage, TutorReply reply,
                                              LearnerInputChannel inputChannel, ModelUsage replyUsage,
                                              CommittedExchangeRequest request);
    // Appends a new exchange to the training conversation on `sourceTurnId` (always as typed);
    // no ledger is charged.
    Future<ConversationTurn> commitTrainingTutorReply(QString sourceTurnId, QString tutorId, TutorReply reply,
                                                      QString learnerMessage);
    // Queues usage for the tutor's ledger and completes when the drain that folds it in ends; at
    // once when the usage is empty (nothing is recorded) or a save or load runs (the record then
    // waits for the end of that save's write). A record that cannot be applied or saved is dropped:
    // the drain then fails with the first such error. A record lost to anything but a failed save
    // (a program fault) is also recorded in the error journal (ProductErrorReporter), once per
    // drain; a failed save is left to the write that fails with it, which the learner sees.
    Future<void> addModelUsage(QString tutorId, ModelUsage usage, ModelUsageAttribution attribution = {});
    // Adds a translation to the reply of a main-conversation turn (a reply keeps a translation it
    // already has) and charges its usage to the ledger.
    Future<void> saveTutorReplyTranslation(QString translation, QString turnId, QString tutorId, ModelUsage usage);
    // Adds a translation to the reply of a training turn.
    Future<void> saveTrainingTutorReplyTranslation(QString sourceTurnId, QString translation, QString turnId,
                                                   QString tutorId);
    // Judges the detected pairs by the dialect card rules and appends the new cards to the last
    // exchange of the conversation; completes with the number of cards added (0 when the turn
    // `turnId` is no longer in the conversation).
    Future<int> saveDialectDetection(QString turnId, QStringList learnerTexts, const std::vector<Json>& pairs,
                                     QString tutorId);
    // Switches the configured dialect and appends a dialect-change marker to the conversation.
    Future<void> recordDialectChange(EnglishDialect dialect, QString markerText, QString tutorId);
    // Starts the tutor's conversation over: turns, training, ledger and pending usage go, the
    // greeting index moves on, and `nextActivityLine` (when given) becomes the activity line.
    Future<void> clearConversation(QString tutorId, std::optional<QString> nextActivityLine);
    Future<void> setPreConversationActivity(QString tutorId, QString activityLine);
    // The training conversation on a corrected turn, created with `openingLearnerMessage` when
    // there is none yet.
    Future<TrainingConversation> startOrResumeTraining(QString openingLearnerMessage, QString sourceTurnId,
                                                       QString tutorId);

    // --- Configuration and screen host ---------------------------------------------------------

    Future<void> saveConfiguration(UserConfiguration configuration);
    // These three change one part of the configuration as it stands when their write runs, so
    // changes queued before them are kept.
    Future<void> saveUserProfile(UserProfile profile);
    Future<void> saveSpeechInputSetup(SpeechInputSetup setup);
    Future<void> saveVoice(EnglishDialect dialect, TutorVoiceGender gender, QString voiceId);
    Future<void> savePermissionInterruption(PermissionInterruption interruption);
    Future<void> clearPermissionInterruption();
    Future<void> saveReturnScreenId(QString screenId);
    // The stored return screen, cleared once taken; none when none is stored.
    Future<std::optional<QString>> takeReturnScreenId();
    // Replaces the launch debug data in memory (never saved) and notifies listeners.
    void setLaunchDebug(QVariantMap debug);

    // --- Quitting ------------------------------------------------------------------------------

    // Completes once every write requested so far (and any requested while it waits) has ended,
    // queued usage records included, and no save runs: every acknowledged change is then on disk.
    // Never fails; the failures belong to the writes' own futures.
    Future<void> whenIdle();

private:
    struct PendingUsage {
        QString tutorId;
        ModelUsage usage;
        std::optional<QString> turnId;
        bool conversationOnly;
    };

    // Runs `action` after every write requested before it has ended and no save runs; completes
    // with the action's outcome.
    template <class T>
    Future<T> write(UniqueFunction<Future<T>()> action);
    template <class T>
    static Future<T> runQueued(std::shared_ptr<ApplicationStateStore> self, Future<void> predecessor,
                               std::shared_ptr<Promise<void>> done, UniqueFunction<Future<T>()> action);

    // Saves `state` and makes it current. A write's commit that meets a running usage drain waits
    // for it and keeps the ledgers the drain changed (`usage` marks the drain's own commits).
    Future<void> commit(ApplicationState state, bool usage = false);
    Future<void> saveDone();
    void notify();
    Future<void> awaitUsageIdle();
    Future<void> drainUsage();
    Future<void> runUsageDrain(std::shared_ptr<Promise<void>> done);
    std::shared_ptr<const ApplicationState> requiredData() const;
    UserConfiguration requiredConfiguration() const;
    static ApplicationState withUsage(const ApplicationState& state, const PendingUsage& record);

    // The write actions of the operations: each reads the state when it runs.
    Future<ConversationTurn> commitTutorReplyNow(QString tutorId, QString learnerMessage, TutorReply reply,
                                                 LearnerInputChannel inputChannel, ModelUsage replyUsage,
                                                 CommittedExchangeRequest request);
    Future<ConversationTurn> commitTrainingTutorReplyNow(QString sourceTurnId, QString tutorId, TutorReply reply,
                                                         QString learnerMessage);
    Future<void> saveTutorReplyTranslationNow(QString translation, QString turnId, QString tutorId,
                                              ModelUsage usage);
    Future<void> saveTrainingTutorReplyTranslationNow(QString sourceTurnId, QString translation, QString turnId,
                                                      QString tutorId);
    Future<int> saveDialectDetectionNow(QString turnId, QStringList learnerTexts,
                                        std::shared_ptr<const std::vector<Json>> pairs, QString tutorId);
    Future<void> recordDialectChangeNow(EnglishDialect dialect, QString markerText, QString tutorId);
    Future<void> clearConversationNow(QString tutorId, std::optional<QString> nextActivityLine);
    Future<void> setPreConversationActivityNow(QString tutorId, QString activityLine);
    Future<TrainingConversation> startOrResumeTrainingNow(QString openingLearnerMessage, QString sourceTurnId,
                                                          QString tutorId);
    Future<void> commitChanges(ApplicationStateChanges changes);
    Future<void> saveConfigurationChange(std::function<UserConfiguration(const UserConfiguration&)> change);
    Future<std::optional<QString>> takeReturnScreenIdNow();

    Loader loader_;
    Saver saver_;
    std::shared_ptr<const ApplicationState> data_;
    std::deque<PendingUsage> pendingUsage_;
    std::optional<Future<void>> usageDrain_;
    std::exception_ptr loadError_;
    bool isLoading_ = false;
    bool isSaving_ = false;
    Future<void> writeTail_;
    // Counts the writes ever queued, so that `whenIdle` sees one queued while it waited.
    std::uint64_t writesQueued_ = 0;
    std::shared_ptr<Promise<void>> saveDone_;
};

template <class T>
Future<T> ApplicationStateStore::write(UniqueFunction<Future<T>()> action) {
    Future<void> predecessor = writeTail_;
    auto done = std::make_shared<Promise<void>>();
    writeTail_ = done->future();
    ++writesQueued_;
    return runQueued<T>(shared_from_this(), std::move(predecessor), std::move(done), std::move(action));
}

template <class T>
Future<T> ApplicationStateStore::runQueued(std::shared_ptr<ApplicationStateStore> self, Future<void> predecessor,
                                           std::shared_ptr<Promise<void>> done,
                                           UniqueFunction<Future<T>()> action) {
    // The predecessor never fails: every write completes its turn whatever its outcome.
    co_await predecessor;
    try {
        while (self->isSaving_) {
            co_await self->saveDone();
        }
        if constexpr (std::is_void_v<T>) {
            co_await action();
            done->complete();
        } else {
            T result = co_await action();
            done->complete();
            co_return result;
        }
    } catch (...) {
        done->complete();
        throw;
    }
}

}  // namespace quorbel
