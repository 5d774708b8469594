#pragma once

#include "product/models/conversation_enums.h"
#include "product/models/conversation_turn.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/text/text_span.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorbel {

class R11Cta;
class ReplayButton;
class StackColumn;
class TutorBubble;
class TutorTranslationPresentation;

// The shown correction as spans: the words between a pair of quotation marks bold (weight 700),
// everything else, the marks included, plain. Read in UTF-16 code units; pairs do not nest; an
// opening mark without its closing leaves the rest of the text plain. The straight apostrophe
// opens only at the start of a word and closes only at the end of one (ASCII letters and digits
// are word characters), so "don't" never closes a quote. An empty text gives no span.
std::vector<TextSpan> buildCorrectionEnglishFormSpans(const QString& text);

// Tells `apply` whether today's allowance is used up when `host` enters a tree and whenever that
// changes (the flag of the nearest DailyUsageScope above it).
void watchDailyAllowance(QWidget* host, std::function<void(bool blocked)> apply);

// Whether a span of the routine above is bold.
bool isCorrectionBoldSpan(const TextSpan& span);

// The width every tutor-side item of the history takes: 0.8 of the history's content width,
// aligned left; the cards under a bubble start 24 further right and end at the same edge.
class TutorTurnWidth final : public QWidget {
public:
    static constexpr qreal share = 0.8;
    static constexpr int cardInset = 24;

    // The turn's width in a history of `available` width, and the width its cards get (never
    // below 0).
    static int turnWidthFor(int available);
    static int contentWidthFor(int available);

    explicit TutorTurnWidth(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* content_;
};

// The slot of a card under a tutor bubble: 24 in from the left, 10 below the item above, the
// card filling the rest of the width.
class TutorAuxiliaryCard final : public QWidget {
public:
    static constexpr int inset = 24;
    static constexpr int gapAbove = 10;

    explicit TutorAuxiliaryCard(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* child_;
};

// The looks of a collapsible tutor card.
enum class InstructionCardVariant { correction, notice, naturalCorrection };

struct InstructionCardColors {
    QColor foreground;
    QColor surface;
    QColor border;
};
InstructionCardColors instructionCardColors(InstructionCardVariant variant);

struct SupplementalTutorCardInputs {
    QString cardId;
    QString title;
    R11Glyph glyph = R11Glyph::pencil;
    // The card's content (the card takes it).
    QWidget* child = nullptr;
    std::optional<QString> toggleKey = std::nullopt;
    std::optional<QString> detailKey = std::nullopt;
    InstructionCardVariant variant = InstructionCardVariant::correction;
    bool initiallyOpen = true;
};

// The title row of a collapsible card: the glyph, the title in the English face and "⌃" while
// open or "⌄" while closed; pressing it (pointer, Space, Return) flips the card. Read as a button
// named by the title whose value tells whether the card is open.
class SupplementalCardToggle final : public ProductButton {
public:
    SupplementalCardToggle(const QString& title, R11Glyph glyph, InstructionCardVariant variant, bool open,
                           Action onToggle, QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    ControlLook look() const override;
    QString accessibleNodeValue() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;
    // The title glyph (with its disc on a correction), keyed "supplemental-card-title-glyph".
    std::vector<PaintedVisualElement> paintedVisualElements() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void paintEvent(QPaintEvent* event) override;
    QMargins padding() const;
    qreal glyphBox() const;
    QRectF titleGlyphRect() const;
    qreal titleGap() const;
    QSize measureHint() const;

    QString title_;
    R11Glyph glyph_;
    InstructionCardVariant variant_;
    bool open_;
    mutable std::optional<QSize> openHint_;
    mutable std::optional<QSize> closedHint_;
};

// A card of the tutor that folds away: its title row, and while open its content. Used by the
// correction note and the names notice. Starts open (unless told otherwise) and keeps its state
// while it stays in the history.
class SupplementalTutorCard final : public QWidget, public VisualPaintSource {
public:
    explicit SupplementalTutorCard(SupplementalTutorCardInputs inputs, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void toggle();
    SupplementalCardToggle* toggleRow() const { return toggle_; }
    QWidget* detail() const { return detail_; }
    InstructionCardVariant variant() const { return variant_; }

    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    InstructionCardVariant variant_;
    bool open_;
    StackColumn* column_;
    SupplementalCardToggle* toggle_;
    QWidget* detail_;
};

struct CorrectionNoteInputs {
    CorrectionKind kind = CorrectionKind::grammar;
    std::optional<QString> form;
    std::optional<QString> explanation;
    QString correctionId;
    ProductButton::Action onReplay = {};
    ProductButton::Action onTrain = {};
};

// The correction note of a reply: the corrected form with its quoted words bold, the explanation in
// the learner's language, and "Listen to the correction" / "Practise with the tutor".
SupplementalTutorCard* buildCorrectionNote(CorrectionNoteInputs inputs);

struct DialectNoteInputs {
    QString idSuffix;
    QString americanForm;
    QString britishForm;
    QString title;
    QString meaning;
    ProductButton::Action onReplay = {};
    QColor surface = QColor::fromRgba(0xFFEEF3EE);
    QColor border = QColor::fromRgba(0xFFCFC3AD);
    QColor foreground = QColor::fromRgba(0xFF1D1A16);
    QString labelId;
};

// The title row of a dialect note (a button whose value tells whether the note is open).
class DialectNoteToggle final : public ProductButton {
public:
    DialectNoteToggle(const QString& title, QString idSuffix, QColor ink, bool open, Action onToggle,
                      QString labelId = {}, QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    ControlLook look() const override;
    QString accessibleNodeValue() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;
    // The title glyph ("dialect-note-title-glyph" and the id suffix) and the title, a text element
    // of its own (the label id).
    std::vector<PaintedVisualElement> paintedVisualElements() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void paintEvent(QPaintEvent* event) override;
    QRectF titleBox() const;
    QRectF glyphRect() const;

    QString title_;
    QString glyphKey_;
    QString labelId_;
    QColor ink_;
    bool open_;
    mutable std::optional<QSize> hint_;
};

// One US/UK difference of a reply: the two forms with their flags, the meaning in the learner's
// language, and "Listen". Starts open; its title row folds it.
class DialectNote final : public QWidget, public VisualPaintSource {
public:
    explicit DialectNote(DialectNoteInputs inputs, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void toggle();
    DialectNoteToggle* toggleRow() const { return toggle_; }

    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    DialectNoteInputs inputs_;
    bool open_ = true;
    StackColumn* column_;
    DialectNoteToggle* toggle_;
    std::vector<QWidget*> openParts_;
};

// One action of an error card.
struct TutorReplyErrorAction {
    QString label;
    std::function<void()> onPressed;
    bool secondary = false;
    // The key and id of the button.
    QString key;
    std::optional<qreal> sidePadding = std::nullopt;
    // Present but without action while today's allowance is used up.
    bool withheldWhileBlocked = false;
};

struct TutorReplyErrorCardInputs {
    QString message;
    std::vector<TutorReplyErrorAction> actions;
    std::optional<QString> alertId = std::nullopt;
    QString cardKey;
    QString messageKey;
    std::optional<QString> messageId = std::nullopt;
};

// The framed error card of a failed reply or translation: the error sign, the message and compact
// actions side by side (wrapping). An action marked so is inert while today's allowance is used
// up. With an alert id the card is an alert element of that id.
class TutorReplyErrorCard final : public QWidget {
public:
    explicit TutorReplyErrorCard(TutorReplyErrorCardInputs inputs, QWidget* parent = nullptr);

    const std::vector<R11Cta*>& actionButtons() const { return buttons_; }
    bool blocked() const { return blocked_.value_or(false); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshAllowance();

    TutorReplyErrorCardInputs inputs_;
    QWidget* card_;
    std::vector<R11Cta*> buttons_;
    std::optional<bool> blocked_;
};

struct TutorTurnInputs {
    TutorReply reply = TutorReply::empty();
    QString turnId;
    QString replayId;
    QString correctionId;
    std::function<void()> onReplay;
    std::function<void(QString, CorrectionKind)> onReplayCorrection;
    std::function<void(QString)> onReplayText;
    // Given in a main conversation only.
    std::function<void()> onTrain;
    QString translationId;
    std::function<void()> onTranslate;
    bool translationFailed = false;
    bool translating = false;
};

// The inputs of a turn as the history fills them (ids from the turn id).
TutorTurnInputs tutorTurnInputsFor(const ConversationTurn& turn);

// One committed tutor reply in the history: the reply bubble with Listen (and Translate until a
// translation is held), the translation, loading or error card under it, the correction note and
// a note per US/UK difference, in 0.8 of the history's width.
class TutorTurn final : public QWidget {
public:
    explicit TutorTurn(TutorTurnInputs inputs, QWidget* parent = nullptr);

    TutorBubble* bubble() const { return bubble_; }
    TutorTranslationPresentation* presentation() const { return presentation_; }
    SupplementalTutorCard* correctionNote() const { return correction_; }
    const std::vector<DialectNote*>& dialectNotes() const { return notes_; }
    TutorTurnWidth* widthBox() const { return width_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    TutorTurnWidth* width_ = nullptr;
    TutorBubble* bubble_ = nullptr;
    TutorTranslationPresentation* presentation_ = nullptr;
    SupplementalTutorCard* correction_ = nullptr;
    std::vector<DialectNote*> notes_;
};

struct ScreenTutorBubbleInputs {
    std::optional<QString> key;
    QString text;
    QString replayId;
    ProductButton::Action onReplay;
    QString translationId;
    ProductButton::Action onTranslate;
    bool translating = false;
};

// The screen's own tutor bubble (the profile questions): at most 748 wide, never filling, a paper
// surface without a border, the text in the ambient face, and always Listen and Translate.
class ScreenTutorBubble final : public QWidget {
public:
    static constexpr int maximumWidth = 748;

    explicit ScreenTutorBubble(ScreenTutorBubbleInputs inputs, QWidget* parent = nullptr);

    ReplayButton* listenAction() const { return listen_; }
    ReplayButton* translateAction() const { return translate_; }
    QWidget* surface() const { return surface_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshAllowance();
    int surfaceWidthFor(int width) const;

    ScreenTutorBubbleInputs inputs_;
    QWidget* surface_;
    StackColumn* column_;
    ReplayButton* listen_;
    ReplayButton* translate_;
    std::optional<bool> blocked_;
};

}  // namespace quorbel
