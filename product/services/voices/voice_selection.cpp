/*
 * Runs the choice of one voice for one dialect and gender, from the catalogue's lists to the saved
 * configuration. After start(), each catalogue change is turned into a fresh VoiceSelectionState,
 * which publish() stores and sends to the stream; select() and setBasicConsent() replace the state
 * in the same way, and confirm() saves what it holds. The free functions decide the order of
 * voices, their grouping by locale and which of them fit into a short offer. The session also
 * remembers the voice ids it has seen, so that a voice installed while it runs is picked by
 * itself.
 */
#include "product/services/voices/voice_selection.h"

#include "foundation/async/async_helpers.h"
#include "foundation/errors/errors.h"
#include "product/reporting/product_error_reporter.h"

#include <algorithm>
#include <map>

namespace quorbel {

const QString VoiceSelectionSession::disposedMessage = QStringLiteral("Voice selection is disposed.");
const QString VoiceSelectionSession::alreadyStartedMessage =
    QStringLiteral("Voice selection is already observing the catalog.");
const QString VoiceSelectionSession::notStartedMessage =
    QStringLiteral("Voice selection must start before it can be used.");
const QString VoiceSelectionSession::unknownVoiceMessage =
    QStringLiteral("must identify an available English voice for this role");
const QString VoiceSelectionSession::consentWithoutBasicVoiceMessage =
    QStringLiteral("Consent applies only to a selected Basic voice.");
const QString VoiceSelectionSession::nothingSelectedMessage =
    QStringLiteral("A currently available voice must be selected first.");
const QString VoiceSelectionSession::consentMissingMessage = QStringLiteral("A Basic voice needs the user consent first.");
const QString VoiceSelectionSession::timeoutMessage = QStringLiteral("The system voice catalog did not respond.");

namespace {

// A lower rank sorts earlier. Basic leaves the switch and shares the final 2 with a value outside
// the enum.
int qualityRank(VoiceQuality quality) {
    switch (quality) {
    case VoiceQuality::premium:
        return 0;
    case VoiceQuality::enhanced:
        return 1;
    case VoiceQuality::basic:
        break;
    }
    return 2;
}

}  // namespace

// Quality decides first, then the name without regard to case, then the id. The id settles voices
// of equal name and quality, so their order does not depend on how the catalogue listed them.
bool voiceOrderLess(const SystemVoice& left, const SystemVoice& right) {
    if (qualityRank(left.quality()) != qualityRank(right.quality())) {
        return qualityRank(left.quality()) < qualityRank(right.quality());
    }
    const QString leftName = left.name().toLower();
    const QString rightName = right.name().toLower();
    if (leftName != rightName) {
        return leftName < rightName;
    }
    return left.id() < right.id();
}

void sortVoices(std::vector<SystemVoice>& voices) {
    std::stable_sort(voices.begin(), voices.end(), voiceOrderLess);
}

// Known locales get one digit, which fixes their order; others get "9" and their own name, so
// "en-CA" becomes "9en-CA" and follows all the known ones alphabetically. No two locales share a
// key, which groupVoicesForDisplay() needs to keep its groups apart.
QString voiceLocaleSortKey(const QString& locale) {
    static const std::pair<QLatin1String, QLatin1String> keys[] = {
        {QLatin1String("en-AU"), QLatin1String("0")}, {QLatin1String("en-IN"), QLatin1String("1")},
        {QLatin1String("en-IE"), QLatin1String("2")}, {QLatin1String("en-scotland"), QLatin1String("3")},
        {QLatin1String("en-ZA"), QLatin1String("4")}, {QLatin1String("en-GB"), QLatin1String("5")},
        {QLatin1String("en-US"), QLatin1String("6")},
    };
    for (const auto& [known, key] : keys) {
        if (locale == known) {
            return key;
        }
    }
    return QStringLiteral("9") + locale;
}

QString dialectLocale(EnglishDialect dialect) {
    return dialect == EnglishDialect::us ? QStringLiteral("en-US") : QStringLiteral("en-GB");
}

std::vector<SystemVoice> VoiceDisplayGroups::inDisplayOrder() const {
    std::vector<SystemVoice> ordered = primary;
    for (const auto& [locale, voices] : groups) {
        ordered.insert(ordered.end(), voices.begin(), voices.end());
    }
    return ordered;
}

// Splits voices into the dialect's own locale and one group for each other locale. For American
// English, en-US goes to primary, then come en-GB with key (0, "5"), en-AU with (1, "0") and en-CA
// with (1, "9en-CA"). The map keeps the groups in that order, so only the voices inside them need
// sorting.
VoiceDisplayGroups groupVoicesForDisplay(EnglishDialect dialect, const std::vector<SystemVoice>& voices,
                                         const std::vector<SystemVoice>& fallbackVoices) {
    const QString own = dialectLocale(dialect);
    const QString other = dialectLocale(dialect == EnglishDialect::us ? EnglishDialect::uk : EnglishDialect::us);
    VoiceDisplayGroups display;
    // Keyed so that the other dialect's locale comes first and the rest follow by their sort key.
    std::map<std::pair<int, QString>, std::pair<QString, std::vector<SystemVoice>>> groups;
    const auto collect = [&](const SystemVoice& voice, bool offered) {
        // A fallback voice stays out of primary even in the dialect's own locale; it then forms a
        // group under that locale's ordinary key, (1, "6") for en-US.
        if (offered && voice.locale() == own) {
            display.primary.push_back(voice);
            return;
        }
        const std::pair<int, QString> key{voice.locale() == other ? 0 : 1, voiceLocaleSortKey(voice.locale())};
        auto& group = groups[key];
        group.first = voice.locale();
        group.second.push_back(voice);
    };
    for (const auto& voice : voices) {
        collect(voice, true);
    }
    for (const auto& voice : fallbackVoices) {
        collect(voice, false);
    }
    sortVoices(display.primary);
    for (auto& [key, group] : groups) {
        sortVoices(group.second);
        display.groups.push_back(std::move(group));
    }
    return display;
}

// Cuts the candidates down to at most `maximum` voices that differ for the listener. Voices with
// the same display name, locale and quality count as one, although their ids differ.
std::vector<SystemVoice> offeredVoices(EnglishDialect dialect, const std::vector<SystemVoice>& candidates,
                                       const std::optional<QString>& keep, std::size_t maximum) {
    const auto soundKey = [](const SystemVoice& voice) {
        return voiceDisplayName(voice.name()).toLower() + QLatin1Char('|') + voice.locale() + QLatin1Char('|') +
               voiceQualityName(voice.quality());
    };
    std::vector<SystemVoice> offered;
    QSet<QString> sounds;
    // The voice to keep goes in first, so neither the limit nor a similar voice can push it out.
    // It uses up one place: with a maximum of 3, two others can follow.
    const auto kept = std::find_if(candidates.begin(), candidates.end(),
                                   [&keep](const SystemVoice& voice) { return keep && voice.id() == *keep; });
    if (kept != candidates.end()) {
        offered.push_back(*kept);
        sounds.insert(soundKey(*kept));
    }
    // Display order decides who gets a place, so the dialect's own voices are taken before those
    // of other locales.
    for (const SystemVoice& voice : groupVoicesForDisplay(dialect, candidates).inDisplayOrder()) {
        if (offered.size() >= maximum) {
            break;
        }
        if ((keep && voice.id() == *keep) || sounds.contains(soundKey(voice))) {
            continue;
        }
        sounds.insert(soundKey(voice));
        offered.push_back(voice);
    }
    // The kept voice was put in front and the rest came by locale; the finished offer is ordered
    // by quality, name and id across all locales.
    sortVoices(offered);
    return offered;
}

// Consent is stored as a voice id, so it counts for that one voice and lapses when another is
// selected.
bool VoiceSelectionState::basicConsentGiven() const {
    return selectedVoice && selectedVoice->quality() == VoiceQuality::basic &&
           basicConsentVoiceId == selectedVoice->id();
}

bool VoiceSelectionState::canConfirm() const {
    return selectedVoice && (selectedVoice->quality() != VoiceQuality::basic || basicConsentGiven());
}

// Returns a new vector on each call, so iterators to be compared must come from one stored result.
std::vector<SystemVoice> VoiceSelectionState::availableVoices() const {
    std::vector<SystemVoice> available = voices;
    available.insert(available.end(), fallbackVoices.begin(), fallbackVoices.end());
    return available;
}

std::shared_ptr<VoiceSelectionSession> VoiceSelectionSession::create(std::shared_ptr<VoiceCatalogService> catalogue,
                                                                     std::shared_ptr<ApplicationStateStore> store,
                                                                     EnglishDialect dialect, TutorVoiceGender gender) {
    return std::shared_ptr<VoiceSelectionSession>(
        new VoiceSelectionSession(std::move(catalogue), std::move(store), dialect, gender));
}

VoiceSelectionSession::VoiceSelectionSession(std::shared_ptr<VoiceCatalogService> catalogue,
                                             std::shared_ptr<ApplicationStateStore> store, EnglishDialect dialect,
                                             TutorVoiceGender gender)
    : catalogue_(std::move(catalogue)), store_(std::move(store)), dialect_(dialect), gender_(gender) {}

VoiceSelectionSession::~VoiceSelectionSession() {
    cancelDeadline();
    // The catalogue may have been disposed before the session, and is then no longer asked to
    // remove the listener.
    if (catalogueListener_ && !catalogue_->isDisposed()) {
        catalogue_->removeListener(*catalogueListener_);
    }
}

// Can run once in a session's life. The loading state is published first, so that whatever the
// catalogue already holds replaces it.
void VoiceSelectionSession::start() {
    if (disposed_) {
        throw StateError(disposedMessage);
    }
    if (started_) {
        throw StateError(alreadyStartedMessage);
    }
    started_ = true;
    publish(VoiceSelectionState{});
    catalogue_->start();
    const std::weak_ptr<VoiceSelectionSession> weak = weak_from_this();
    catalogueListener_ = catalogue_->addListener([weak]() {
        if (auto session = weak.lock()) {
            session->catalogueChanged();
        }
    });
    // A list or error that the catalogue held before the listener was added brings no
    // notification, so it is read here directly.
    catalogueChanged();
    // Raised before the reload begins: the list it brings is the starting point for newVoice(),
    // and none of its voices may count as newly installed.
    initialRefreshRunning_ = true;
    runInitialRefresh(shared_from_this()).ignore();
    // A held list or error has already ended the loading, and then no deadline is needed.
    if (state_.loading) {
        deadline_ = Scheduler::current().startTimer(firstSnapshotDeadline, [weak]() {
            if (auto session = weak.lock()) {
                session->deadlineReached();
            }
        });
    }
}

// Takes the session as an argument so that the coroutine owns it while waiting. The reload
// notifies the listener before it returns, so acceptSnapshot() still sees the flag raised.
Future<void> VoiceSelectionSession::runInitialRefresh(std::shared_ptr<VoiceSelectionSession> self) {
    co_await self->catalogue_->refresh();
    self->initialRefreshRunning_ = false;
    if (self->disposed_) {
        co_return;
    }
    if (self->catalogue_->voices() && !self->catalogue_->error()) {
        self->rememberIds(*self->catalogue_->voices());
    } else {
        // Without a good list there is nothing to compare with. Forgetting the ids makes the next
        // snapshot the starting point, so that voices installed long ago are not taken for new
        // ones.
        self->knownVoiceIds_.reset();
    }
}

void VoiceSelectionSession::requireStarted() const {
    if (disposed_) {
        throw StateError(disposedMessage);
    }
    if (!started_) {
        throw StateError(notStartedMessage);
    }
}

void VoiceSelectionSession::publish(VoiceSelectionState state) {
    // Stored before it is sent, so that a listener reading the session's state finds the same one.
    state_ = std::move(state);
    if (!states_.isClosed()) {
        states_.add(state_);
    }
}

void VoiceSelectionSession::catalogueChanged() {
    if (disposed_) {
        return;
    }
    // When the catalogue holds neither an error nor a list, nothing is published and the session
    // goes on loading.
    if (catalogue_->error()) {
        acceptError(catalogue_->error());
    } else if (catalogue_->voices()) {
        acceptSnapshot(*catalogue_->voices());
    }
}

// Consent passes into the next state only together with its voice. After consenting to one Basic
// voice and selecting another, returning to the first needs consent again.
std::optional<QString> VoiceSelectionSession::carriedConsent(const VoiceSelectionState& state,
                                                             const std::optional<SystemVoice>& pick) {
    if (pick && state.basicConsentVoiceId == pick->id()) {
        return state.basicConsentVoiceId;
    }
    return std::nullopt;
}

// Builds the next state from a full list. The pick is the first of these that applies: a voice
// that has just appeared, the voice selected now, or, with nothing selected, the saved one.
void VoiceSelectionSession::acceptSnapshot(const std::vector<SystemVoice>& installed) {
    if (disposed_) {
        return;
    }
    cancelDeadline();
    std::vector<SystemVoice> offered;
    for (const auto& voice : installed) {
        if (voice.gender() == gender_ && voice.locale().startsWith(QLatin1String("en-"))) {
            offered.push_back(voice);
        }
    }
    sortVoices(offered);
    // newVoice() gets both lists: it searches the voices fit for this role but remembers the ids
    // of all installed ones.
    std::optional<SystemVoice> pick = newVoice(installed, offered);
    if (!pick) {
        std::optional<QString> wanted;
        // A current selection rules out the saved voice. If the selected voice has left the list,
        // nothing is picked, rather than going back to the saved one.
        if (state_.selectedVoice) {
            wanted = state_.selectedVoice->id();
        } else if (const auto& data = store_->data(); data && data->userConfiguration()) {
            wanted = data->userConfiguration()->voiceId(dialect_, gender_);
        }
        if (wanted) {
            // Searches all suitable voices, not the shortened offer, and takes the entry from the
            // new list, so changed details of the voice come along.
            const auto found = std::find_if(offered.begin(), offered.end(),
                                            [&wanted](const SystemVoice& voice) { return voice.id() == *wanted; });
            if (found != offered.end()) {
                pick = *found;
            }
        }
    }
    VoiceSelectionState next;
    next.loading = false;
    // Passing the pick as the voice to keep makes sure that the selected voice is in the list
    // shown.
    next.voices = offeredVoices(dialect_, offered, pick ? std::optional(pick->id()) : std::nullopt,
                                maximumOfferedVoices);
    // Must come before the next line, which moves the pick away.
    next.basicConsentVoiceId = carriedConsent(state_, pick);
    next.selectedVoice = std::move(pick);
    publish(std::move(next));
}

// Finds a voice that appeared since the earlier snapshots. With A and B known, a list of A, B and
// C gives C; the same list again gives none, since C is known by then.
std::optional<SystemVoice> VoiceSelectionSession::newVoice(const std::vector<SystemVoice>& installed,
                                                           const std::vector<SystemVoice>& offered) {
    if (!knownVoiceIds_ || initialRefreshRunning_) {
        rememberIds(installed);
        return std::nullopt;
    }
    std::optional<SystemVoice> found;
    // When several voices are new at once, the first in display order wins. The others are
    // remembered below and are not picked as new later.
    for (const auto& voice : groupVoicesForDisplay(dialect_, offered).inDisplayOrder()) {
        if (!knownVoiceIds_->contains(voice.id())) {
            found = voice;
            break;
        }
    }
    rememberIds(installed);
    return found;
}

// Ids are added and not taken out, so a voice that disappears and comes back is not treated as
// new.
void VoiceSelectionSession::rememberIds(const std::vector<SystemVoice>& installed) {
    if (!knownVoiceIds_) {
        knownVoiceIds_.emplace();
    }
    for (const auto& voice : installed) {
        knownVoiceIds_->insert(voice.id());
    }
}

// The offer becomes empty, but the selection and its consent stay, so that the next good list can
// find the same voice again by its id.
void VoiceSelectionSession::acceptError(std::exception_ptr error) {
    if (disposed_) {
        return;
    }
    cancelDeadline();
    VoiceSelectionState next;
    next.loading = false;
    next.selectedVoice = state_.selectedVoice;
    next.basicConsentVoiceId = carriedConsent(state_, state_.selectedVoice);
    next.error = std::move(error);
    publish(std::move(next));
}

// Ends the loading with a timeout error. The catalogue listener stays in place, so a list that
// arrives later still replaces this state.
void VoiceSelectionSession::deadlineReached() {
    deadline_.reset();
    if (disposed_ || !state_.loading) {
        return;
    }
    VoiceSelectionState next;
    next.loading = false;
    next.error = std::make_exception_ptr(TimeoutError(timeoutMessage));
    publish(std::move(next));
}

void VoiceSelectionSession::cancelDeadline() {
    if (deadline_) {
        deadline_->cancel();
        deadline_.reset();
    }
}

void VoiceSelectionSession::select(const QString& voiceId) {
    requireStarted();
    // Only voices in the current offer can be selected; one that is installed but was left out by
    // the limit is refused. The copy is kept in a variable because the search needs both ends of
    // the same vector.
    const auto available = state_.availableVoices();
    const auto found = std::find_if(available.begin(), available.end(),
                                    [&voiceId](const SystemVoice& voice) { return voice.id() == voiceId; });
    if (found == available.end()) {
        throw ArgumentError(QStringLiteral("voiceId"), unknownVoiceMessage, voiceId);
    }
    VoiceSelectionState next;
    next.loading = false;
    next.voices = state_.voices;
    next.selectedVoice = *found;
    next.basicConsentVoiceId = carriedConsent(state_, next.selectedVoice);
    publish(std::move(next));
}

void VoiceSelectionSession::setBasicConsent(bool given) {
    requireStarted();
    if (!state_.selectedVoice || state_.selectedVoice->quality() != VoiceQuality::basic) {
        throw StateError(consentWithoutBasicVoiceMessage);
    }
    VoiceSelectionState next;
    next.loading = false;
    next.voices = state_.voices;
    next.selectedVoice = state_.selectedVoice;
    // Without consent the id stays empty in the new state, which also withdraws a consent given
    // earlier.
    if (given) {
        next.basicConsentVoiceId = state_.selectedVoice->id();
    }
    publish(std::move(next));
}

Future<void> VoiceSelectionSession::confirm() {
    auto self = shared_from_this();
    requireStarted();
    if (!state_.selectedVoice) {
        throw StateError(nothingSelectedMessage);
    }
    if (!state_.canConfirm()) {
        throw StateError(consentMissingMessage);
    }
    // Copied before waiting, because a catalogue change during the save can replace state_ and
    // with it the selected voice.
    const QString voiceId = state_.selectedVoice->id();
    co_await store_->saveVoice(dialect_, gender_, voiceId);
}

Future<void> VoiceSelectionSession::refresh() {
    auto self = shared_from_this();
    requireStarted();
    // Brings no result of its own: the new list or error reaches the state through the catalogue
    // listener.
    co_await catalogue_->refresh();
}

Future<void> VoiceSelectionSession::openDownloadSettings() {
    auto self = shared_from_this();
    try {
        co_await catalogue_->openDownloadSettings();
    } catch (...) {
        // A failure to open the settings is recorded and goes no further, so the caller sees a
        // normal completion and the selection state is unchanged.
        ProductErrorReporter::recordHandled(std::current_exception());
    }
}

Future<void> VoiceSelectionSession::dispose() {
    auto self = shared_from_this();
    if (disposed_) {
        co_return;
    }
    // Set before the wait below, so a second call returns at once and a catalogue change arriving
    // meanwhile publishes nothing.
    disposed_ = true;
    cancelDeadline();
    if (catalogueListener_) {
        if (!catalogue_->isDisposed()) {
            catalogue_->removeListener(*catalogueListener_);
        }
        catalogueListener_.reset();
    }
    // Only a started session has added itself to the catalogue's watchers. Stopping without that
    // would take away another user's count and could end its watch.
    if (started_) {
        co_await catalogue_->stop();
    }
    states_.close();
}

}  // namespace quorbel
