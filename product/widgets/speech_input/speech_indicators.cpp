/*
 * Draws three looping indicators whose shapes are computed from the current value of a
 * LoopAnimation. Static functions turn a value into halo, bar or dot measures, the rect functions
 * place them in the widget, and paintEvent() draws them. The recording indicator has a second
 * path: its halos reach outside its own rectangle, so each tick also hands them to a
 * BoxShadowCaster.
 */
#include "product/widgets/speech_input/speech_indicators.h"

#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

constexpr QRgb haloRed = 0xFFBD413F;
constexpr QRgb processingDisc = 0xFF38332A;

// Each index runs 0.15 of a cycle ahead of the one before, and fmod wraps the sum back below 1:
// value 0.9 gives 0.9, 0.05 and 0.2 for indices 0 to 2.
double phaseOf(double value, int index) { return std::fmod(value + 0.15 * index, 1.0); }

}  // namespace

Gradient darkDiscGradient() {
    return Gradient::radialAt(QPointF(-0.3, -0.4), 1.0,
                              {QColor(0xFF5A5045), QColor(0xFF1D1A16), QColor(0xFF0B0A08)}, {0, 0.62, 1});
}

// Growth ends at value 0.6, which is 720 ms of the 1200 ms period; the clamp holds it there for
// the rest. At value 0 the spreads are 0 with alphas 0.35 and 0.75, and from 0.6 on they are 22
// and 12 with alpha 0, so a halo is gone once it is widest.
std::pair<R11RecordingIndicator::Halo, R11RecordingIndicator::Halo> R11RecordingIndicator::halosAt(double value) {
    const double e = easeOutCubic(std::clamp(value / 0.6, 0.0, 1.0));
    return {Halo{22 * e, 0.35 * (1 - e)}, Halo{12 * e, 0.75 * (1 - e)}};
}

R11RecordingIndicator::R11RecordingIndicator(qreal size, int haloHostLevels, QWidget* parent)
    : QWidget(parent), size_(size), caster_(new BoxShadowCaster(this, haloHostLevels)) {
    setObjectName(QStringLiteral("r11-microphone-ring"));
    // Presses on the ring go to the widget beneath it, so a button holding the ring still receives
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    animation_ = new LoopAnimation(this, periodMs, LoopAnimation::Repeat::restart, Scheduler::current(), [this] {
        castHalos();
        update();
    });
    // Must follow the assignment of animation_, because halos() reads the current value through
    // that pointer. It sets the shadows for the starting value without waiting for a tick.
    castHalos();
}

std::vector<BoxShadow> R11RecordingIndicator::haloShadows() const {
    const auto [outer, inner] = halos();
    std::vector<BoxShadow> shadows;
    for (const Halo& halo : {outer, inner}) {
        QColor color = QColor::fromRgba(haloRed);
        color.setAlphaF(std::clamp(halo.alpha, 0.0, 1.0));
        shadows.push_back(BoxShadow::ring(color, halo.spread));
    }
    return shadows;
}

// Runs on each tick, but passes shadows on only when the list has changed. From value 0.6 to the
// end of the period both halos are transparent and filtered out, so the list stays empty and the
// caster is left alone. The radius of half the size makes the cast shape the disc's circle.
void R11RecordingIndicator::castHalos() {
    std::vector<BoxShadow> shadows = haloShadows();
    // A halo without spread lies under the disc: nothing to cast.
    std::erase_if(shadows, [](const BoxShadow& s) { return s.spread <= 0.01 || s.color.alpha() == 0; });
    if (shadows != caster_->shadows()) {
        caster_->setShadows(std::move(shadows), BorderRadii::all(size_ / 2));
    }
}

std::vector<PaintedVisualElement> R11RecordingIndicator::paintedVisualElements() const {
    const QRectF disc(0, 0, size_, size_);
    return {PaintedVisualElement{.key = QStringLiteral("r11-recording-halo-outer"), .rect = disc},
            PaintedVisualElement{.key = QStringLiteral("r11-recording-halo-inner"), .rect = disc}};
}

// A fractional size rounds up, so the disc, drawn from the top left at its exact size, is never
// cut off.
QSize R11RecordingIndicator::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void R11RecordingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, size_, size_);
    paintBoxFill(painter, disc, BorderRadii::all(size_ / 2), std::nullopt, darkDiscGradient());
    // Centred in the disc: at size 52 the stop square runs from 17 to 35 on both axes.
    const QRectF square(disc.center() - QPointF(stopSquareSize / 2, stopSquareSize / 2),
                        QSizeF(stopSquareSize, stopSquareSize));
    paintBoxFill(painter, square, BorderRadii::all(4), QColor::fromRgba(R12Palette::cream), std::nullopt);
}

// Maps a phase of 0 to 1 onto heights from 7 up to 20. At value 0 the phases 0, 0.15 and 0.3 give
// 7, 8.95 and 10.9.
std::array<qreal, 3> R11ProcessingIndicator::barHeightsAt(double value) {
    std::array<qreal, 3> heights{};
    for (int i = 0; i < 3; ++i) {
        heights[i] = 13 * phaseOf(value, i) + 7;
    }
    return heights;
}

R11ProcessingIndicator::R11ProcessingIndicator(QWidget* parent)
    : QWidget(parent), animation_(new LoopAnimation(this, periodMs, LoopAnimation::Repeat::reverse)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// The row is 3 * 4 + 2 * 3 = 18 wide, so it starts at 17 and the bars stand at 17, 24 and 31. Each
// bar is centred on y = 26 and therefore grows up and down equally.
std::array<QRectF, 3> R11ProcessingIndicator::barRects() const {
    const std::array<qreal, 3> heights = barHeightsAt(animation_->value());
    const qreal rowWidth = 3 * barWidth + 2 * barGap;
    const qreal left = (size - rowWidth) / 2;
    const qreal centreY = size / 2;
    std::array<QRectF, 3> rects;
    for (int i = 0; i < 3; ++i) {
        rects[i] = QRectF(left + i * (barWidth + barGap), centreY - heights[i] / 2, barWidth, heights[i]);
    }
    return rects;
}

void R11ProcessingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(processingDisc));
    painter.drawEllipse(QRectF(0, 0, size, size));
    for (const QRectF& bar : barRects()) {
        paintBoxFill(painter, bar, BorderRadii::all(2), QColor::fromRgba(R12Palette::paper), std::nullopt);
    }
}

// Scales the staggered phase to maxRise: value 0 raises the dots by 0, 0.3 and 0.6.
std::array<qreal, 3> R11TypingIndicator::risesAt(double value) {
    std::array<qreal, 3> rises{};
    for (int i = 0; i < 3; ++i) {
        rises[i] = maxRise * phaseOf(value, i);
    }
    return rises;
}

R11TypingIndicator::R11TypingIndicator(QWidget* parent)
    : QWidget(parent), animation_(new LoopAnimation(this, periodMs, LoopAnimation::Repeat::reverse)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// 31 x 9: three dots of 7 with two gaps of 5, and the dot height plus the room for the rise.
QSize R11TypingIndicator::sizeHint() const {
    return {static_cast<int>(3 * dotSize + 2 * dotGap), static_cast<int>(dotSize + maxRise)};
}

// A resting dot has its top at y = 2 and a raised one moves towards 0, so the rise uses up the
// extra height and stays within the widget.
std::array<QRectF, 3> R11TypingIndicator::dotRects() const {
    const std::array<qreal, 3> rises = risesAt(animation_->value());
    std::array<QRectF, 3> rects;
    for (int i = 0; i < 3; ++i) {
        rects[i] = QRectF(i * (dotSize + dotGap), maxRise - rises[i], dotSize, dotSize);
    }
    return rects;
}

void R11TypingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(R12Palette::ink));
    for (const QRectF& dot : dotRects()) {
        painter.drawEllipse(dot);
    }
}

}  // namespace quorbel
