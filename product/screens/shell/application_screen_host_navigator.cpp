/*
 * Works out which screen the application shows and carries out the learner's moves between
 * screens. destination() derives the screen at each call from the store's load state and the
 * selection fields, so an action sets fields and calls changed(), and listeners then ask again.
 * Changes in the store or the installed voices are passed on as the navigator's own. Actions with
 * preconditions throw StateError when these fail, and those that wait on a service adopt the new
 * dialect or training after it succeeds. The take methods give a one-shot value out once, and the
 * return screen ids carry the place over a restart.
 */
#include "product/screens/shell/application_screen_host_navigator.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
#include "product/models/tutor_catalog.h"
#include "product/reporting/product_error_reporter.h"
#include "product/services/voices/voice_engines.h"

#include <utility>

namespace quorbel {
namespace {

// Ids under which a place is saved and read back after a restart. Both directions use these
// constants; an id that matches neither is ignored by restoreReturnScreenId().
const QString conversationScreenPrefix = QStringLiteral("conversation/");
const QString microphoneScreenId = QStringLiteral("onboarding/microphone");

void recordAction(const QString& actionId) {
    ProductErrorReporter::setLastPublicAction(actionId);
}

}  // namespace

const QString ApplicationScreenHostNavigator::unusableDataMessage =
    QStringLiteral("Application data must load successfully before navigation.");

QString applicationDestinationName(ApplicationDestination destination) {
    switch (destination) {
    case ApplicationDestination::loading: return QStringLiteral("loading");
    case ApplicationDestination::loadFailure: return QStringLiteral("loadFailure");
    case ApplicationDestination::welcome: return QStringLiteral("welcome");
    case ApplicationDestination::tutorSelection: return QStringLiteral("tutorSelection");
    case ApplicationDestination::dialectSelection: return QStringLiteral("dialectSelection");
    case ApplicationDestination::variantGate: return QStringLiteral("variantGate");
    case ApplicationDestination::configureDialect: return QStringLiteral("configureDialect");
    case ApplicationDestination::changeVoice: return QStringLiteral("changeVoice");
    case ApplicationDestination::collectUserProfile: return QStringLiteral("collectUserProfile");
    case ApplicationDestination::conversation: return QStringLiteral("conversation");
    case ApplicationDestination::conversationAdvertisement: return QStringLiteral("conversationAdvertisement");
    }
    return {};
}

// A configuration without this dialect set up counts like none at all. Example: with us configured
// and no profile, choosing us gives collectUserProfile and choosing uk gives configureDialect.
TutorSelectionNextStep nextStepAfterTutorAndDialectSelection(const ApplicationState& state, EnglishDialect dialect) {
    const auto& configuration = state.userConfiguration();
    if (configuration && configuration->isDialectConfigured(dialect)) {
        return {configuration->userProfile() ? TutorSelectionDestination::conversation
                                             : TutorSelectionDestination::collectUserProfile};
    }
    return {TutorSelectionDestination::configureDialect};
}

// --- Construction ------------------------------------------------------------------------------

ApplicationScreenHostNavigator::ApplicationScreenHostNavigator(ConstructionToken,
                                                               std::shared_ptr<ApplicationStateStore> store,
                                                               std::shared_ptr<VoiceCatalogService> installedVoices,
                                                               std::shared_ptr<LanguageVariantService> languageVariants)
    : store_(std::move(store)), installedVoices_(std::move(installedVoices)),
      languageVariants_(std::move(languageVariants)) {}

std::shared_ptr<ApplicationScreenHostNavigator> ApplicationScreenHostNavigator::withLanguageVariantService(
    std::shared_ptr<ApplicationStateStore> store, std::shared_ptr<VoiceCatalogService> installedVoices,
    std::shared_ptr<LanguageVariantService> languageVariants) {
    auto navigator = std::make_shared<ApplicationScreenHostNavigator>(
        ConstructionToken{}, std::move(store), std::move(installedVoices), std::move(languageVariants));
    // The listeners need a weak pointer to the finished object, which a constructor cannot supply
    // yet, hence this factory. Held weakly, the navigator is not kept alive by the store or the
    // voice service.
    std::weak_ptr<ApplicationScreenHostNavigator> weak = navigator;
    auto forward = [weak]() {
        if (auto self = weak.lock(); self && !self->isDisposed()) {
            self->notifyListeners();
        }
    };
    navigator->storeListener_ = navigator->store_->addListener(forward);
    navigator->voicesListener_ = navigator->installedVoices_->addListener(forward);
    return navigator;
}

ApplicationScreenHostNavigator::~ApplicationScreenHostNavigator() {
    if (!listenersRemoved_) {
        store_->removeListener(storeListener_);
        installedVoices_->removeListener(voicesListener_);
    }
}

// May be called more than once: the flag makes a second call return and tells the destructor that
// the listeners are already off.
void ApplicationScreenHostNavigator::dispose() {
    if (listenersRemoved_) {
        return;
    }
    listenersRemoved_ = true;
    store_->removeListener(storeListener_);
    installedVoices_->removeListener(voicesListener_);
    ChangeNotifier::dispose();
}

// An action that resumes from a wait can get here after dispose(), since it holds its own shared
// pointer; then it stays silent.
void ApplicationScreenHostNavigator::changed() {
    if (!isDisposed()) {
        notifyListeners();
    }
}

// --- The destination -----------------------------------------------------------------------------

std::optional<UserConfiguration> ApplicationScreenHostNavigator::configuration() const {
    const auto& data = store_->data();
    if (!data) {
        return std::nullopt;
    }
    return data->userConfiguration();
}

bool ApplicationScreenHostNavigator::dialectReady(EnglishDialect dialect) const {
    return languageVariants_->isReady(dialect);
}

// There are three ways in: the dialect is fully ready, this tutor's voice is saved while the other
// one is broken, or the learner agreed to type. The last counts only while a voice of this dialect
// is unusable, so it has no effect once the voices work again.
bool ApplicationScreenHostNavigator::readyForPractice(EnglishDialect dialect) const {
    return dialectReady(dialect) || tutorVoiceReady(dialect) || (practiseWithoutVoices_ && voicesUnusable(dialect));
}

// Example: for a tutor with a female voice, the female voice saved and the male one on an engine
// that cannot be used gives true, so practice can go on. With the male voice merely missing it
// gives false and the set-up opens. Before the voices are listed or the dialect is configured the
// answer is false.
bool ApplicationScreenHostNavigator::tutorVoiceReady(EnglishDialect dialect) const {
    const std::optional<UserConfiguration> config = configuration();
    const auto& installed = installedVoices_->voices();
    if (!selectedTutor_ || !config || !installed || !config->isDialectConfigured(dialect)) {
        return false;
    }
    const TutorVoiceGender own = selectedTutor_->voiceGender();
    const TutorVoiceGender other = own == TutorVoiceGender::female ? TutorVoiceGender::male : TutorVoiceGender::female;
    if (!languageVariants_->hasSavedVoice(dialect, own)) {
        return false;
    }
    // The other voice waits for a tutor who speaks with it, but only while it is broken: one that is
    // merely gone is chosen anew in the set-up.
    return languageVariants_->hasSavedVoice(dialect, other) ||
           unusableVoiceEngine(config->voiceId(dialect, other), *installed, installedVoices_->damagedVoices());
}

// The first test that applies wins, so their order is the rule. A pending variant change or voice
// change beats a missing tutor, which lets the variant be changed before a tutor is chosen. The
// advertisement comes before the readiness check, so it stays up even if voices drop out
// meanwhile.
ApplicationDestination ApplicationScreenHostNavigator::destination() const {
    if (store_->isLoading()) {
        return ApplicationDestination::loading;
    }
    if (store_->loadError()) {
        return ApplicationDestination::loadFailure;
    }
    if (!store_->data()) {
        return ApplicationDestination::loading;
    }
    if (!tutorSelectionOpen_) {
        return ApplicationDestination::welcome;
    }
    if (variantTarget_ && !configuringDialect_) {
        return ApplicationDestination::variantGate;
    }
    if (configuringDialect_) {
        return ApplicationDestination::configureDialect;
    }
    if (voiceChangeGender_) {
        return ApplicationDestination::changeVoice;
    }
    if (!selectedTutor_) {
        return ApplicationDestination::tutorSelection;
    }
    if (!selectedDialect_) {
        return ApplicationDestination::dialectSelection;
    }
    if (showingAdvertisement_) {
        return ApplicationDestination::conversationAdvertisement;
    }
    if (!readyForPractice(*selectedDialect_)) {
        return ApplicationDestination::configureDialect;
    }
    switch (nextStepAfterTutorAndDialectSelection(*store_->data(), *selectedDialect_).destination) {
    case TutorSelectionDestination::configureDialect: return ApplicationDestination::configureDialect;
    case TutorSelectionDestination::collectUserProfile: return ApplicationDestination::collectUserProfile;
    case TutorSelectionDestination::conversation: break;
    }
    return ApplicationDestination::conversation;
}

bool ApplicationScreenHostNavigator::isAdvertisementCloseReady() const {
    return store_->data() != nullptr && !store_->loadError();
}

void ApplicationScreenHostNavigator::requireUsableData() const {
    if (!isAdvertisementCloseReady()) {
        throw StateError(unusableDataMessage);
    }
}

// --- Actions -------------------------------------------------------------------------------------

void ApplicationScreenHostNavigator::beginTutorSelection() {
    recordAction(QStringLiteral("welcome-start"));
    requireUsableData();
    tutorSelectionOpen_ = true;
    tutorChoiceUnsaved_ = false;
    showingAdvertisement_ = false;
    replyToSpeakAfterAdvertisement_.reset();
    changed();
}

void ApplicationScreenHostNavigator::returnToWelcome() {
    recordAction(QStringLiteral("back-to-welcome"));
    requireUsableData();
    tutorSelectionOpen_ = false;
    tutorChoiceUnsaved_ = false;
    selectedTutor_.reset();
    freshEntryTutorId_.reset();
    selectedDialect_.reset();
    showingAdvertisement_ = false;
    replyToSpeakAfterAdvertisement_.reset();
    changed();
}

void ApplicationScreenHostNavigator::selectTutor(const Tutor& tutor) {
    recordAction(QStringLiteral("tutor-selection-") + tutor.id());
    requireUsableData();
    if (!tutorSelectionOpen_) {
        throw StateError(QStringLiteral("Tutor selection must be opened before choosing a tutor."));
    }
    const std::optional<UserConfiguration> config = configuration();
    tutorChoiceUnsaved_ = false;
    selectedTutor_ = tutor;
    conversationContext_ = ConversationContext::main(tutor.id());
    freshEntryTutorId_ = tutor.id();
    showingAdvertisement_ = false;
    // A known configuration spares the learner the dialect screen: its current dialect is taken
    // over, and the set-up opens if practice is not possible yet. Without one, the dialect stays
    // empty and has to be chosen.
    if (config) {
        selectedDialect_ = config->currentEnglishDialect();
        // readyForPractice() reads selectedTutor_ for the voice check, so the tutor has to be set
        // above first.
        configuringDialect_ = !readyForPractice(config->currentEnglishDialect());
    } else {
        selectedDialect_.reset();
        configuringDialect_ = false;
    }
    changed();
}

void ApplicationScreenHostNavigator::returnToTutorSelection() { openTutorSelection(false); }

void ApplicationScreenHostNavigator::returnToTutorSelectionUnsaved() { openTutorSelection(true); }

void ApplicationScreenHostNavigator::openTutorSelection(bool choiceUnsaved) {
    requireUsableData();
    tutorSelectionOpen_ = true;
    tutorChoiceUnsaved_ = choiceUnsaved;
    selectedTutor_.reset();
    conversationContext_.reset();
    selectedDialect_.reset();
    freshEntryTutorId_.reset();
    configuringDialect_ = false;
    showingAdvertisement_ = false;
    greetingSuppressed_ = false;
    changed();
}

Future<void> ApplicationScreenHostNavigator::selectDialect(EnglishDialect dialect) {
    // Each coroutine here holds the navigator itself, because the last outside reference may go
    // while it waits.
    auto self = shared_from_this();
    recordAction(QStringLiteral("choose-variant-") + englishDialectName(dialect));
    requireUsableData();
    if (!selectedTutor_) {
        throw StateError(QStringLiteral("A tutor must be selected before choosing a dialect."));
    }
    LanguageVariantSelection selection;
    // The new dialect is adopted after the service has accepted it. If the call throws, an earlier
    // selection stays as it was, the set-up is closed, listeners are told and the caller gets the
    // error.
    try {
        selection = co_await languageVariants_->selectDialect(dialect);
    } catch (...) {
        configuringDialect_ = false;
        changed();
        throw;
    }
    selectedDialect_ = dialect;
    configuringDialect_ = selection.needsSetup;
    changed();
}

// With a tutor and no pending target, clearing the dialect leads to the dialect selection. In a
// variant change without a tutor the target stays, so closing the set-up leads back to the gate.
void ApplicationScreenHostNavigator::returnToDialectSelection() {
    requireUsableData();
    if (!selectedTutor_ && !variantTarget_) {
        throw StateError(QStringLiteral("A tutor is required to return to dialect selection."));
    }
    if (selectedTutor_) {
        selectedDialect_.reset();
    }
    configuringDialect_ = false;
    changed();
}

// The shared end of the variant changes. The fields change only after the service has committed,
// so a throw leaves the old variant and a pending target in place. Clearing the target, the set-up
// and the voice change together keeps destination() from reopening a step that is done.
Future<void> ApplicationScreenHostNavigator::commitVariantChange(EnglishDialect dialect) {
    auto self = shared_from_this();
    std::optional<QString> tutorId;
    if (selectedTutor_) {
        tutorId = selectedTutor_->id();
    }
    co_await languageVariants_->commitReadyDialect(dialect, tutorId);
    selectedDialect_ = dialect;
    variantTarget_.reset();
    configuringDialect_ = false;
    voiceChangeGender_.reset();
    changed();
}

Future<void> ApplicationScreenHostNavigator::requestVariantChange(EnglishDialect dialect) {
    auto self = shared_from_this();
    recordAction(QStringLiteral("variant-pill-") + englishDialectName(dialect));
    requireUsableData();
    if (!selectedTutor_) {
        throw StateError(QStringLiteral("A tutor is required before changing a variant."));
    }
    const std::optional<UserConfiguration> config = configuration();
    if (!config) {
        throw StateError(QStringLiteral("An English dialect must be selected before changing a variant."));
    }
    if (dialect == config->currentEnglishDialect()) {
        co_return;
    }
    if (dialectReady(dialect)) {
        co_await commitVariantChange(dialect);
        co_return;
    }
    // Has to be read before variantTarget_ is set, because from then on destination() no longer
    // answers conversation. The mark waits for the next conversation pass, which takes it.
    greetingSuppressed_ = destination() == ApplicationDestination::conversation;
    variantTarget_ = dialect;
    configuringDialect_ = false;
    changed();
}

// The variant change for places where no tutor has to be chosen. Without a configuration it ends
// quietly, where requestVariantChange() throws, and it leaves the greeting mark alone.
Future<void> ApplicationScreenHostNavigator::requestCatalogVariantChange(EnglishDialect dialect) {
    auto self = shared_from_this();
    recordAction(QStringLiteral("catalog-variant-") + englishDialectName(dialect));
    requireUsableData();
    const std::optional<UserConfiguration> config = configuration();
    if (!config || dialect == config->currentEnglishDialect()) {
        co_return;
    }
    if (dialectReady(dialect)) {
        co_await commitVariantChange(dialect);
        co_return;
    }
    variantTarget_ = dialect;
    configuringDialect_ = false;
    changed();
}

void ApplicationScreenHostNavigator::stayWithCurrentVariant() {
    recordAction(QStringLiteral("variant-gate-stay"));
    requireUsableData();
    variantTarget_.reset();
    changed();
}

void ApplicationScreenHostNavigator::configureVariantChange() {
    recordAction(QStringLiteral("variant-gate-configure"));
    requireUsableData();
    if (!variantTarget_) {
        throw StateError(QStringLiteral("A variant change target is required before setup."));
    }
    configuringDialect_ = true;
    changed();
}

Future<void> ApplicationScreenHostNavigator::completeDialectConfiguration() {
    auto self = shared_from_this();
    requireUsableData();
    // A pending target goes before the selected dialect: with us selected and uk as the target, uk
    // is checked and committed. The check asks for a fully ready dialect; a single usable tutor
    // voice, which readyForPractice() accepts, does not pass.
    const std::optional<EnglishDialect> dialect = variantTarget_ ? variantTarget_ : selectedDialect_;
    if (!dialect || !dialectReady(*dialect)) {
        throw StateError(QStringLiteral("The selected dialect must be fully configured before continuing."));
    }
    // Without a target the dialect was adopted earlier, when it was selected, so closing the
    // set-up is all that is left.
    if (!variantTarget_) {
        configuringDialect_ = false;
        voiceChangeGender_.reset();
        changed();
        co_return;
    }
    co_await commitVariantChange(*dialect);
}

void ApplicationScreenHostNavigator::practiseWithoutVoices() {
    recordAction(QStringLiteral("voice-practise-typing"));
    requireUsableData();
    if (!selectedDialect_ || !voicesUnusable(*selectedDialect_)) {
        throw StateError(QStringLiteral("Typed practice without voices needs voices that cannot be used."));
    }
    // Stays set when the dialect changes; readyForPractice() asks voicesUnusable() anew for each
    // dialect, so it opens no practice where the set-up is merely unfinished.
    practiseWithoutVoices_ = true;
    configuringDialect_ = false;
    changed();
}

void ApplicationScreenHostNavigator::requestProfileVoiceChange() {
    recordAction(QStringLiteral("voice-change-entry"));
    requireUsableData();
    if (!selectedTutor_ || !selectedDialect_) {
        throw StateError(QStringLiteral("A selected tutor and dialect are required to change voice."));
    }
    voiceChangeGender_ = selectedTutor_->voiceGender();
    changed();
}

void ApplicationScreenHostNavigator::completeProfileVoiceChange() {
    recordAction(QStringLiteral("voice-change-complete"));
    requireUsableData();
    voiceChangeGender_.reset();
    changed();
}

Future<void> ApplicationScreenHostNavigator::startTraining(QString sourceTurnId) {
    auto self = shared_from_this();
    if (!selectedTutor_) {
        throw StateError(QStringLiteral("A tutor is required before training."));
    }
    // Copied, because the selection can change during the wait below and the context must name the
    // tutor whose training was stored.
    const Tutor tutor = *selectedTutor_;
    const auto& data = store_->data();
    const ConversationTurn* source = nullptr;
    if (data) {
        for (const ConversationTurn& turn : data->conversationFor(tutor.id())) {
            if (turn.id() == sourceTurnId) {
                source = &turn;
                break;
            }
        }
    }
    if (source == nullptr) {
        throw StateError(QStringLiteral("No element"));
    }
    const std::optional<QString>& correction = source->tutorReply().correctionEnglishForm();
    if (!correction || trim(*correction).isEmpty()) {
        throw StateError(QStringLiteral("A complete correction is required before training."));
    }
    const QString opening = trainingOpeningMessage(*correction);
    co_await store_->startOrResumeTraining(opening, sourceTurnId, tutor.id());
    conversationContext_ = ConversationContext::training(tutor.id(), sourceTurnId);
    changed();
}

void ApplicationScreenHostNavigator::finishTraining() {
    if (selectedTutor_) {
        // Back to the tutor's main conversation. No fresh entry is marked here, so the return by
        // itself does not count as one.
        conversationContext_ = ConversationContext::main(selectedTutor_->id());
    }
    changed();
}

bool ApplicationScreenHostNavigator::hasCompletedTurnInCurrentContext() const {
    const auto& data = store_->data();
    if (!data) {
        return false;
    }
    // In a training only the training's own turns count, found by tutor and source turn; otherwise
    // the tutor's main conversation is asked. The source turn id is dereferenced without a test,
    // so a training context has to carry one.
    if (conversationContext_ && conversationContext_->isTraining()) {
        const auto conversation =
            data->trainingForSource(conversationContext_->tutorId(), *conversationContext_->sourceTurnId());
        return conversation && !conversation->turns().empty();
    }
    const QString tutorId = selectedTutor_ ? selectedTutor_->id() : QString();
    return !data->conversationFor(tutorId).empty();
}

void ApplicationScreenHostNavigator::showAdvertisementAfterCompletedTurn(const TutorReply& reply) {
    requireUsableData();
    if (!selectedTutor_ || !hasCompletedTurnInCurrentContext()) {
        throw StateError(QStringLiteral("A completed tutor turn is required before advertising."));
    }
    showingAdvertisement_ = true;
    // Kept until the conversation that follows the advertisement takes it; closing the
    // advertisement therefore leaves it in place.
    replyToSpeakAfterAdvertisement_ = reply;
    changed();
}

void ApplicationScreenHostNavigator::closeAdvertisement() {
    requireUsableData();
    showingAdvertisement_ = false;
    changed();
}

// --- One-shot reads ------------------------------------------------------------------------------

std::optional<TutorReply> ApplicationScreenHostNavigator::takeReplyToSpeakAfterAdvertisement() {
    return std::exchange(replyToSpeakAfterAdvertisement_, std::nullopt);
}

bool ApplicationScreenHostNavigator::takeFreshConversationGreetingSuppression() {
    return std::exchange(greetingSuppressed_, false);
}

bool ApplicationScreenHostNavigator::takeFreshConversationEntry() {
    // A fresh entry counts only for the tutor it was marked for and only in the main conversation.
    // If the test fails the mark stays: an entry marked for tutor a is still pending while a
    // training with a is shown.
    if (freshEntryTutorId_ && selectedTutor_ && *freshEntryTutorId_ == selectedTutor_->id() && conversationContext_ &&
        !conversationContext_->isTraining()) {
        freshEntryTutorId_.reset();
        return true;
    }
    return false;
}

// --- Dialect gate --------------------------------------------------------------------------------

bool ApplicationScreenHostNavigator::variantTargetSpeechConfirmed() const {
    if (!variantTarget_) {
        return false;
    }
    const std::optional<UserConfiguration> config = configuration();
    if (!config) {
        return false;
    }
    const SpeechInputSetup& setup = config->speechInputSetup();
    if (!setup.microphoneConfirmed()) {
        return false;
    }
    return *variantTarget_ == EnglishDialect::uk ? setup.ukSpeechRecognitionConfirmed()
                                                 : setup.usSpeechRecognitionConfirmed();
}

bool ApplicationScreenHostNavigator::variantTargetHasVoice(TutorVoiceGender gender) const {
    if (!variantTarget_ || !configuration()) {
        return false;
    }
    return languageVariants_->hasSavedVoice(*variantTarget_, gender);
}

// One unusable voice of the two is enough. Voices not yet listed or a dialect not yet configured
// give false: nothing is known to be broken then.
bool ApplicationScreenHostNavigator::voicesUnusable(EnglishDialect dialect) const {
    const std::optional<UserConfiguration> config = configuration();
    const auto& installed = installedVoices_->voices();
    if (!config || !installed || !config->isDialectConfigured(dialect)) {
        return false;
    }
    for (const TutorVoiceGender gender : {TutorVoiceGender::female, TutorVoiceGender::male}) {
        if (unusableVoiceEngine(config->voiceId(dialect, gender), *installed, installedVoices_->damagedVoices())) {
            return true;
        }
    }
    return false;
}

// --- Return screens ------------------------------------------------------------------------------

QString ApplicationScreenHostNavigator::returnScreenIdForPermissionRecovery() const {
    // Only the tutor is kept: a training with tutor a is saved as conversation/a and comes back as
    // the main conversation with a. Everywhere else the answer is the microphone step.
    if (destination() == ApplicationDestination::conversation && selectedTutor_) {
        return conversationScreenPrefix + selectedTutor_->id();
    }
    return microphoneScreenId;
}

// Has to run after the load, because without a configuration nothing is restored. An unknown id or
// tutor changes no field, so the start goes on as if none had been saved.
void ApplicationScreenHostNavigator::restoreReturnScreenId(const QString& screenId) {
    const std::optional<UserConfiguration> config = configuration();
    if (!config) {
        return;
    }
    if (screenId == microphoneScreenId) {
        tutorSelectionOpen_ = true;
        selectedDialect_ = config->currentEnglishDialect();
        // destination() tests this flag ahead of the tutor, so the set-up opens although no tutor
        // is selected.
        configuringDialect_ = true;
        changed();
        return;
    }
    if (!screenId.startsWith(conversationScreenPrefix)) {
        return;
    }
    // From conversation/a this leaves a, which has to be a tutor the catalog still knows.
    const QString tutorId = screenId.mid(conversationScreenPrefix.size());
    const Tutor* tutor = findTutor(tutorId);
    if (tutorId.isEmpty() || tutor == nullptr) {
        return;
    }
    tutorSelectionOpen_ = true;
    selectedTutor_ = *tutor;
    conversationContext_ = ConversationContext::main(tutor->id());
    freshEntryTutorId_ = tutor->id();
    selectedDialect_ = config->currentEnglishDialect();
    // No readiness test is needed here: destination() makes it and leads to the set-up itself if
    // practice is not possible.
    configuringDialect_ = false;
    changed();
}

}  // namespace quorbel
