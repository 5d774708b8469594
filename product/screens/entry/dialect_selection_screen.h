#pragma once

#include "product/models/application_enums.h"

#include <QWidget>

#include <functional>

namespace quorbel {

class ConfigurationStepFrame;
class EntryProductArea;
class OnboardingStepper;
class R11Cta;

// Step 1 of the set-up: the learner picks the English to learn, American or British, on two gold
// buttons under the wizard's stepper. Calls `onSelectDialect` with the choice and `onBack` from
// the header; stores nothing and calls nothing else.
class DialectSelectionScreen final : public QWidget {
public:
    static constexpr int sideInset = 48;
    static constexpr qreal choiceSpacing = 14;

    DialectSelectionScreen(std::function<void(EnglishDialect)> onSelectDialect, std::function<void()> onBack,
                           QWidget* parent = nullptr);

    EntryProductArea* frame() const { return frame_; }
    OnboardingStepper* stepper() const { return stepper_; }
    ConfigurationStepFrame* stepFrame() const { return stepFrame_; }
    R11Cta* choice(EnglishDialect dialect) const { return dialect == EnglishDialect::us ? american_ : british_; }

    QSize sizeHint() const override;

private:
    EntryProductArea* frame_;
    OnboardingStepper* stepper_;
    ConfigurationStepFrame* stepFrame_;
    R11Cta* american_;
    R11Cta* british_;
};

}  // namespace quorbel
