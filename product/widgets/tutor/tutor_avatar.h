#pragma once

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

namespace quorbel {

class BoxShadowCaster;

// A tutor's round portrait: the picture of tutorAssetForId(tutor id), size × size, covering the
// box, clipped to a circle. Pictures never speak: the element around it names the tutor.
class TutorAvatar final : public QWidget {
public:
    TutorAvatar(QString tutorId, qreal size, QWidget* parent = nullptr);

    const QString& asset() const { return asset_; }
    qreal diameter() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString asset_;
    qreal size_;
};

// The portrait of a tutor card: a 126 × 154 arch (top corners 63, bottom 1) with a 3-pixel cream
// border and a gold ring that brighten with `hover` (0..1), on a soft drop shadow; inside, the
// picture 120 × 148, its top corners rounded by 60.
class TutorArchAvatar final : public QWidget, public VisualPaintSource {
public:
    static constexpr qreal archWidth = 126;
    static constexpr qreal archHeight = 154;
    static constexpr qreal borderWidth = 3;

    TutorArchAvatar(QString asset, qreal hover = 0, QWidget* parent = nullptr);

    void setHover(qreal hover);
    qreal hover() const { return hover_; }
    const QString& asset() const { return asset_; }

    // The border and ring colours at a hover value.
    static QColor borderColorAt(qreal hover);
    static QColor ringColorAt(qreal hover);
    static BorderRadii archRadii() { return {63, 63, 1, 1}; }

    // The paint part "avatar": surface and border cream.
    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShadows();

    QString asset_;
    qreal hover_;
    BoxShadowCaster* shadows_;
};

// Mixes two colours: `t` = 0 gives `from`, 1 gives `to`.
QColor blendColors(const QColor& from, const QColor& to, qreal t);

}  // namespace quorbel
