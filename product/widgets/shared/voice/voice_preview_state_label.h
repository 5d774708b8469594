#pragma once

#include "product/widgets/shared/accessible_node.h"

#include <QWidget>

#include <memory>

namespace quorbel {

class AppLocalizations;
class R12SoundCircle;
class Text;

// Three still ink bars (3 wide, 6, 12 and 8 high, 2 apart, radius 2) standing on the foot of a
// 13 × 12 box: a voice sample is playing.
class VoicePreviewIndicator final : public QWidget {
public:
    static constexpr int barWidth = 3;
    static constexpr int barGap = 2;
    static constexpr int boxHeight = 12;
    static constexpr int barHeights[3] = {6, 12, 8};

    explicit VoicePreviewIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {3 * barWidth + 2 * barGap, boxHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The preview label of a voice option, as wide as its content: the play circle (28, its glyph at
// 14, "voice-preview-circle") and "Listen", or while the sample plays the bars and "Playing"; 8
// between them, the text in 14 bold ink. Its texts come from the catalogue installed when it is
// built. Read as one static text, "Listen" or "Playing": the circle and the bars are decoration.
class VoicePreviewStateLabel final : public QWidget, public AccessibleNode {
public:
    static constexpr int gap = 8;
    static inline const QString circleKey = QStringLiteral("voice-preview-circle");

    explicit VoicePreviewStateLabel(bool playing = false, QWidget* parent = nullptr);

    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    Text* text() const { return text_; }

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override;

private:
    void apply();

    std::shared_ptr<const AppLocalizations> texts_;
    bool playing_;
    R12SoundCircle* circle_;
    VoicePreviewIndicator* indicator_;
    Text* text_;
};

}  // namespace quorbel
