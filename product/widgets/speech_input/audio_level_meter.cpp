/*
 * Draws a row of level bars and reports the same bars as visual elements. The levels are stored as
 * given; bars() clamps them and works out each rectangle afresh from the widget's current size, so
 * nothing has to be recomputed on a resize. Painting and reporting both go through bars(), which
 * keeps the reported boxes equal to the painted ones.
 */
#include "product/widgets/speech_input/audio_level_meter.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

AudioLevelMeterStyle AudioLevelMeterStyle::composer() {
    return {QColor::fromRgba(R12Palette::ink), 4, 30, 2, 4};
}

AudioLevelMeterStyle AudioLevelMeterStyle::wizard(bool showsElapsedTime) {
    return {QColor::fromRgba(R12Palette::ink), 5, showsElapsedTime ? 36.0 : 40.0, 2, 4};
}

AudioLevelMeter::AudioLevelMeter(const MicrophoneReading& reading, AudioLevelMeterStyle style,
                                 std::optional<QString> barIdPrefix, std::optional<QString> meterKey, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), barIdPrefix_(std::move(barIdPrefix)) {
    AccessibleNode::registerFactory();
    if (meterKey) {
        markVisualElement(*this, QStringLiteral("meter"), *meterKey);
    } else {
        setObjectName(defaultMeterKey);
    }
    setReading(reading);
}

void AudioLevelMeter::setReading(const MicrophoneReading& reading) {
    setLevels(std::vector<double>(reading.levels().begin(), reading.levels().end()));
}

void AudioLevelMeter::setLevels(std::vector<double> levels) {
    // The size hint depends on the number of levels and not on their values, so a new reading of
    // the same length costs a repaint but no layout.
    if (levels.size() != levels_.size()) {
        updateGeometry();
    }
    levels_ = std::move(levels);
    update();
}

QSizeF AudioLevelMeter::barBoxSize() const {
    const auto n = static_cast<qreal>(levels_.size());
    // Gaps lie only between bars: 20 bars of 4 with gaps of 4 take 80 + 76 = 156. Without the
    // check for zero, an empty list would give a width of minus one gap.
    return {n > 0 ? n * style_.barWidth + (n - 1) * style_.gap : 0, style_.height};
}

std::vector<AudioLevelMeter::Bar> AudioLevelMeter::bars() const {
    const QSizeF box = barBoxSize();
    const qreal left = (width() - box.width()) / 2;
    const qreal bottom = height();
    const QString prefix = barIdPrefix_.value_or(defaultBarPrefix);
    std::vector<Bar> result;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const double level = std::clamp(levels_[i], 0.0, 1.0);
        // The level scales only the part above the minimum: with height 30 and minimum 2, a level
        // of 0.5 gives 28 × 0.5 + 2 = 16, and silence still shows a bar of 2.
        const qreal barHeight = (style_.height - style_.minBarHeight) * level + style_.minBarHeight;
        const qreal x = left + static_cast<qreal>(i) * (style_.barWidth + style_.gap);
        result.push_back({prefix + QLatin1Char('-') + QString::number(i),
                          QRectF(x, bottom - barHeight, style_.barWidth, barHeight)});
    }
    return result;
}

QString AudioLevelMeter::accessibleNodeLabel() const {
    return AppLocalizations::of()->audioLevelMeterAccessibility(MicrophoneReading::kSampleCount);
}

std::vector<PaintedVisualElement> AudioLevelMeter::paintedVisualElements() const {
    std::vector<PaintedVisualElement> elements;
    // Bars are reported only under a prefix the caller chose; the default prefix that bars() falls
    // back on does not count.
    if (!barIdPrefix_) {
        return elements;
    }
    for (const Bar& bar : bars()) {
        VisualElement element;
        element.id = bar.key;
        element.kind = QStringLiteral("meter_bar");
        element.semanticPublicId = bar.key;
        elements.push_back({.element = element,
                            .rect = bar.rect,
                            .paintParts = {VisualPaintPart{QStringLiteral("bar"), {{VisualPaintAspect::surface, style_.color}}, {}, std::nullopt}}});
    }
    return elements;
}

QSize AudioLevelMeter::sizeHint() const {
    const QSizeF box = barBoxSize();
    // Rounds up so that no bar is cut, while the 0.001 keeps floating-point noise from adding a
    // pixel: 156.0001 stays 156, but 156.2 becomes 157.
    return {static_cast<int>(std::ceil(box.width() - 0.001)), static_cast<int>(std::ceil(box.height() - 0.001))};
}

void AudioLevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Bar& bar : bars()) {
        paintBoxFill(painter, bar.rect, BorderRadii::all(3), style_.color, std::nullopt);
    }
}

}  // namespace quorbel
