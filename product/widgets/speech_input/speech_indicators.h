#pragma once

#include "product/widgets/animation/loop_animation.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <array>
#include <utility>
#include <vector>

namespace quorbel {

class BoxShadowCaster;

// The dark disc of the microphone, the recording ring and the wizard stepper: a radial gradient
// from a warm dark brown to near black, lit from the top left.
Gradient darkDiscGradient();

// The pulsing ring inside a recording microphone button: a dark disc with a cream stop square and
// two red halos that grow and fade during the first 720 ms of every 1200 ms. The halos reach up to
// 22 outside the disc; they are cast into the widget `haloHostLevels` ancestors up (1: the
// parent), under the disc, so that no container cuts them off.
class R11RecordingIndicator final : public QWidget, public VisualPaintSource {
public:
    static constexpr int periodMs = 1200;
    static constexpr qreal stopSquareSize = 18;

    // One halo: a ring of red at `alpha`, `spread` outside the disc.
    struct Halo {
        qreal spread;
        qreal alpha;
        friend bool operator==(const Halo&, const Halo&) = default;
    };
    // The outer and inner halo at an animation value.
    static std::pair<Halo, Halo> halosAt(double value);

    explicit R11RecordingIndicator(qreal size = 52, int haloHostLevels = 1, QWidget* parent = nullptr);

    LoopAnimation& animation() const { return *animation_; }
    std::pair<Halo, Halo> halos() const { return halosAt(animation_->value()); }
    // The halos as shadows of the disc, outer first.
    std::vector<BoxShadow> haloShadows() const;

    QSize sizeHint() const override;
    // The two halos, each the disc's circle that its ring is cast around.
    std::vector<PaintedVisualElement> paintedVisualElements() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void castHalos();

    qreal size_;
    BoxShadowCaster* caster_;
    LoopAnimation* animation_;
};

// Three paper bars on a dark disc that rise and fall in a wave while speech is transcribed.
class R11ProcessingIndicator final : public QWidget {
public:
    static constexpr int periodMs = 1000;
    static constexpr qreal size = 52;
    static constexpr qreal barWidth = 4;
    static constexpr qreal barGap = 3;
    static constexpr qreal rowHeight = 20;

    // The heights of the three bars at an animation value (7 to 20).
    static std::array<qreal, 3> barHeightsAt(double value);

    explicit R11ProcessingIndicator(QWidget* parent = nullptr);

    LoopAnimation& animation() const { return *animation_; }
    // The bars' boxes now, in the widget.
    std::array<QRectF, 3> barRects() const;

    QSize sizeHint() const override { return QSize(size, size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoopAnimation* animation_;
};

// Three ink dots that bob up by up to 2 while the tutor is typing. The widget is 2 taller than the
// dots, so that the rise stays inside it.
class R11TypingIndicator final : public QWidget {
public:
    static constexpr int periodMs = 1200;
    static constexpr qreal dotSize = 7;
    static constexpr qreal dotGap = 5;
    static constexpr qreal maxRise = 2;

    // How far each dot is raised at an animation value (0 to 2).
    static std::array<qreal, 3> risesAt(double value);

    explicit R11TypingIndicator(QWidget* parent = nullptr);

    LoopAnimation& animation() const { return *animation_; }
    std::array<QRectF, 3> dotRects() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoopAnimation* animation_;
};

}  // namespace quorbel
