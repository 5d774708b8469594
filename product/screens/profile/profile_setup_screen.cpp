/*
 * Joins the profile interview to its view. Input travels from the view through ProfileActions into
 * the flow; each change the flow reports comes back as a render, which makes a whole new
 * presentation and hands it to the view. Both directions are guarded: the actions hold the flow
 * weakly, and the flow's callbacks test a shared alive flag. The constructor's order matters, as
 * the view needs the actions, the callbacks need the view, and the first render comes before
 * shown().
 */
#include "product/screens/profile/profile_setup_screen.h"

#include "product/application/application_dependency_factory.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/profile/profile_presentation.h"
#include "product/screens/profile/profile_setup_view.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/services/profile/profile_service.h"
#include "product/services/speech_input/speech_input_service.h"

#include <QTimer>

namespace quorbel {

ProfileSetupScreen::ProfileSetupScreen(const Tutor& tutor, std::shared_ptr<ApplicationStateStore> stateStore,
                                       std::shared_ptr<ProfileService> profileService,
                                       std::shared_ptr<SpeechInputService> speechInputService,
                                       std::function<void()> onDone, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("collect-user-profile-screen"));
    flow_ = ProfileSetupFlow::create(tutor, std::move(stateStore), std::move(profileService),
                                     std::move(speechInputService), std::move(onDone));
    ProfileActions actions;
    std::weak_ptr<ProfileSetupFlow> weak = flow_;
    // Turns a flow method without arguments into an action. The action does nothing once the flow
    // is gone, and its locked pointer keeps the flow alive until the method returns, even if the
    // screen lets go of it meanwhile.
    auto call = [weak](auto operation) {
        return [weak, operation]() {
            if (auto flow = weak.lock()) {
                ((*flow).*operation)();
            }
        };
    };
    // setDraft and selectLevel carry an argument, which call() does not pass on, so they lock the
    // flow themselves.
    actions.setDraft = [weak](const QString& text) {
        if (auto flow = weak.lock()) {
            flow->setDraft(text);
        }
    };
    actions.submitText = call(&ProfileSetupFlow::submitText);
    actions.startRecognition = call(&ProfileSetupFlow::startRecognition);
    actions.stopRecognition = call(&ProfileSetupFlow::stopRecognition);
    actions.replayQuestion = call(&ProfileSetupFlow::replayQuestion);
    actions.translateQuestion = call(&ProfileSetupFlow::translateQuestion);
    // Back goes to the flow's goBack; the constructor's own onDone was moved into the flow above.
    actions.onDone = call(&ProfileSetupFlow::goBack);
    actions.selectLevel = [weak](EnglishLevel level) {
        if (auto flow = weak.lock()) {
            flow->selectLevel(level);
        }
    };
    view_ = new ProfileSetupView(tutor, std::move(actions), this);
    // The weak pointer expires when the members are destroyed; the value inside it is already
    // false while the destructor body runs. Both tests are needed to cover both moments.
    flow_->setOnChanged([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto living = alive.lock(); living && *living) {
            render();
        }
    });
    flow_->setOnFocus([this, alive = std::weak_ptr<bool>(alive_)](std::optional<ProfileField> field) {
        if (auto living = alive.lock(); living && *living) {
            view_->focusField(field);
        }
    });
    render();
    // The name field takes the focus when it is first shown.
    QTimer::singleShot(0, this, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto living = alive.lock(); living && *living) {
            // Runs once the event loop turns, so the field is the flow's current one by then, not
            // the one at construction.
            view_->focusField(flow_->field());
        }
    });
    flow_->shown();
}

// The flag is cleared first, so a change reported during dispose() no longer renders. The view is
// a child widget and is deleted after the members.
ProfileSetupScreen::~ProfileSetupScreen() {
    *alive_ = false;
    flow_->dispose();
}

void ProfileSetupScreen::render() { view_->apply(ProfilePresentation::of(*flow_)); }

QSize ProfileSetupScreen::sizeHint() const { return view_->sizeHint(); }

void ProfileSetupScreen::resizeEvent(QResizeEvent*) { view_->setGeometry(rect()); }

QWidget* buildProfileSetupDestination(const ProductDestinationContext& context) {
    const std::optional<Tutor>& selected = context.navigator->selectedTutor();
    // The tutor is copied. The fallback needs a catalogue with at least one entry.
    const Tutor tutor = selected ? *selected : tutorCatalog().front();
    // Held weakly, so the screen's callback does not keep the navigator alive.
    std::weak_ptr<ApplicationScreenHostNavigator> navigator = context.navigator;
    auto* screen = new ProfileSetupScreen(tutor, context.factory->stateStore(), context.factory->profileService(),
                                          context.factory->speechInputService(), [navigator] {
                                              if (auto strong = navigator.lock()) {
                                                  strong->returnToTutorSelection();
                                              }
                                          });
    // Replaces the object name set in the constructor. The screen has no parent yet, so the caller
    // must take ownership.
    screen->setObjectName(ApplicationScreenHost::destinationKey(context.destination, context));
    return screen;
}

}  // namespace quorbel
