#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/models/conversation_turn.h"
#include "product/models/tutor.h"
#include "product/models/tutor_voice_gender.h"
#include "product/services/conversation/conversation_state.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/state/application_state_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// The screen the application shows. The value's name is also the screen id that the error
// reporter and quality events carry.
enum class ApplicationDestination {
    loading,
    loadFailure,
    welcome,
    tutorSelection,
    dialectSelection,
    variantGate,
    configureDialect,
    changeVoice,
    collectUserProfile,
    conversation,
    conversationAdvertisement,
};

QString applicationDestinationName(ApplicationDestination destination);

// Where tutor and dialect selection lead once both are chosen.
enum class TutorSelectionDestination { configureDialect, collectUserProfile, conversation };

struct TutorSelectionNextStep {
    TutorSelectionDestination destination;
    bool operator==(const TutorSelectionNextStep&) const = default;
};

// Where a learner goes once a tutor and a dialect are chosen: with the dialect configured, the
// profile collection when there is no profile yet, else the conversation; otherwise the dialect's
// configuration.
TutorSelectionNextStep nextStepAfterTutorAndDialectSelection(const ApplicationState& state, EnglishDialect dialect);

// Decides which screen shows: the navigation state that lives only in memory (the chosen tutor and
// dialect, a pending dialect change, a voice change, the advertisement pause, one-shot hand-overs
// to the next conversation screen) combined with the state store and the dialects' readiness by a
// first-match table. Screens change it only through its actions. Every action a learner starts
// records its last-public-action id before anything else, so the error journal names it also when
// the action then fails. Notifies after every action that changed something and whenever the store
// or the voice catalogue notifies. Used on the loop only.
class ApplicationScreenHostNavigator : public ChangeNotifier,
                                       public std::enable_shared_from_this<ApplicationScreenHostNavigator> {
public:
    static std::shared_ptr<ApplicationScreenHostNavigator> withLanguageVariantService(
        std::shared_ptr<ApplicationStateStore> store, std::shared_ptr<VoiceCatalogService> installedVoices,
        std::shared_ptr<LanguageVariantService> languageVariants);
    ~ApplicationScreenHostNavigator() override;

    // Computed on every read from the fields and the store.
    ApplicationDestination destination() const;

    // --- Actions --------------------------------------------------------------------------------
    void beginTutorSelection();
    void returnToWelcome();
    void selectTutor(const Tutor& tutor);
    void returnToTutorSelection();
    // The chosen tutor's conversation opened but its entry could not be saved: back to the tutor
    // selection, which says so until a tutor is chosen again or the selection is left.
    void returnToTutorSelectionUnsaved();
    Future<void> selectDialect(EnglishDialect dialect);
    void returnToDialectSelection();
    Future<void> requestVariantChange(EnglishDialect dialect);
    Future<void> requestCatalogVariantChange(EnglishDialect dialect);
    void stayWithCurrentVariant();
    void configureVariantChange();
    Future<void> completeDialectConfiguration();
    // The saved voices of the selected dialect cannot be used because their engine is broken (see
    // voicesUnusable): the learner practises by typing meanwhile, and the conversation opens without
    // them for the rest of the run, as long as they stay unusable.
    void practiseWithoutVoices();
    void requestProfileVoiceChange();
    void completeProfileVoiceChange();
    Future<void> startTraining(QString sourceTurnId);
    void finishTraining();
    void showAdvertisementAfterCompletedTurn(const TutorReply& reply);
    void closeAdvertisement();

    // --- One-shot reads for the conversation screen (each resets what it returns) ---------------
    std::optional<TutorReply> takeReplyToSpeakAfterAdvertisement();
    bool takeFreshConversationGreetingSuppression();
    // True once after a fresh entry into the selected tutor's main conversation.
    bool takeFreshConversationEntry();

    // --- Dialect gate ---------------------------------------------------------------------------
    bool variantTargetSpeechConfirmed() const;
    bool variantTargetHasVoice(TutorVoiceGender gender) const;

    // The dialect is configured, but a saved voice of it, of either gender, cannot be used: it was
    // found damaged, or its engine lists no voice at all (damaged data, a removed package). The
    // voice is broken, not missing by choice. A learner whose tutor speaks with the other voice is
    // not held up by it (readyForPractice); one whose tutor's voice is broken, or who meets a broken
    // voice in the set-up, may practise by typing.
    bool voicesUnusable(EnglishDialect dialect) const;

    // The store has state data and no load error; the actions ask the same.
    bool isAdvertisementCloseReady() const;

    // --- Return screens around a restart forced by a permission change ---------------------------
    QString returnScreenIdForPermissionRecovery() const;
    void restoreReturnScreenId(const QString& screenId);

    // Removes the listeners on the store and the catalogue once, then disposes the notifier.
    void dispose() override;

    // The navigation fields, for the screens and for tests.
    const std::optional<Tutor>& selectedTutor() const { return selectedTutor_; }
    const std::optional<ConversationContext>& conversationContext() const { return conversationContext_; }
    std::optional<EnglishDialect> selectedDialect() const { return selectedDialect_; }
    bool tutorSelectionOpen() const { return tutorSelectionOpen_; }
    bool tutorChoiceUnsaved() const { return tutorChoiceUnsaved_; }
    bool configuringDialect() const { return configuringDialect_; }
    bool showingAdvertisement() const { return showingAdvertisement_; }
    std::optional<EnglishDialect> variantTarget() const { return variantTarget_; }
    bool greetingSuppressed() const { return greetingSuppressed_; }
    const std::optional<QString>& freshEntryTutorId() const { return freshEntryTutorId_; }
    std::optional<TutorVoiceGender> voiceChangeGender() const { return voiceChangeGender_; }
    bool typedPracticeChosen() const { return practiseWithoutVoices_; }

    const std::shared_ptr<ApplicationStateStore>& store() const { return store_; }
    const std::shared_ptr<LanguageVariantService>& languageVariants() const { return languageVariants_; }

    static const QString unusableDataMessage;

private:
    struct ConstructionToken {};

public:
    ApplicationScreenHostNavigator(ConstructionToken, std::shared_ptr<ApplicationStateStore> store,
                                   std::shared_ptr<VoiceCatalogService> installedVoices,
                                   std::shared_ptr<LanguageVariantService> languageVariants);

private:
    void requireUsableData() const;
    void changed();
    std::optional<UserConfiguration> configuration() const;
    bool dialectReady(EnglishDialect dialect) const;
    // Ready; or the selected tutor's own voice installed, the other saved voice broken (see
    // voicesUnusable) rather than gone by choice; or its voices broken and typed practice chosen
    // meanwhile.
    bool readyForPractice(EnglishDialect dialect) const;
    bool tutorVoiceReady(EnglishDialect dialect) const;
    Future<void> commitVariantChange(EnglishDialect dialect);
    void openTutorSelection(bool choiceUnsaved);
    bool hasCompletedTurnInCurrentContext() const;

    std::shared_ptr<ApplicationStateStore> store_;
    std::shared_ptr<VoiceCatalogService> installedVoices_;
    std::shared_ptr<LanguageVariantService> languageVariants_;
    ChangeNotifier::ListenerId storeListener_{};
    ChangeNotifier::ListenerId voicesListener_{};

    std::optional<Tutor> selectedTutor_;
    std::optional<ConversationContext> conversationContext_;
    std::optional<EnglishDialect> selectedDialect_;
    bool tutorSelectionOpen_ = false;
    bool tutorChoiceUnsaved_ = false;
    bool configuringDialect_ = false;
    bool showingAdvertisement_ = false;
    std::optional<TutorReply> replyToSpeakAfterAdvertisement_;
    std::optional<EnglishDialect> variantTarget_;
    bool greetingSuppressed_ = false;
    std::optional<QString> freshEntryTutorId_;
    std::optional<TutorVoiceGender> voiceChangeGender_;
    bool practiseWithoutVoices_ = false;
    bool listenersRemoved_ = false;
};

}  // namespace quorbel
