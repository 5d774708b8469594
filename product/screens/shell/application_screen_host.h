#pragma once

#include "foundation/async/future.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/speech/voice_readiness.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

class ApplicationDependencyFactory;
class PermissionRecoveryController;

// What the conversation screen is handed at each build of its destination: its key (a new key
// makes a new screen) and the navigator's one-shot values, taken in the order entry, suppression,
// reply.
struct ConversationScreenInputs {
    QString key;
    std::optional<ConversationContext> context;
    bool freshEntry = false;
    bool greetingSuppressed = false;
    std::optional<TutorReply> replyToSpeakAfterAdvertisement;
};

// Everything a destination's screen is built from: the shared services come from the factory and
// every callback is an action of the navigator.
struct ProductDestinationContext {
    ApplicationDestination destination;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator;
    std::shared_ptr<ApplicationDependencyFactory> factory;
    std::shared_ptr<VoiceCatalogService> installedVoices;
    std::exception_ptr loadError;
    // Only for the conversation destination.
    std::optional<ConversationScreenInputs> conversation;
};

// What the permission recovery view is built from while an interruption is held: the interruption,
// the configuration's current dialect (us without one), and its two actions. `onOpenSettings` is
// empty when the interruption's settings pane does not open on this system; `onRecheck` saves the
// return screen first and then asks for the restart.
struct PermissionRecoveryViewContext {
    PermissionInterruption interruption;
    EnglishDialect dialect = EnglishDialect::us;
    std::function<Future<void>()> onOpenSettings;
    std::function<Future<void>()> onRecheck;
    // The settings were asked for and opened nothing: the view says so in place of their button.
    bool settingsNotOpened = false;
};

// The view shown once the services are composed. It loads the application state, restores a return
// screen saved before a forced restart, and from then on shows the screen the navigator names
// (the loading and load-failure destinations plainly, every other one on the entry canvas, which it
// fills). It keeps the current dialect's voices warm (voice readiness, fed with the store's
// changes and the application's lifecycle) and tells the error reporter which screen shows.
//
// After the load and the return screen, the start-up permission check runs; while the permission
// recovery controller holds an interruption, the recovery view shows in place of every destination,
// and the destination comes back as soon as the interruption is cleared.
//
// A destination's view comes from its builder; until a screen is part of the product its builder
// shows a placeholder that names the destination (so does the recovery view's). A builder that
// throws is recorded as a visible error and its place shows the error's text. A view is kept while the destination stays the
// same (for the conversation: while its key stays the same) and replaced otherwise.
class ApplicationScreenHost final : public QWidget {
public:
    using DestinationViewBuilder = std::function<QWidget*(const ProductDestinationContext& context)>;
    using PermissionRecoveryViewBuilder = std::function<QWidget*(const PermissionRecoveryViewContext& context)>;

    ApplicationScreenHost(std::shared_ptr<ApplicationDependencyFactory> factory,
                          std::function<void()> onNormalSurfaceRendered, QWidget* parent = nullptr);
    ~ApplicationScreenHost() override;

    // Replaces the builder of one destination (the screens install theirs).
    void setDestinationBuilder(ApplicationDestination destination, DestinationViewBuilder builder);
    // Replaces the builder of the permission recovery view.
    void setPermissionRecoveryViewBuilder(PermissionRecoveryViewBuilder builder);

    const std::shared_ptr<ApplicationScreenHostNavigator>& navigator() const { return navigator_; }
    const std::shared_ptr<VoiceReadiness>& voiceReadiness() const { return voiceReadiness_; }
    bool isBootstrapped() const { return bootstrapped_; }
    const std::exception_ptr& bootstrapError() const { return bootstrapError_; }
    // Completes when the bootstrap has ended, either way.
    Future<void> bootstrapDone() const { return bootstrapDone_.future(); }
    // The view shown now (status, failure, or the destination's view).
    QWidget* currentView() const { return current_; }
    // The destination shown now; none while a status, a failure or the recovery view shows.
    std::optional<ApplicationDestination> shownDestination() const { return shownDestination_; }
    // The interruption whose recovery view shows now, if any.
    std::optional<PermissionInterruption> shownInterruption() const { return shownInterruption_; }

    // A change of the application's lifecycle; Qt's application states arrive here mapped.
    void didChangeLifecycle(ApplicationLifecycleState state);
    // Qt's application state as a lifecycle state (on X11 only active and inactive ever arrive).
    static ApplicationLifecycleState lifecycleStateOf(Qt::ApplicationState state);

    // "conversation-" followed by "training:<tutor id>:<source turn id>" for a training context,
    // the tutor id for a main context, and the selected tutor's id without a context.
    static QString conversationScreenKey(const ApplicationScreenHostNavigator& navigator);

    // The element id of a destination's view.
    static QString destinationKey(ApplicationDestination destination, const ProductDestinationContext& context);

private:
    static Future<void> bootstrap(QPointer<ApplicationScreenHost> host, std::shared_ptr<bool> alive,
                                  std::shared_ptr<ApplicationDependencyFactory> factory,
                                  std::shared_ptr<ApplicationScreenHostNavigator> navigator);
    void rebuild();
    void showDestination();
    void prepareSpeechRecognitionFor(ApplicationDestination destination);
    void showPermissionRecovery(PermissionInterruption interruption);
    void show(QWidget* view, std::optional<ApplicationDestination> destination, const QString& viewKey);

    std::shared_ptr<ApplicationDependencyFactory> factory_;
    std::function<void()> onNormalSurfaceRendered_;
    std::shared_ptr<VoiceCatalogService> installedVoices_;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator_;
    std::shared_ptr<VoiceReadiness> voiceReadiness_;
    std::shared_ptr<PermissionRecoveryController> permissionRecovery_;
    std::array<DestinationViewBuilder, 11> builders_;
    PermissionRecoveryViewBuilder recoveryBuilder_;
    ChangeNotifier::ListenerId recoveryListener_{};
    ChangeNotifier::ListenerId storeListener_{};
    ChangeNotifier::ListenerId navigatorListener_{};
    QMetaObject::Connection lifecycleConnection_;
    bool bootstrapped_ = false;
    std::exception_ptr bootstrapError_;
    Promise<void> bootstrapDone_;
    QWidget* current_ = nullptr;
    std::optional<ApplicationDestination> shownDestination_;
    std::optional<PermissionInterruption> shownInterruption_;
    bool shownRecoveryOffersSettings_ = false;
    bool shownRecoverySettingsNotOpened_ = false;
    QString shownKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel
