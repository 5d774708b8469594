#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <optional>

namespace quorbel {

class R12SoundCircle;

// Which face a replay button shows: the play arrow, or the translate sign on deep green.
enum class ReplayIcon { play, translate };

struct ReplayButtonOptions {
    ReplayIcon icon = ReplayIcon::play;
    // Replaces the icon's glyph.
    std::optional<R11Glyph> glyph = std::nullopt;
    bool disabled = false;
    // The opacity of a disabled button.
    qreal disabledOpacity = 0.5;
};

// The "Listen" or "Translate" button: an outlined paper stadium at least 42 high with a sound
// circle (its glyph at 20) 8 before the label, on a soft shadow; the muted fill under the pointer.
// Its object name and accessibility identifier are its id; the sound circle is "<id>-glyph"
// inside "<id>-glyph-circle". Enabled unless told it is disabled; pressing runs its action.
class ReplayButton final : public ProductButton {
public:
    static constexpr int minimumHeight = 42;
    static constexpr int circleGap = 8;
    static constexpr qreal glyphSize = 20;

    ReplayButton(QString id, QString label, Action onPressed, ReplayButtonOptions options = {},
                 QWidget* parent = nullptr);

    void setOnPressed(Action onPressed);
    void setOptions(ReplayButtonOptions options);
    const ReplayButtonOptions& options() const { return options_; }
    const QString& id() const { return id_; }

    static R11Glyph glyphFor(const ReplayButtonOptions& options);
    static ControlLook lookFor(const ReplayButtonOptions& options, bool hovered);
    static QMarginsF padding() { return {6, 6, 16, 6}; }

    ControlLook look() const override { return lookFor(options_, isHovered()); }
    std::vector<VisualPaintPart> visualPaintParts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF labelBox() const;
    void placeCircle();

    QString id_;
    Action onPressed_;
    ReplayButtonOptions options_;
    QWidget* circleHolder_;
    R12SoundCircle* circle_;
    mutable SingleLineLabel text_;
};

}  // namespace quorbel
