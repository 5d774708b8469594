#pragma once

#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/text_layout.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace quorbel {

class DecoratedBox;
class ReplayButton;

// The paragraphs of a chat message: each paragraph of the text (blank lines separate them) in
// the English face at 15, line height 1.55, 8 apart; ink unless another colour is given. Lays its
// text out once per width and paints every paragraph itself. Read as one text.
class ConversationBubbleText final : public QWidget, public AccessibleNode, public VisualPaintSource {
public:
    static constexpr qreal fontSize = 15;
    static constexpr qreal lineHeight = 1.55;
    static constexpr qreal paragraphGap = 8;

    explicit ConversationBubbleText(const QString& text, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    const QStringList& paragraphs() const { return paragraphs_; }
    QColor color() const { return color_; }
    // The widest paragraph unwrapped.
    qreal naturalWidth() const;
    // The height at a width, unrounded.
    qreal designHeightForWidth(qreal width) const;
    // The paragraph layouts at the current width (for tests and painters).
    const std::vector<TextLayout>& layouts() const { return layouts_; }

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return paragraphs_.join(QStringLiteral("\n\n")); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutAt(qreal width) const;

    QStringList paragraphs_;
    QColor color_;
    mutable std::vector<TextLayout> layouts_;
    mutable qreal laidOutWidth_ = -1;
    mutable std::optional<qreal> naturalWidth_;
};

// Places a bubble in the width offered: the whole width with `fill`, else its natural width but
// at most 0.8 of the width offered; aligned left or right. As tall as the bubble at that width.
class BubbleRow : public QWidget {
public:
    static constexpr qreal maximumShare = 0.8;

    BubbleRow(QWidget* bubble, Qt::Alignment alignment, bool fill, QWidget* parent = nullptr);

    QWidget* bubble() const { return bubble_; }
    // The bubble's width in a row of `width`.
    int bubbleWidthFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* bubble_;
    Qt::Alignment alignment_;
    bool fill_;
};

// The listen action's id of a tutor bubble: the replay id when given, else the key + "-replay",
// else "chat-bubble-replay".
QString resolvedReplayId(const std::optional<QString>& replayId, const std::optional<QString>& key);

struct TutorBubbleOptions {
    std::optional<QString> key = std::nullopt;
    QString text = {};
    std::optional<QString> replayId = std::nullopt;
    ProductButton::Action onReplay = {};
    std::optional<QString> translationId = std::nullopt;
    ProductButton::Action onTranslate = {};
    bool translating = false;
    bool fillAvailableWidth = false;
};

// The tutor's message: a light paper bubble on the left (radii 22, 22, 6 bottom left, 22) with the
// text, and under it, aligned right, "Listen" and, when the text can be translated, "Translate".
// The translate action is dimmed to 0.55 and inert while the daily allowance is used up, and does
// nothing while a translation runs.
class TutorBubble final : public BubbleRow {
public:
    explicit TutorBubble(TutorBubbleOptions options, QWidget* parent = nullptr);

    const TutorBubbleOptions& options() const { return options_; }
    DecoratedBox* box() const { return box_; }
    ConversationBubbleText* text() const { return text_; }
    ReplayButton* listenAction() const { return listen_; }
    ReplayButton* translateAction() const { return translate_; }

    // Reads the daily allowance again (also done when the bubble enters a tree or its scope changes).
    void refreshAllowance();

protected:
    bool event(QEvent* event) override;

private:
    static DecoratedBox* buildBox(TutorBubbleOptions& options);

    TutorBubbleOptions options_;
    ConversationBubbleText* text_ = nullptr;
    ReplayButton* listen_ = nullptr;
    ReplayButton* translate_ = nullptr;
    DecoratedBox* box_ = nullptr;
    std::optional<bool> blocked_;
};

// The learner's message: a dark bubble on the right (radii 18, 18, 18, 4 bottom right), at most
// 0.8 of the width offered.
class LearnerBubble final : public BubbleRow {
public:
    LearnerBubble(const std::optional<QString>& key, const QString& text, QWidget* parent = nullptr);
    DecoratedBox* box() const { return box_; }
    ConversationBubbleText* text() const { return text_; }

private:
    DecoratedBox* box_;
    ConversationBubbleText* text_;
};

// The tutor's typing indicator in a paper bubble on the left, as wide as the bubble, announced
// once when it appears ("Tutor is typing"). The indicator itself is drawn by the microphone and
// audio-feedback components; the bubble takes it and hides it from accessibility.
class TutorTypingBubble final : public QWidget, public AccessibleNode {
public:
    explicit TutorTypingBubble(QWidget* indicator, QWidget* parent = nullptr);

    DecoratedBox* box() const { return box_; }
    QAccessible::Role accessibleNodeRole() const override { return QAccessible::Grouping; }
    QString accessibleNodeLabel() const override { return label_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString label_;
    DecoratedBox* box_;
    bool announced_ = false;
};

}  // namespace quorbel
