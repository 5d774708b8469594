#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quorbel {

class ApplicationScreenHostNavigator;
struct ProductDestinationContext;

// The conversation destination's view: the conversation screen of the navigator's context.
QWidget* buildConversationScreen(const ProductDestinationContext& context);

// The conversation screen's train action: starts (or resumes) the training on a turn, without
// waiting. When that fails (a turn without a correction, a data folder that cannot be written) the
// screen stays as it is and the failure goes to the error reporter.
std::function<void(QString turnId)> startTrainingAction(std::weak_ptr<ApplicationScreenHostNavigator> navigator);

}  // namespace quorbel
