#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/state/application_state_store.h"

#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorbel {

// The order of voices everywhere they are listed: better quality first (premium, enhanced,
// basic), then the names compared in lower case by character code, then the ids.
bool voiceOrderLess(const SystemVoice& left, const SystemVoice& right);
void sortVoices(std::vector<SystemVoice>& voices);

// The key that orders the locale groups after the dialect's own: "en-AU" "0", "en-IN" "1",
// "en-IE" "2", "en-scotland" "3", "en-ZA" "4", "en-GB" "5", "en-US" "6", any other "9" + locale.
QString voiceLocaleSortKey(const QString& locale);

// "en-US" for US English, "en-GB" for British English.
QString dialectLocale(EnglishDialect dialect);

// Voices grouped for display: the dialect's own locale first, then a group per other locale.
struct VoiceDisplayGroups {
    std::vector<SystemVoice> primary;
    std::vector<std::pair<QString, std::vector<SystemVoice>>> groups;

    // `primary`, then every group's voices in group order.
    std::vector<SystemVoice> inDisplayOrder() const;
};

// `primary`: the voices (not the fallback voices) of the dialect's locale, in voice order. Groups:
// every other voice, fallback voices of the dialect's own locale included, by locale, each in voice
// order; the other dialect's locale first, the rest by voiceLocaleSortKey.
VoiceDisplayGroups groupVoicesForDisplay(EnglishDialect dialect, const std::vector<SystemVoice>& voices,
                                         const std::vector<SystemVoice>& fallbackVoices = {});

// The voices one step offers out of the role's installed English voices: each sound once (voices
// of the same display name, locale and quality look and sound alike, so only the first in display
// order stays), at most `maximum` of them, the first in display order for the dialect (its own
// voices first, the best of them first), and the voice `keep` always among them when it is a
// candidate. In voice order.
std::vector<SystemVoice> offeredVoices(EnglishDialect dialect, const std::vector<SystemVoice>& candidates,
                                       const std::optional<QString>& keep, std::size_t maximum);

// One step of a voice choice.
struct VoiceSelectionState {
    // Waiting for the first catalogue answer.
    bool loading = true;
    // The offered voices: the English voices of the role's gender (see offeredVoices), in voice order.
    std::vector<SystemVoice> voices;
    // Further offered voices; none in this version.
    std::vector<SystemVoice> fallbackVoices;
    std::optional<SystemVoice> selectedVoice;
    // The voice the learner accepted in Basic quality.
    std::optional<QString> basicConsentVoiceId;
    // The catalogue's failure, or the time-out of its first answer.
    std::exception_ptr error;

    bool basicConsentGiven() const;
    bool canConfirm() const;
    std::vector<SystemVoice> availableVoices() const;
};

// The choice of one tutor voice (a dialect and a gender) among the installed voices: offers the
// English voices of that gender, keeps the learner's pick, asks for consent before a Basic voice is
// saved, and saves the confirmed voice. A voice installed while the choice is open (after the first
// refresh) is picked by itself. Without a catalogue answer within 5 s the state shows a time-out.
//
// Owned by the screen that started it; every state goes out on `states()`. Misuse (before start,
// after dispose) is refused with a StateError.
class VoiceSelectionSession : public std::enable_shared_from_this<VoiceSelectionSession> {
public:
    static constexpr Milliseconds firstSnapshotDeadline{5000};
    // A learner compares voices by ear: a longer list only repeats what they have heard.
    static constexpr std::size_t maximumOfferedVoices = 12;
    static const QString disposedMessage;
    static const QString alreadyStartedMessage;
    static const QString notStartedMessage;
    static const QString unknownVoiceMessage;
    static const QString consentWithoutBasicVoiceMessage;
    static const QString nothingSelectedMessage;
    static const QString consentMissingMessage;
    static const QString timeoutMessage;

    static std::shared_ptr<VoiceSelectionSession> create(std::shared_ptr<VoiceCatalogService> catalogue,
                                                         std::shared_ptr<ApplicationStateStore> store,
                                                         EnglishDialect dialect, TutorVoiceGender gender);
    ~VoiceSelectionSession();

    void start();
    BroadcastStream<VoiceSelectionState>& states() { return states_; }
    const VoiceSelectionState& state() const { return state_; }
    void select(const QString& voiceId);
    void setBasicConsent(bool given);
    Future<void> confirm();
    Future<void> refresh();
    // A failure is recorded as a handled product error, not passed on.
    Future<void> openDownloadSettings();
    Future<void> dispose();

    EnglishDialect dialect() const { return dialect_; }
    TutorVoiceGender gender() const { return gender_; }

private:
    VoiceSelectionSession(std::shared_ptr<VoiceCatalogService> catalogue, std::shared_ptr<ApplicationStateStore> store,
                          EnglishDialect dialect, TutorVoiceGender gender);

    void requireStarted() const;
    void publish(VoiceSelectionState state);
    void catalogueChanged();
    void acceptSnapshot(const std::vector<SystemVoice>& installed);
    void acceptError(std::exception_ptr error);
    void deadlineReached();
    std::optional<SystemVoice> newVoice(const std::vector<SystemVoice>& installed,
                                        const std::vector<SystemVoice>& offered);
    void rememberIds(const std::vector<SystemVoice>& installed);
    void cancelDeadline();
    static Future<void> runInitialRefresh(std::shared_ptr<VoiceSelectionSession> self);
    static std::optional<QString> carriedConsent(const VoiceSelectionState& state,
                                                 const std::optional<SystemVoice>& pick);

    std::shared_ptr<VoiceCatalogService> catalogue_;
    std::shared_ptr<ApplicationStateStore> store_;
    EnglishDialect dialect_;
    TutorVoiceGender gender_;
    BroadcastStream<VoiceSelectionState> states_;
    VoiceSelectionState state_;
    std::optional<TimerHandle> deadline_;
    std::optional<ChangeNotifier::ListenerId> catalogueListener_;
    std::optional<QSet<QString>> knownVoiceIds_;
    bool started_ = false;
    bool disposed_ = false;
    bool initialRefreshRunning_ = false;
};

// Makes the voice choices; one for the whole run.
class VoiceSelectionService {
public:
    VoiceSelectionService(std::shared_ptr<VoiceCatalogService> catalogue, std::shared_ptr<ApplicationStateStore> store)
        : catalogue_(std::move(catalogue)), store_(std::move(store)) {}

    // A new session, not started yet.
    std::shared_ptr<VoiceSelectionSession> startSession(EnglishDialect dialect, TutorVoiceGender gender) const {
        return VoiceSelectionSession::create(catalogue_, store_, dialect, gender);
    }

private:
    std::shared_ptr<VoiceCatalogService> catalogue_;
    std::shared_ptr<ApplicationStateStore> store_;
};

}  // namespace quorbel
