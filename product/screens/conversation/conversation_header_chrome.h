#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <optional>

namespace quorbel {

class Text;
class VoiceQualityBadge;

// The product's name above the conversation: "QUORBEL" in the serif face, the same in every
// interface language, tagged "app-wordmark" (a `wordmark`) around its text "app-wordmark-text".
class ConversationHeaderWordmark final : public QWidget, public VisualPaintSource {
public:
    explicit ConversationHeaderWordmark(QWidget* parent = nullptr);

    Text* text() const { return text_; }
    // The text declares its part as the secondary ink, though it is drawn in ink.
    std::vector<VisualPaintPart> visualPaintParts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Text* text_;
};

// One bar of the waveform glyph: 2 wide, `height` high, ink, radius 2, centred in `box`.
struct ConversationWaveformBar {
    qreal height = 0;
    static constexpr qreal width = 2;

    void paint(QPainter& painter, const QRectF& slot) const;
};

// The constant 18 x 13 glyph of the voice pill: five ink bars (7, 11, 13, 11, 7 high) 2 apart.
class ConversationVoiceWaveformGlyph final : public QWidget, public VisualPaintSource {
public:
    static constexpr QSize glyphSize{18, 13};
    static constexpr qreal barHeights[] = {7, 11, 13, 11, 7};
    static constexpr qreal barGap = 2;

    explicit ConversationVoiceWaveformGlyph(QWidget* parent = nullptr);

    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override { return glyphSize; }
    QSize minimumSizeHint() const override { return glyphSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What the voice pill shows: the waveform glyph, 6, the voice's name (12.5 semibold, one line)
// and, when the quality is known, 6 and its quality badge "voice-change-entry-quality".
class ConversationVoicePillLabel final : public QWidget {
public:
    ConversationVoicePillLabel(const QString& voiceName, std::optional<VoiceQuality> quality, QWidget* parent = nullptr);

    Text* nameText() const { return name_; }
    VoiceQualityBadge* qualityBadge() const { return badge_; }

private:
    Text* name_;
    VoiceQualityBadge* badge_ = nullptr;
};

}  // namespace quorbel
