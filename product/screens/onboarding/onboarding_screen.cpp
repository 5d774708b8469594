/*
 * Joins an onboarding wizard to the widget that draws it, and builds the two screens that use it,
 * the dialect configuration and the voice change. A change in the wizard calls render, which hands
 * the view a fresh presentation; a press in the view goes back to the wizard through closures that
 * hold it weakly. Closures that touch the screen itself also check the shared flag alive_, which
 * the destructor clears, because the wizard can outlive the screen while one of its asynchronous
 * operations still runs. The builders differ in their callbacks and in the dialect and voice
 * gender they pass.
 */
#include "product/screens/onboarding/onboarding_screen.h"

#include "product/application/application_dependency_factory.h"
#include "product/implementations/macos_voice_catalog_handoff_diagnostics_adapter.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/onboarding/permission_recovery_controller.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quorbel {

// The order of the steps matters: the wizard gets its change callback and view hooks first, and
// the view comes last because it takes its first presentation, the preview session and the map of
// row keys from the wizard.
OnboardingScreen::OnboardingScreen(OnboardingWizardServices services, OnboardingWizardCallbacks callbacks,
                                   std::optional<EnglishDialect> dialect,
                                   std::optional<TutorVoiceGender> voiceGender, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding-wizard"));
    wizard_ = OnboardingWizard::create(std::move(services), std::move(callbacks), dialect, voiceGender);
    std::weak_ptr<bool> alive = alive_;
    wizard_->setOnChanged([this, alive]() {
        // Two ways to be gone: an expired pointer means the screen's members are destroyed, a
        // false value means its destructor has begun. Either one keeps the captured screen pointer
        // from being used.
        if (auto living = alive.lock(); living && *living) {
            render();
        }
    });
    std::weak_ptr<OnboardingWizard> weak = wizard_;
    wizard_->setViewHooks(OnboardingWizard::ViewHooks{
        .resetVoiceListScroll = [this, alive]() {
            if (auto living = alive.lock(); living && *living) {
                resetVoiceListScroll();
            }
        },
        .scrollRowIntoView = [this, alive](const QString& rowKey) {
            // After the next frame, so that the row exists in the new layout.
            QTimer::singleShot(0, this, [this, alive, rowKey]() {
                if (auto living = alive.lock(); living && *living) {
                    scrollRowIntoView(rowKey);
                }
            });
        }});
    OnboardingPresentationActions actions{
        .setBasicConsent = [weak](bool consent) {
            if (auto wizard = weak.lock()) {
                wizard->setBasicConsent(consent);
            }
        },
        // Awaited only where the view waits for the outcome; elsewhere a failure reaches the handler
        // of uncaught asynchronous failures.
        .performPrimaryAction = [weak](OnboardingPresentationAction action) {
            if (auto wizard = weak.lock()) {
                return wizard->performPrimaryAction(action);
            }
            // With the wizard gone there is nothing to do, and a finished future lets a view that
            // awaits this call carry on.
            return makeReadyFuture();
        },
        .performSecondaryAction = [weak](OnboardingPresentationAction action) {
            if (auto wizard = weak.lock()) {
                static_cast<void>(wizard->performSecondaryAction(action));
            }
        },
        .selectVoice = [weak](const SystemVoice& voice) {
            if (auto wizard = weak.lock()) {
                wizard->selectVoice(voice);
            }
        }};
    auto back = [weak]() {
        if (auto wizard = weak.lock()) {
            static_cast<void>(wizard->back());
        }
    };
    // Created without a parent; adding it to the layout below makes it a child of this screen,
    // which then owns it.
    view_ = new OnboardingPresentationView(wizard_->presentation(), back, std::move(actions), wizard_->voicePreview(),
                                           &wizard_->voiceOptionKeys());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
    // The voice flow starts after the first frame.
    QTimer::singleShot(0, this, [alive, weak]() {
        // Checked when the timer fires, not when it is set. The call lets the wizard open its
        // voice session if the first stage is already a voice step.
        auto living = alive.lock();
        auto wizard = weak.lock();
        if (living && *living && wizard) {
            wizard->firstFrameShown();
        }
    });
}

// Clears the flag first, so that queued closures do nothing, and then detaches the callback. The
// wizard is disposed explicitly because a running operation may still hold a reference to it, and
// its listeners and sessions would otherwise last until that operation ends.
OnboardingScreen::~OnboardingScreen() {
    *alive_ = false;
    wizard_->setOnChanged({});
    wizard_->dispose();
}

void OnboardingScreen::resetVoiceListScroll() {
    for (QScrollArea* area : findChildren<QScrollArea*>(voiceListScrollName)) {
        scroller_.reset(area);
    }
}

// Finds the row by object name or by its "elementKey" property, then climbs to the nearest scroll
// area around it. The climb stops at this screen, so a scroll area that contains the whole screen
// is not moved. A match outside a scroll area is passed over and the search goes on; an unknown
// key does nothing.
void OnboardingScreen::scrollRowIntoView(const QString& rowKey) {
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->objectName() != rowKey && widget->property("elementKey").toString() != rowKey) {
            continue;
        }
        for (QWidget* up = widget->parentWidget(); up != nullptr && up != this; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                scroller_.scrollIntoView(area, widget);
                return;
            }
        }
    }
}

void OnboardingScreen::render() {
    if (wizard_->isShown()) {
        view_->setState(wizard_->presentation());
    }
}

namespace {

OnboardingWizardServices servicesOf(const ProductDestinationContext& context) {
    const auto& factory = context.factory;
    return OnboardingWizardServices{.stateStore = factory->stateStore(),
                                    .speechInputService = factory->speechInputService(),
                                    .speechOutputService = factory->speechOutputService(),
                                    .onboardingService = factory->onboardingService(),
                                    .voiceSelectionService = factory->voiceSelectionService(),
                                    .voiceCatalogService = context.installedVoices,
                                    .voiceHandoffDiagnostics = factory->voiceHandoffDiagnostics()};
}

std::function<Future<void>(PermissionInterruption)> reportTo(const ProductDestinationContext& context) {
    // Held weakly, so that a callback stored in a wizard does not prolong the controller's life; a
    // report made after the controller is gone counts as finished.
    std::weak_ptr<PermissionRecoveryController> controller = context.factory->permissionRecoveryController();
    return [controller](PermissionInterruption interruption) -> Future<void> {
        if (auto strong = controller.lock()) {
            return strong->report(interruption);
        }
        return makeReadyFuture();
    };
}

}  // namespace

// Passes no voice gender. Without a variant target the dialect is empty too, and the wizard then
// reads the current dialect from the store each time it needs it.
QWidget* buildConfigureDialectScreen(const ProductDestinationContext& context) {
    std::weak_ptr<ApplicationScreenHostNavigator> navigator = context.navigator;
    OnboardingWizardCallbacks callbacks{
        .onBack = [navigator]() {
            if (auto strong = navigator.lock()) {
                strong->returnToDialectSelection();
            }
        },
        .onFinish = [navigator]() -> Future<void> {
            if (auto strong = navigator.lock()) {
                return strong->completeDialectConfiguration();
            }
            return makeReadyFuture();
        },
        .onPermissionInterruption = reportTo(context)};
    // A dialect being switched to keeps its own road through the gate.
    if (!context.navigator->variantTarget()) {
        // While this callback is unset, the wizard's input typedPracticeAvailable stays false,
        // whatever the state of the saved voice.
        callbacks.onPractiseByTyping = [navigator]() {
            if (auto strong = navigator.lock()) {
                strong->practiseWithoutVoices();
            }
        };
    }
    return new OnboardingScreen(servicesOf(context), std::move(callbacks), context.navigator->variantTarget(),
                                std::nullopt);
}

QWidget* buildChangeVoiceScreen(const ProductDestinationContext& context) {
    std::weak_ptr<ApplicationScreenHostNavigator> navigator = context.navigator;
    auto complete = [navigator]() {
        if (auto strong = navigator.lock()) {
            strong->completeProfileVoiceChange();
        }
    };
    OnboardingWizardCallbacks callbacks{.onBack = complete,
                                        .onFinish = [complete]() -> Future<void> {
                                            complete();
                                            return makeReadyFuture();
                                        },
                                        .onPermissionInterruption = reportTo(context)};
    const auto& tutor = context.navigator->selectedTutor();
    // The gender comes from the current tutor and is left empty when no tutor is selected.
    return new OnboardingScreen(servicesOf(context), std::move(callbacks), context.navigator->selectedDialect(),
                                tutor ? std::optional(tutor->voiceGender()) : std::nullopt);
}

}  // namespace quorbel
