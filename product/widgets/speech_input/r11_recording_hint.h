#pragma once

#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/text/text_layout.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <optional>

namespace quorbel {

// The line that tells the learner how to stop recording: the localized "press {key}" message on
// one line, with a red stop glyph in place of the key (in an 8-wide slot, the 12-wide glyph
// overflowing it by 2 on each side). Read as one text node with "■" in place of the key.
class R11RecordingHint final : public QWidget, public AccessibleNode, public VisualPaintSource {
public:
    static constexpr qreal slotWidth = 8;
    static constexpr qreal slotHeight = 12;
    static constexpr qreal glyphSize = 12;

    // `textKey` names the text ("composer-hint", "profile-composer-hint").
    explicit R11RecordingHint(const QString& textKey, QWidget* parent = nullptr);

    // The message split at the key: the text before it, and after it (none when the message ends
    // with the key or has none).
    static std::pair<QString, std::optional<QString>> parts(const QString& formattedWithMarker);
    const QString& before() const { return before_; }
    const std::optional<QString>& after() const { return after_; }
    // The stop glyph's box in the widget.
    QRectF glyphBox() const;
    // The stop glyph, keyed "composer-hint-stop-glyph".
    std::vector<PaintedVisualElement> paintedVisualElements() const override;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return accessibilityLabel_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal lineHeight() const;

    QString before_;
    std::optional<QString> after_;
    QString accessibilityLabel_;
    TextLayout beforeLayout_;
    std::optional<TextLayout> afterLayout_;
};

}  // namespace quorbel
