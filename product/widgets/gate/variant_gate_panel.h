#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/shared/buttons/product_button.h"

#include <QWidget>

#include <vector>

namespace quorbel {

class R11Cta;
class StackColumn;

// One thing the requested dialect still lacks: its element id and localized label.
struct GateMissingItem {
    QString id;
    QString label;

    friend bool operator==(const GateMissingItem&, const GateMissingItem&) = default;
};

struct VariantGatePanelOptions {
    EnglishDialect currentDialect = EnglishDialect::us;
    EnglishDialect targetDialect = EnglishDialect::uk;
    bool targetSpeechConfirmed = false;
    bool targetHasFemaleVoice = false;
    bool targetHasMaleVoice = false;
    ProductButton::Action onStay = {};
    ProductButton::Action onConfigure = {};
};

// The missing items in order: speech recognition, female voice, male voice, each only when its
// fact is false, labelled for the target dialect with the installed catalogue.
std::vector<GateMissingItem> gateMissingItems(const VariantGatePanelOptions& options);

// The body of the dialect gate: a checklist illustration, the heading and body naming the
// requested dialect, the missing items (each a 420-wide card), and the actions "Stay with …" and
// "Set up now". Holds no state of its own; as narrow as its widest part, its parts centred.
class VariantGatePanel final : public QWidget {
public:
    static constexpr int itemWidth = 420;

    explicit VariantGatePanel(VariantGatePanelOptions options, QWidget* parent = nullptr);

    const std::vector<GateMissingItem>& items() const { return items_; }
    R11Cta* stayAction() const { return stay_; }
    R11Cta* configureAction() const { return configure_; }
    QWidget* illustration() const { return illustration_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<GateMissingItem> items_;
    StackColumn* column_;
    QWidget* illustration_;
    R11Cta* stay_;
    R11Cta* configure_;
};

}  // namespace quorbel
