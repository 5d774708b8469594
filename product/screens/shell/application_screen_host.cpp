/*
 * Fills one widget with the screen that fits the application's state and swaps it when that state
 * changes. The constructor fills the builder table, wires the listeners, shows a loading status
 * and starts bootstrap(). After that, navigator and recovery changes lead to rebuild(), which
 * picks a failure, a loading status, the recovery view or the navigator's destination. A path that
 * needs a new view ends in show(), which retires the old one and records what is shown, so that a
 * later pass can keep a view whose destination and key are unchanged. Callbacks that may outlive
 * the widget test alive_ or hold weak pointers.
 */
#include "product/screens/shell/application_screen_host.h"

#include "product/application/application_dependency_factory.h"
#include "product/interfaces/speech_recognition.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/conversation/conversation_destination.h"
#include "product/screens/conversation/conversation_pause_destinations.h"
#include "product/screens/entry/entry_destinations.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/onboarding_screen.h"
#include "product/screens/profile/profile_setup_screen.h"
#include "product/screens/shell/shell_views.h"
#include "product/services/onboarding/permission_recovery_controller.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/focus_succession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace quorbel {
namespace {

// The enum's value is the slot in builders_, and the array access does not check it, so the
// enumerators have to run from 0 to 10 without gaps to fit its 11 slots.
constexpr std::size_t indexOf(ApplicationDestination destination) {
    return static_cast<std::size_t>(destination);
}

bool isNormalDestination(ApplicationDestination destination) {
    return destination != ApplicationDestination::loading && destination != ApplicationDestination::loadFailure;
}

// A view whose builder failed: recorded as a visible error, its place shows the error's text.
QWidget* viewForBuildFailure(const std::exception_ptr& error) {
    ProductErrorReporter::recordVisibleError(error);
    return new ProductStatusView(failureText(error), QStringLiteral("view-build-failure"));
}

// The recovery view's re-check: the return screen (read when the learner asks, so that it names the
// screen left behind then) is saved before the restart is asked for.
Future<void> saveReturnScreenAndRestart(std::shared_ptr<ApplicationStateStore> store,
                                        std::shared_ptr<ApplicationScreenHostNavigator> navigator,
                                        std::shared_ptr<PermissionRecoveryController> recovery) {
    if (!navigator || !recovery) {
        co_return;
    }
    // Awaited first: if saving throws, the re-check is not reached. The parameters are held by
    // value, so the coroutine keeps all three objects alive across both waits.
    co_await store->saveReturnScreenId(navigator->returnScreenIdForPermissionRecovery());
    co_await recovery->recheck();
}

// Shows one view aligned at the top centre of the available area.
QWidget* onEntryCanvas(QWidget* view) {
    auto* canvas = new QWidget();
    // show() follows focus proxies from the outermost widget, so this link leads it from the
    // canvas to the view and on to the control the view names.
    canvas->setFocusProxy(view);
    auto* layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view takes the whole canvas: its work area keeps the surface at the design's size at the
    // top centre and carries the backdrop on to the window's edges and foot.
    layout->addWidget(view, 1);
    return canvas;
}

}  // namespace

ApplicationScreenHost::ApplicationScreenHost(std::shared_ptr<ApplicationDependencyFactory> factory,
                                             std::function<void()> onNormalSurfaceRendered, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)), onNormalSurfaceRendered_(std::move(onNormalSurfaceRendered)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(ProductSurface::backgroundColour));
    setPalette(palette);
    // A plain child widget leaves its background to the parent; with this set, Qt paints the
    // palette's Window colour behind the views.
    setAutoFillBackground(true);

    for (std::size_t index = 0; index < builders_.size(); ++index) {
        builders_[index] = [](const ProductDestinationContext& context) -> QWidget* {
            return new DestinationPlaceholderView(applicationDestinationName(context.destination),
                                                  destinationKey(context.destination, context));
        };
    }
    builders_[indexOf(ApplicationDestination::loading)] = [](const ProductDestinationContext&) -> QWidget* {
        return new ProductStatusView(AppLocalizations::of()->startupLoadingData(), QStringLiteral("application-loading"));
    };
    builders_[indexOf(ApplicationDestination::loadFailure)] = [](const ProductDestinationContext& context) -> QWidget* {
        return new StartupFailureView(context.loadError);
    };
    builders_[indexOf(ApplicationDestination::conversationAdvertisement)] = buildConversationAdvertisementDestination;
    builders_[indexOf(ApplicationDestination::variantGate)] = buildVariantGateDestination;
    builders_[indexOf(ApplicationDestination::welcome)] = buildWelcomeDestination;
    builders_[indexOf(ApplicationDestination::tutorSelection)] = buildTutorSelectionDestination;
    builders_[indexOf(ApplicationDestination::dialectSelection)] = buildDialectSelectionDestination;
    builders_[indexOf(ApplicationDestination::configureDialect)] = buildConfigureDialectScreen;
    builders_[indexOf(ApplicationDestination::changeVoice)] = buildChangeVoiceScreen;
    // The view takes plain callbacks, while the context's actions return futures, so both are
    // wrapped and their futures dropped. An empty settings action has to stay empty: a wrapper
    // around it would look like an offer to open the settings.
    recoveryBuilder_ = [](const PermissionRecoveryViewContext& context) -> QWidget* {
        auto openSettings = context.onOpenSettings;
        auto recheck = context.onRecheck;
        std::function<void()> onOpenSettings;
        if (openSettings) {
            onOpenSettings = [openSettings]() { static_cast<void>(openSettings()); };
        }
        return new OnboardingPermissionRecoveryView(
            context.interruption, context.dialect, std::move(onOpenSettings),
            [recheck]() {
                if (recheck) {
                    static_cast<void>(recheck());
                }
            },
            context.settingsNotOpened);
    };
    builders_[indexOf(ApplicationDestination::collectUserProfile)] = buildProfileSetupDestination;
    builders_[indexOf(ApplicationDestination::conversation)] = buildConversationScreen;

    const auto store = factory_->stateStore();
    installedVoices_ = factory_->voiceCatalogService();
    navigator_ = ApplicationScreenHostNavigator::withLanguageVariantService(store, installedVoices_,
                                                                           factory_->languageVariantService());
    voiceReadiness_ = VoiceReadiness::create(factory_->speechOutputService(),
                                             [store]() -> std::optional<UserConfiguration> {
                                                 const auto& data = store->data();
                                                 return data ? data->userConfiguration() : std::nullopt;
                                             });

    permissionRecovery_ = factory_->permissionRecoveryController();
    // While bootstrap() runs, changes are ignored here, because its own rebuild() at the end takes
    // them all in. After a failed start they are ignored for good, so the failure view stays. The
    // weak flag is tested before any member is touched. The navigator's listener below keeps the
    // same rule.
    recoveryListener_ = permissionRecovery_->addListener([this, alive = std::weak_ptr<bool>(alive_)]() {
        if (auto living = alive.lock(); living && *living && bootstrapped_ && !bootstrapError_) {
            rebuild();
        }
    });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        lifecycleConnection_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                       [this](Qt::ApplicationState state) { didChangeLifecycle(lifecycleStateOf(state)); });
    }
    std::weak_ptr<VoiceReadiness> readiness = voiceReadiness_;
    storeListener_ = store->addListener([readiness]() {
        if (auto strong = readiness.lock()) {
            strong->configurationChanged();
        }
    });
    voiceReadiness_->start();
    navigatorListener_ = navigator_->addListener([this, alive = std::weak_ptr<bool>(alive_)]() {
        if (auto living = alive.lock(); living && *living && bootstrapped_ && !bootstrapError_) {
            rebuild();
        }
    });

    rebuild();
    // Runs detached. It gets the shared pointers it needs as arguments, so it can finish its work
    // on them even if the host is deleted meanwhile.
    bootstrap(QPointer<ApplicationScreenHost>(this), alive_, factory_, navigator_).ignore();
    installedVoices_->refresh().ignore();
}

ApplicationScreenHost::~ApplicationScreenHost() {
    *alive_ = false;
    voiceReadiness_->dispose();
    // QObject would drop this connection only in its own destructor, after voiceReadiness_ and the
    // other members are already destroyed, so it is cut here.
    disconnect(lifecycleConnection_);
    factory_->stateStore()->removeListener(storeListener_);
    permissionRecovery_->removeListener(recoveryListener_);
    navigator_->removeListener(navigatorListener_);
    navigator_->dispose();
    installedVoices_->dispose();
}

// Takes effect at once only if that destination is on screen. During the bootstrap, after a failed
// start and under the recovery view shownDestination_ is empty, so the builder just waits in its
// slot.
void ApplicationScreenHost::setDestinationBuilder(ApplicationDestination destination, DestinationViewBuilder builder) {
    builders_[indexOf(destination)] = std::move(builder);
    if (shownDestination_ == destination) {
        shownDestination_.reset();  // rebuilt with the new builder
        showDestination();
    }
}

void ApplicationScreenHost::setPermissionRecoveryViewBuilder(PermissionRecoveryViewBuilder builder) {
    recoveryBuilder_ = std::move(builder);
    if (shownInterruption_) {
        shownInterruption_.reset();  // rebuilt with the new builder
        rebuild();
    }
}

// Static, and with the host behind a QPointer, because the coroutine can be resumed after the
// host's deletion. The order matters: the return screen is applied only once the data is loaded,
// since the navigator ignores it without a configuration, and the permission check comes last. A
// throw in one step skips the rest and ends in the failure view if the host still exists.
Future<void> ApplicationScreenHost::bootstrap(QPointer<ApplicationScreenHost> host, std::shared_ptr<bool> alive,
                                              std::shared_ptr<ApplicationDependencyFactory> factory,
                                              std::shared_ptr<ApplicationScreenHostNavigator> navigator) {
    std::exception_ptr failure;
    try {
        const auto store = factory->stateStore();
        co_await store->load();
        const std::optional<QString> returnScreen = co_await store->takeReturnScreenId();
        if (returnScreen) {
            navigator->restoreReturnScreenId(*returnScreen);
        }
        // Before the first screen: which settings panes open on this system decides which buttons
        // the screens offer.
        co_await factory->speechInputService()->refreshSettingsAvailability();
        co_await factory->permissionRecoveryController()->checkStartup();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || host.isNull()) {
        // Gone before it could show the failure: nothing handled it.
        if (failure) {
            ProductErrorReporter::record(failure);
        }
        co_return;
    }
    if (failure) {
        // The start-up failure view shows it in place of every screen: a failure shown, not an
        // unhandled one.
        ProductErrorReporter::recordVisibleError(failure);
    }
    // Exactly one of the two is set: success leaves the error null, failure leaves bootstrapped_
    // false. rebuild() and the listeners rely on that.
    host->bootstrapped_ = failure == nullptr;
    host->bootstrapError_ = failure;
    host->rebuild();
    host->bootstrapDone_.complete();
}

// The order is the priority: a start-up failure beats the loading status, that beats a permission
// interruption, and the destination comes last. The first two branches build a new view on each
// call; the listeners hold back in those states, so such a view is built once.
void ApplicationScreenHost::rebuild() {
    if (bootstrapError_) {
        show(new StartupFailureView(bootstrapError_), std::nullopt, QStringLiteral("application-startup-failure"));
        return;
    }
    if (!bootstrapped_) {
        show(new ProductStatusView(AppLocalizations::of()->startupLoadingData(),
                                   QStringLiteral("application-bootstrap-loading")),
             std::nullopt, QStringLiteral("application-bootstrap-loading"));
        return;
    }
    if (const auto& interruption = permissionRecovery_->permissionInterruption()) {
        showPermissionRecovery(*interruption);
        return;
    }
    showDestination();
}

void ApplicationScreenHost::showPermissionRecovery(PermissionInterruption interruption) {
    const bool settingsNotOpened = permissionRecovery_->settingsNotOpened();
    const bool offersSettings = !settingsNotOpened && permissionRecovery_->canOpenSettings();
    // What the view shows depends on these three values, so any difference builds a new one.
    // Example: the settings are offered and not yet tried (true, false); they open nothing, the
    // pair becomes (false, true), and the view is replaced by one without the button.
    if (shownInterruption_ == interruption && shownRecoveryOffersSettings_ == offersSettings &&
        shownRecoverySettingsNotOpened_ == settingsNotOpened) {
        return;  // the same view stays, with its state
    }
    const auto store = factory_->stateStore();
    PermissionRecoveryViewContext context{interruption, EnglishDialect::us, {}, {}, settingsNotOpened};
    if (const auto& data = store->data(); data && data->userConfiguration()) {
        context.dialect = data->userConfiguration()->currentEnglishDialect();
    }
    // The callbacks go into a view that is deleted late, so they hold the controller and the
    // navigator weakly and do nothing once those are gone.
    std::weak_ptr<PermissionRecoveryController> recovery = permissionRecovery_;
    if (offersSettings) {
        context.onOpenSettings = [recovery]() -> Future<void> {
            const auto controller = recovery.lock();
            return controller ? controller->openSettings() : makeReadyFuture();
        };
    }
    context.onRecheck = [store, recovery, navigator = std::weak_ptr<ApplicationScreenHostNavigator>(navigator_)]() {
        return saveReturnScreenAndRestart(store, navigator.lock(), recovery.lock());
    };
    QWidget* view = nullptr;
    try {
        view = recoveryBuilder_(context);
    } catch (...) {
        view = viewForBuildFailure(std::current_exception());
    }
    show(view, std::nullopt, QStringLiteral("audio-permission-recovery"));
    // Set after show(), which clears shownInterruption_ for every view. Set before it, the
    // interruption would be lost and the next rebuild() would build the same recovery view again.
    shownInterruption_ = interruption;
    shownRecoveryOffersSettings_ = offersSettings;
    shownRecoverySettingsNotOpened_ = settingsNotOpened;
}

// A different key is what makes a new conversation screen while the destination stays the same.
// With tutor a, leaving a training turns conversation-training:a:7 into conversation-a, so the
// training's screen is replaced.
QString ApplicationScreenHost::conversationScreenKey(const ApplicationScreenHostNavigator& navigator) {
    QString key = QStringLiteral("conversation-");
    if (const auto& context = navigator.conversationContext()) {
        // Main: the tutor id; training: "training:", the tutor id, ":" and the source turn id.
        return key + context->conversationId();
    }
    return key + (navigator.selectedTutor() ? navigator.selectedTutor()->id() : QString());
}

QString ApplicationScreenHost::destinationKey(ApplicationDestination destination,
                                              const ProductDestinationContext& context) {
    switch (destination) {
    case ApplicationDestination::loading: return QStringLiteral("application-loading");
    case ApplicationDestination::loadFailure: return QStringLiteral("application-startup-failure");
    case ApplicationDestination::configureDialect: return QStringLiteral("configure-dialect");
    case ApplicationDestination::changeVoice: return QStringLiteral("profile-voice-change");
    case ApplicationDestination::collectUserProfile: return QStringLiteral("collect-user-profile");
    case ApplicationDestination::conversation:
        return context.conversation ? context.conversation->key : QStringLiteral("conversation");
    default: return applicationDestinationName(destination);
    }
}

void ApplicationScreenHost::showDestination() {
    const ApplicationDestination destination = navigator_->destination();
    ProductErrorReporter::setScreen(applicationDestinationName(destination));
    ProductDestinationContext context{destination, navigator_, factory_, installedVoices_,
                                      factory_->stateStore()->loadError(), std::nullopt};
    if (destination == ApplicationDestination::conversation) {
        ConversationScreenInputs inputs;
        inputs.key = conversationScreenKey(*navigator_);
        inputs.context = navigator_->conversationContext();
        // The one-shots are taken before the key is compared, so a pass that keeps the screen uses
        // them up as well.
        inputs.freshEntry = navigator_->takeFreshConversationEntry();
        inputs.greetingSuppressed = navigator_->takeFreshConversationGreetingSuppression();
        inputs.replyToSpeakAfterAdvertisement = navigator_->takeReplyToSpeakAfterAdvertisement();
        context.conversation = std::move(inputs);
    }
    if (isNormalDestination(destination) && onNormalSurfaceRendered_) {
        onNormalSurfaceRendered_();
    }
    const QString key = destinationKey(destination, context);
    // Both have to match. After a status, a failure or the recovery view shownDestination_ is
    // empty, so the destination is built anew even if its key is the same as before.
    if (shownDestination_ == destination && shownKey_ == key) {
        return;  // the same screen stays, with its state
    }
    prepareSpeechRecognitionFor(destination);
    QWidget* view = nullptr;
    // An exception here would leave through the notification or event that led to this pass. It
    // becomes an ordinary view instead, recorded under the destination and key, so later passes
    // keep it until one of them changes.
    try {
        view = builders_[indexOf(destination)](context);
    } catch (...) {
        view = viewForBuildFailure(std::current_exception());
    }
    show(isNormalDestination(destination) ? onEntryCanvas(view) : view, destination, key);
}

void ApplicationScreenHost::prepareSpeechRecognitionFor(ApplicationDestination destination) {
    // The screens that may listen: the microphone and speech checks, the dictated profile and the
    // conversation. Their recognizer loads while they appear, not at start.
    if (destination != ApplicationDestination::configureDialect &&
        destination != ApplicationDestination::collectUserProfile &&
        destination != ApplicationDestination::conversation) {
        return;
    }
    // The dialect picked on screen wins, then the configuration's current one, then us. Example:
    // with no pick yet and a configuration on uk, the recognizer is prepared for uk.
    std::optional<EnglishDialect> dialect = navigator_->selectedDialect();
    if (const auto& data = factory_->stateStore()->data(); !dialect && data && data->userConfiguration()) {
        dialect = data->userConfiguration()->currentEnglishDialect();
    }
    factory_->speechRecognition()->prepare(dialect.value_or(EnglishDialect::us));
}

void ApplicationScreenHost::show(QWidget* view, std::optional<ApplicationDestination> destination,
                                 const QString& viewKey) {
    // The learner was on the screen that goes (or nowhere): the new one takes the focus.
    const QWidget* focused = QApplication::focusWidget();
    // Read before the old view is hidden, since hiding a focused widget moves the focus. With the
    // focus in a different window both tests fail, and the switch leaves it there.
    const bool focusFollows = focused == nullptr || isAncestorOf(focused);
    if (current_ != nullptr) {
        layout()->removeWidget(current_);
        current_->hide();
        // The switch can be set off by a control inside the old view, whose event handler is still
        // running, so deletion waits for the event loop. Until then the view is still a child,
        // hence the hide().
        current_->deleteLater();
    }
    // The view is found by its key (the element id of the destination) unless it names itself.
    if (view->objectName().isEmpty()) {
        view->setObjectName(viewKey);
    }
    current_ = view;
    shownDestination_ = destination;
    shownInterruption_.reset();
    shownKey_ = viewKey;
    layout()->addWidget(view);
    DesignCanvasViewport::screenShown(this);
    // A screen names the control a learner starts with as its focus proxy. It takes the focus once
    // the screen is laid out and shown, so that the keys go on where the learner goes on.
    if (focusFollows) {
        // Runs on a later turn of the event loop. With the view as the context object, Qt drops
        // the call if the view is deleted first.
        QTimer::singleShot(0, view, [view] {
            QWidget* entry = view;
            while (entry->focusProxy() != nullptr) {
                entry = entry->focusProxy();
            }
            if (view->isActiveWindow() && FocusSuccession::canTakeFocus(entry)) {
                entry->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void ApplicationScreenHost::didChangeLifecycle(ApplicationLifecycleState state) {
    voiceReadiness_->didChangeLifecycle(state);
}

// Qt's suspended state becomes paused; the other three keep their meaning. A value outside the
// four cases falls to inactive.
ApplicationLifecycleState ApplicationScreenHost::lifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return ApplicationLifecycleState::resumed;
    case Qt::ApplicationInactive: return ApplicationLifecycleState::inactive;
    case Qt::ApplicationHidden: return ApplicationLifecycleState::hidden;
    case Qt::ApplicationSuspended: return ApplicationLifecycleState::paused;
    }
    return ApplicationLifecycleState::inactive;
}

}  // namespace quorbel
