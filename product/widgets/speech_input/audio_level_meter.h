#pragma once

#include "product/models/microphone_reading.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/visual_element.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

namespace quorbel {

struct AudioLevelMeterStyle {
    QColor color = {};
    qreal barWidth = 4;
    qreal height = 30;
    qreal minBarHeight = 2;
    qreal gap = 4;

    // The composer's meter (4-wide bars, 30 high) and the wizard's (5 wide, 40 high; 36 while a
    // recording time is shown).
    static AudioLevelMeterStyle composer();
    static AudioLevelMeterStyle wizard(bool showsElapsedTime = false);
};

// The bar meter of the live microphone level: one bar per sample, oldest on the left, standing on
// a common baseline, from `minBarHeight` (silence) to `height` (full level). The bars sit
// bottom-centred in the widget. One accessibility node that reads the count of readings as twenty
// whatever the reading holds. With a bar id prefix every bar is an element ("<prefix>-<i>", kind
// meter_bar); with a meter key the meter is one (kind meter).
class AudioLevelMeter final : public QWidget, public AccessibleNode, public VisualPaintSource {
public:
    static inline const QString defaultMeterKey = QStringLiteral("audio-level-meter");
    static inline const QString defaultBarPrefix = QStringLiteral("audio-level-meter-bar");

    AudioLevelMeter(const MicrophoneReading& reading, AudioLevelMeterStyle style,
                    std::optional<QString> barIdPrefix = std::nullopt, std::optional<QString> meterKey = std::nullopt,
                    QWidget* parent = nullptr);

    void setReading(const MicrophoneReading& reading);
    void setLevels(std::vector<double> levels);
    const std::vector<double>& levels() const { return levels_; }
    const AudioLevelMeterStyle& style() const { return style_; }

    // The size of the bar box, and each bar's key and box in the widget.
    QSizeF barBoxSize() const;
    struct Bar {
        QString key;
        QRectF rect;
    };
    std::vector<Bar> bars() const;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::Indicator; }
    QString accessibleNodeLabel() const override;
    std::vector<PaintedVisualElement> paintedVisualElements() const override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> levels_;
    AudioLevelMeterStyle style_;
    std::optional<QString> barIdPrefix_;
};

}  // namespace quorbel
