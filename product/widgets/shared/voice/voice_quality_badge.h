#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace quorbel {

class AppLocalizations;

// The localized name of a speech quality: "Premium", "Enhanced", "Basic" in English.
QString localizedVoiceQualityName(const AppLocalizations& localizations, VoiceQuality quality);

struct VoiceQualityBadgeOptions {
    std::optional<QString> elementId = std::nullopt;
    std::optional<QString> semanticsIdentifier = std::nullopt;
    // Exactly 20.5 high with 9 of side spacing (voice options, summary rows); otherwise 8 of side
    // and 1 of top and bottom spacing around the label.
    bool fixedHeight = false;
};

// The small stadium that shows a system voice's speech quality: flat gold with its edge for
// premium, the muted fill with a muted border for enhanced, only a strong outline for basic. Read
// as one node, "Speech quality: Enhanced" with the value "Enhanced"; tagged `badge` with its
// element id when it has one. Its texts come from the catalogue installed when it is built.
class VoiceQualityBadge final : public QWidget, public AccessibleNode, public VisualPaintSource {
public:
    static constexpr qreal fixedHeightValue = 20.5;

    explicit VoiceQualityBadge(VoiceQuality quality, VoiceQualityBadgeOptions options = {}, QWidget* parent = nullptr);

    void setQuality(VoiceQuality quality);
    VoiceQuality quality() const { return quality_; }
    const VoiceQualityBadgeOptions& options() const { return options_; }
    // The label as shown.
    QString labelText() const;

    // The badge's layers and label colour for a quality.
    static ControlLook lookFor(VoiceQuality quality);
    static VisualElement elementFor(const VoiceQualityBadgeOptions& options);
    QSizeF designSize() const;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override;
    QString accessibleNodeValue() const override { return labelText(); }
    std::vector<VisualPaintPart> visualPaintParts() const override { return {}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMarginsF padding() const;

    std::shared_ptr<const AppLocalizations> texts_;
    VoiceQuality quality_;
    VoiceQualityBadgeOptions options_;
    mutable SingleLineLabel text_;
};

}  // namespace quorbel
