#pragma once

#include "product/models/application_enums.h"

#include <QWidget>

#include <functional>

namespace quorbel {

class ProductWorkArea;
class TopHeader;
class VariantGatePanel;

struct VariantGateScreenInputs {
    EnglishDialect currentDialect = EnglishDialect::us;
    EnglishDialect targetDialect = EnglishDialect::uk;
    bool targetSpeechConfirmed = false;
    bool targetHasFemaleVoice = false;
    bool targetHasMaleVoice = false;
    std::function<void()> onStay;
    std::function<void()> onConfigure;
};

// The dialect gate, shown in place of the conversation when the learner asks for a dialect that is
// not fully set up: the wordmark header (whose back action stays with the current dialect) over the
// gate panel, which lists what is missing and offers to stay or to set the dialect up.
class VariantGateScreen final : public QWidget {
public:
    explicit VariantGateScreen(VariantGateScreenInputs inputs, QWidget* parent = nullptr);

    TopHeader* header() const { return header_; }
    VariantGatePanel* panel() const { return panel_; }
    ProductWorkArea* workArea() const { return workArea_; }

    QSize sizeHint() const override;

private:
    ProductWorkArea* workArea_;
    TopHeader* header_;
    VariantGatePanel* panel_;
};

}  // namespace quorbel
