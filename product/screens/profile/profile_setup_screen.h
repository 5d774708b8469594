#pragma once

#include "product/screens/profile/profile_setup_flow.h"

#include <QWidget>

#include <memory>

namespace quorbel {

class ApplicationStateStore;
class ProfileService;
class ProfileSetupView;
class SpeechInputService;
struct ProductDestinationContext;

// The profile setup screen: the chosen tutor asks for the learner's name and English level. It
// runs the interview (ProfileSetupFlow) from its creation to its removal and shows it through
// ProfileSetupView, rebuilt after every change of the interview.
class ProfileSetupScreen final : public QWidget {
public:
    ProfileSetupScreen(const Tutor& tutor, std::shared_ptr<ApplicationStateStore> stateStore,
                       std::shared_ptr<ProfileService> profileService,
                       std::shared_ptr<SpeechInputService> speechInputService, std::function<void()> onDone,
                       QWidget* parent = nullptr);
    ~ProfileSetupScreen() override;

    const std::shared_ptr<ProfileSetupFlow>& flow() const { return flow_; }
    ProfileSetupView* view() const { return view_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    std::shared_ptr<ProfileSetupFlow> flow_;
    ProfileSetupView* view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The view of the collect-user-profile destination: the profile setup screen for the selected
// tutor, whose back action returns to tutor selection. Without a selected tutor (a state the
// navigator never routes here) the first tutor of the catalogue asks.
QWidget* buildProfileSetupDestination(const ProductDestinationContext& context);

}  // namespace quorbel
