#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <optional>

namespace quorbel {

class StackColumn;
class Text;

// The toggle row of a translation card: the globe, "Translation to English" and "⌃" while open or
// "⌄" while closed; pressing it (pointer, Space, Return) flips the card.
class TranslationToggle final : public ProductButton {
public:
    TranslationToggle(QString id, bool open, Action onToggle, QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    ControlLook look() const override;
    QString accessibleNodeValue() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;
    // The globe, keyed "translation-title-globe".
    std::vector<PaintedVisualElement> paintedVisualElements() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF titleOrigin() const;

    bool open_;
};

// The green card of a held translation: the toggle row, and while open the translated paragraphs
// ("<id>-paragraph-1", ...). It starts open and keeps its state while it stays on screen.
class TutorTranslationCard final : public QWidget, public VisualPaintSource {
public:
    TutorTranslationCard(QString translationId, const QString& translation, bool initiallyOpen = true, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void toggle();
    TranslationToggle* toggleRow() const { return toggle_; }
    QWidget* detail() const { return detail_; }
    const QString& translationId() const { return translationId_; }

    std::vector<VisualPaintPart> visualPaintParts() const override;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString translationId_;
    bool open_;
    StackColumn* column_;
    TranslationToggle* toggle_;
    QWidget* detail_;
};

// The look of a translation being made: the title and "Translating…" in the green card.
class TutorTranslationLoadingCard final : public QWidget {
public:
    explicit TutorTranslationLoadingCard(const QString& translationId, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StackColumn* column_;
};

struct TutorTranslationPresentationOptions {
    QString translationId = {};
    std::optional<QString> translation = std::nullopt;
    // Shown when there is no translation and nothing is loading (the presentation takes it).
    QWidget* placeholder = nullptr;
    bool loading = false;
    bool stretch = false;
    qreal leftInset = 0;
    // The card's width; measured from the source's first decorated box when none.
    std::optional<qreal> width = std::nullopt;
};

// A tutor text and, 10 below it, what belongs under it: the translation card once a translation is
// held, the loading card while one is made, else the caller's placeholder. Without a given width
// the card is as wide as the source's first painted surface less `leftInset`, measured after each
// layout (the first frame shows the card at its own width).
class TutorTranslationPresentation final : public QWidget {
public:
    static constexpr int gap = 10;

    TutorTranslationPresentation(QWidget* source, TutorTranslationPresentationOptions options, QWidget* parent = nullptr);
    ~TutorTranslationPresentation() override;

    // Replaces what can change between builds: the translation, loading, placeholder and width.
    void update(TutorTranslationPresentationOptions options);

    QWidget* source() const { return source_; }
    // The widget under the source, or none.
    QWidget* belowContent() const { return below_; }
    std::optional<qreal> measuredWidth() const { return measuredWidth_; }
    int measurementCount() const { return measurements_; }
    // The width the content under the source gets now, or none for its own width.
    std::optional<qreal> contentWidth() const;

    // The width of the first decorated box (DecoratedBox exactly, not a kind derived from it) in
    // `root`'s subtree, depth first in child order; none when there is none.
    static std::optional<qreal> firstDecoratedWidth(const QWidget& root);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuildBelow();
    void scheduleMeasurement();
    void measureSource();
    int belowWidthFor(int width) const;
    int sourceWidthFor(int width) const;

    QWidget* source_;
    TutorTranslationPresentationOptions options_;
    QWidget* below_ = nullptr;
    std::optional<qreal> measuredWidth_;
    int measurements_ = 0;
    bool measurementPending_ = false;
    std::shared_ptr<bool> alive_;
};

// Sizes a tutor message with its translation outside the conversation: the presentation gets
// min(0.7 × the width offered, `maxWidth`), aligned by `alignment`.
class TutorMessageLayout final : public QWidget {
public:
    static constexpr qreal share = 0.7;

    TutorMessageLayout(TutorTranslationPresentation* presentation, Qt::Alignment alignment, qreal maxWidth, QWidget* parent = nullptr);
    TutorTranslationPresentation* presentation() const { return presentation_; }
    int presentationWidthFor(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TutorTranslationPresentation* presentation_;
    Qt::Alignment alignment_;
    qreal maxWidth_;
};

}  // namespace quorbel
