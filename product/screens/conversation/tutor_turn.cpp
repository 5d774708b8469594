/*
 * Builds the widgets for one tutor turn: the reply bubble with its translation, then an optional
 * correction card and dialect notes, plus a separate reply bubble with its own listen and
 * translate buttons. The TutorTurn constructor turns its inputs into a column of cards, which
 * TutorTurnWidth narrows to a share of the available width. Widths travel down and heights come
 * back through heightForWidth(), while a card that opens or closes sends a LayoutRequest upwards
 * so that its ancestors measure again. The error card and the separate bubble also follow the
 * daily usage flag through a watcher, which has to be attached after the buttons it changes exist.
 */
#include "product/screens/conversation/tutor_turn.h"

#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/models/conversation_texts.h"
#include "product/widgets/chat/conversation_bubbles.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/onboarding/check_result_screen.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr QRgb inkColor = 0xFF1D1A16;

// A plain QWidget without a layout reports a size hint of -1 by -1, which is not valid. The
// minimum size stands in for it, so that negative numbers do not enter the width and height sums
// of the callers.
QSize hintOf(const QWidget& widget) {
    const QSize hint = widget.sizeHint();
    return hint.isValid() ? hint : widget.minimumSize();
}

// Asks the widget for its height at this width when it can wrap. A widget that does not depend on
// width gives its hint height, and the width is then ignored.
int heightAt(const QWidget& widget, int width) {
    return widget.hasHeightForWidth() ? widget.heightForWidth(width) : hintOf(widget).height();
}

// Tells the parent that this widget's height changed (a card opened or closed).
void askParentForLayout(QWidget& widget) {
    widget.updateGeometry();
    if (QWidget* parent = widget.parentWidget()) {
        // The event is sent rather than posted, so the parent has laid itself out again before
        // this call returns. updateGeometry() alone can leave that until the event loop next runs,
        // and the card would keep its old height until then.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parent, &request);
    }
}

// Puts the same id in the visual element, its public semantic id and the key property, so the
// three lookups cannot drift apart for widgets tagged here.
void tag(QWidget& widget, const QString& id, const QString& kind, bool expose = true) {
    applyVisualElement(widget, VisualElement{.id = id, .kind = kind, .semanticPublicId = id, .exposeSemanticsIdentifier = expose});
    widget.setProperty(elementKeyProperty, id);
}

TextStyle englishStyle(qreal size, int weight = 400, qreal height = 1.4, QRgb color = inkColor) {
    return R12Typography::of().english(TextStyle().withSize(size).withWeight(weight).withHeight(height).withColor(c(color)));
}

TextStyle learnerStyle(qreal size, qreal height, QRgb color = inkColor) {
    return R12Typography::of().sans(TextStyle().withSize(size).withHeight(height).withColor(c(color)));
}

// Only ASCII digits and letters count as part of a word. The apostrophe tests below use this to
// tell a quotation mark from an apostrophe inside a word; spaces, punctuation and the ends of the
// text count as word edges.
bool isCorrectionWordCharacter(QChar ch) {
    const char16_t u = ch.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool wordCharacterBefore(const QString& text, qsizetype i) { return i > 0 && isCorrectionWordCharacter(text[i - 1]); }

// The bound is checked before the index, so the last character of the text simply has no word
// character after it.
bool wordCharacterAfter(const QString& text, qsizetype i) {
    return i + 1 < text.size() && isCorrectionWordCharacter(text[i + 1]);
}

// A straight apostrophe opens a quotation when a word starts right after it and none ends right
// before it. In "don't" it has n before and t after, so it is neither an opening nor a closing
// mark.
bool apostropheOpening(const QString& text, qsizetype i) {
    return text[i] == QLatin1Char('\'') && !wordCharacterBefore(text, i) && wordCharacterAfter(text, i);
}

// The mirror image of apostropheOpening(): a word has to end right before the mark and none may
// start right after it.
bool apostropheClosing(const QString& text, qsizetype i) {
    return text[i] == QLatin1Char('\'') && wordCharacterBefore(text, i) && !wordCharacterAfter(text, i);
}

// This table and the list of marks in findOpening() must stay in step: findClosing() dereferences
// the result without a check, so a mark that is accepted there but missing here would read an
// empty optional. The low mark 0x201E shares its closing mark with 0x201C.
std::optional<QChar> closingMarkOf(QChar opening) {
    switch (opening.unicode()) {
    case u'"': return QChar(u'"');
    case u'\'': return QChar(u'\'');
    case 0x2018: return QChar(0x2019);
    case 0x201C: return QChar(0x201D);
    case 0x201E: return QChar(0x201D);
    default: return std::nullopt;
    }
}

// Returns the index of the first mark at or after the start position that can open a quotation, or
// -1 if there is none. A straight apostrophe has to pass the word-edge test, while the other marks
// count wherever they stand.
qsizetype findOpening(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'"' || u == 0x2018 || u == 0x201C || u == 0x201E || apostropheOpening(text, i)) {
            return i;
        }
    }
    return -1;
}

// The index must come from findOpening(), which guarantees that a closing mark is known for that
// character. The result is -1 when the quotation is not closed.
qsizetype findClosing(const QString& text, qsizetype opening) {
    const QChar mark = *closingMarkOf(text[opening]);
    const bool apostrophe = text[opening] == QLatin1Char('\'');
    for (qsizetype i = opening + 1; i < text.size(); ++i) {
        // The word-edge test applies to straight apostrophes. In 'don't go' the mark at index 4
        // stands between n and t and is passed over, and the one at index 9, after the o and at
        // the end of the text, closes the quotation.
        if (text[i] == mark && (!apostrophe || apostropheClosing(text, i))) {
            return i;
        }
    }
    return -1;
}

void appendPlain(std::vector<TextSpan>& spans, const QString& text) {
    if (!text.isEmpty()) {
        spans.push_back(TextSpan::plain(text));
    }
}

// Repeats a Qt "height changed" request up to the parent once a child asks for layout.
bool relayLayoutRequest(QWidget& widget, QEvent* event) {
    // The layout-only wrappers and the surfaces that hold a single child call this from event()
    // and ignore the result, so QWidget still handles the same event afterwards.
    if (event->type() == QEvent::LayoutRequest) {
        widget.updateGeometry();
        // The widget's own size has not changed, so Qt would send no resize by itself. This one
        // carries equal old and new sizes and serves to run resizeEvent(), which measures the
        // child again and places it at its new height.
        QResizeEvent resize(widget.size(), widget.size());
        QCoreApplication::sendEvent(&widget, &resize);
        return true;
    }
    return false;
}

}  // namespace

namespace {

// Follows the daily usage flag for one host widget and calls back when the value differs from the
// last one delivered. It is a QObject child of the host, so it is destroyed along with it and the
// raw host pointer needs no separate guard.
class AllowanceWatch final : public QObject {
public:
    AllowanceWatch(QWidget* host, std::function<void(bool)> apply) : QObject(host), host_(host), apply_(std::move(apply)) {
        host->installEventFilter(this);
        // The callback runs for the first time here, before the constructor returns. Hosts that
        // start the watch in their own constructor must already have built whatever the callback
        // touches.
        refresh();
    }
    void refresh() {
        const bool blocked = DailyUsageScope::blockedOf(host_);
        // An empty optional is unequal to both true and false, so the first reading is delivered
        // whatever it is. After that, repeated show or parent events with the same flag cause no
        // work.
        if (blocked_ != blocked) {
            // Stored before the callback runs, so an event that comes back here during the
            // callback finds the new value and does not call it again.
            blocked_ = blocked;
            apply_(blocked);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget built before it sits under its scope (the history builds its rows first) reads
        // the flag again when it is shown.
        if (watched == host_ && (event->type() == ScopeChangeEvent::type() || event->type() == QEvent::ParentChange ||
                                 event->type() == QEvent::Show)) {
            refresh();
        }
        // Returning false lets the host receive the event as usual; the watch observes and
        // consumes nothing.
        return false;
    }

private:
    QWidget* host_;
    std::function<void(bool)> apply_;
    std::optional<bool> blocked_;
};

}  // namespace

// No pointer is handed back because the host owns the watch. Calling this twice for one host gives
// two independent watches, both of which call back.
void watchDailyAllowance(QWidget* host, std::function<void(bool)> apply) { new AllowanceWatch(host, std::move(apply)); }

// Correction spans -------------------------------------------------------------------------------

std::vector<TextSpan> buildCorrectionEnglishFormSpans(const QString& text) {
    std::vector<TextSpan> spans;
    qsizetype s = 0;
    while (s < text.size()) {
        const qsizetype p = findOpening(text, s);
        if (p < 0) {
            appendPlain(spans, text.mid(s));
            break;
        }
        const qsizetype closing = findClosing(text, p);
        // Without a closing mark, everything from the current position is added as plain text and
        // the scan ends. The part before the mark has not been added yet, so starting at s rather
        // than p keeps it.
        if (closing < 0) {
            appendPlain(spans, text.mid(s));
            break;
        }
        appendPlain(spans, text.mid(s, p - s));
        appendPlain(spans, text.mid(p, 1));
        const QString inner = text.mid(p + 1, closing - p - 1);
        // Two marks with nothing between them add just the two marks, with no empty bold span.
        if (!inner.isEmpty()) {
            spans.push_back(TextSpan::plain(inner, TextStyle().withWeight(700)));
        }
        appendPlain(spans, text.mid(closing, 1));
        // Continuing after the closing mark keeps it from being read as the opening of another
        // quotation, which matters for the straight marks, where both ends are the same character.
        s = closing + 1;
    }
    return spans;
}

// Recognises the bold spans by their weight, so the number must match the one set in
// buildCorrectionEnglishFormSpans().
bool isCorrectionBoldSpan(const TextSpan& span) { return span.style.weight == 700; }

// TutorTurnWidth ---------------------------------------------------------------------------------

int TutorTurnWidth::turnWidthFor(int available) {
    // Rounded down, but 0.8 × 1000 is 800 however the product comes out in binary.
    return std::max(0, static_cast<int>(std::floor(share * available + 1e-6)));
}

// The width left for content once the card inset is taken from the turn. The clamp gives 0 rather
// than a negative width when the turn is narrower than the inset.
int TutorTurnWidth::contentWidthFor(int available) { return std::max(0, turnWidthFor(available) - cardInset); }

TutorTurnWidth::TutorTurnWidth(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    declareLayoutOnlyWidget<TutorTurnWidth>();
    // Reparenting hands ownership of the content to this widget, so callers pass in a widget they
    // have just created and need not delete it.
    content_->setParent(this);
}

// Reports the natural size of the content without the share applied. The narrowing happens in
// heightForWidth() and resizeEvent(), once an actual width is known.
QSize TutorTurnWidth::sizeHint() const {
    const int width = hintOf(*content_).width();
    return {width, heightAt(*content_, width)};
}

// Measures at the narrowed width, the same one resizeEvent() gives the content. Measuring at the
// full width would count too few wrapped lines and cut off the end of the text.
int TutorTurnWidth::heightForWidth(int width) const { return heightAt(*content_, turnWidthFor(width)); }

void TutorTurnWidth::resizeEvent(QResizeEvent*) {
    const int w = turnWidthFor(width());
    // The content starts at the left edge, and the rest of the width stays empty on its right.
    content_->setGeometry(0, 0, w, heightAt(*content_, w));
}

bool TutorTurnWidth::event(QEvent* event) {
    // The relay comes first, so the content already has its new geometry when QWidget handles the
    // event.
    relayLayoutRequest(*this, event);
    return QWidget::event(event);
}

// TutorAuxiliaryCard -----------------------------------------------------------------------------

TutorAuxiliaryCard::TutorAuxiliaryCard(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    declareLayoutOnlyWidget<TutorAuxiliaryCard>();
    child_->setParent(this);
}

// Adds the inset to the child's natural width, so that heightForWidth(), which takes it off again,
// measures the child at exactly that natural width.
QSize TutorAuxiliaryCard::sizeHint() const {
    const int width = inset + hintOf(*child_).width();
    return {width, heightForWidth(width)};
}

// The gap above is part of this widget's height, so the column that holds the card needs no
// spacing of its own. The subtraction and clamp here must match resizeEvent(), or the child would
// be measured at one width and shown at another.
int TutorAuxiliaryCard::heightForWidth(int width) const {
    return gapAbove + heightAt(*child_, std::max(0, width - inset));
}

void TutorAuxiliaryCard::resizeEvent(QResizeEvent*) {
    const int w = std::max(0, width() - inset);
    child_->setGeometry(inset, gapAbove, w, heightAt(*child_, w));
}

bool TutorAuxiliaryCard::event(QEvent* event) {
    relayLayoutRequest(*this, event);
    return QWidget::event(event);
}

// SupplementalTutorCard --------------------------------------------------------------------------

InstructionCardColors instructionCardColors(InstructionCardVariant variant) {
    // Corrections and notices share one palette and differ in padding, and corrections also have
    // the larger disc behind the glyph. A new variant needs a case here, since the fallback below
    // returns default colours.
    switch (variant) {
    case InstructionCardVariant::correction:
    case InstructionCardVariant::notice: return {c(0xFF9A3413), c(0xFFFBF1E9), c(0xFFEDCDBD)};
    case InstructionCardVariant::naturalCorrection: return {c(0xFF2F6B45), c(0xFFE8F1E9), c(0xFFB8D3BD)};
    }
    return {};
}

namespace {

TextStyle cardTitleStyle(InstructionCardVariant variant) {
    return englishStyle(12.5, 700, 1.4, instructionCardColors(variant).foreground.rgba());
}

TextStyle indicatorStyle(QColor color) {
    return R12Typography::of().sans(TextStyle().withSize(13).withHeight(1.0).withColor(color));
}

}  // namespace

SupplementalCardToggle::SupplementalCardToggle(const QString& title, R11Glyph glyph, InstructionCardVariant variant,
                                               bool open, Action onToggle, QWidget* parent)
    : ProductButton(parent, title), title_(title), glyph_(glyph), variant_(variant), open_(open) {
    setShapeRadii(BorderRadii::all(14));
    setAction(std::move(onToggle));
    refreshLook();
}

// Pressing the button does not change this state by itself. The action calls the card, and the
// card calls back here, so the card's flag and the arrow have one source.
void SupplementalCardToggle::setOpen(bool open) {
    open_ = open;
    // The arrow character is the button's accessible value, so a change of state is announced as a
    // change of value. The flag is set first because accessibleNodeValue() reads it.
    QAccessibleValueChangeEvent changed(this, accessibleNodeValue());
    QAccessible::updateAccessibility(&changed);
    // A notice has a different bottom padding when open, so the height hint can change along with
    // the state and the parent has to ask again.
    updateGeometry();
    update();
}

ControlLook SupplementalCardToggle::look() const {
    ControlLook look;
    look.label = instructionCardColors(variant_).foreground;
    return look;
}

QString SupplementalCardToggle::accessibleNodeValue() const {
    return open_ ? QStringLiteral("⌃") : QStringLiteral("⌄");
}

std::vector<VisualPaintPart> SupplementalCardToggle::visualPaintParts() const {
    const QColor colour = instructionCardColors(variant_).foreground;
    return {paintPart("label", {{VisualPaintAspect::foreground, colour}}), paintPart("indicator", {{VisualPaintAspect::glyph, colour}})};
}

QMargins SupplementalCardToggle::padding() const {
    if (variant_ == InstructionCardVariant::notice) {
        // An open notice drops its bottom padding because the detail below brings a top padding of
        // 8; a closed one needs 13 to finish the card. This is why the size hint is cached
        // separately for open and closed.
        return QMargins(16, 11, 16, open_ ? 0 : 13);
    }
    return QMargins(16, 10, 16, 10);
}

// The correction's box is the 30-pixel disc, inside which a 14-pixel glyph is drawn. In the other
// variants the box is the glyph itself.
qreal SupplementalCardToggle::glyphBox() const { return variant_ == InstructionCardVariant::correction ? 30 : 14; }

QRectF SupplementalCardToggle::titleGlyphRect() const {
    const QMargins pad = padding();
    // Centres the box in the space between the paddings, not in the whole button. With a height of
    // 50 and paddings of 10, the centre is 10 + 30 / 2 = 25, and a box of 30 starts at 10.
    const qreal rowCentre = pad.top() + (height() - pad.top() - pad.bottom()) / 2.0;
    return {qreal(pad.left()), rowCentre - glyphBox() / 2, glyphBox(), glyphBox()};
}

std::vector<PaintedVisualElement> SupplementalCardToggle::paintedVisualElements() const {
    // The glyph is painted and has no widget of its own, so its place is reported here.
    // paintEvent() draws into the same rectangle, which keeps the report and the picture together.
    return {PaintedVisualElement{.key = QStringLiteral("supplemental-card-title-glyph"), .rect = titleGlyphRect()}};
}

qreal SupplementalCardToggle::titleGap() const { return variant_ == InstructionCardVariant::correction ? 10 : 6; }

QSize SupplementalCardToggle::sizeHint() const {
    // Measured once per state: the title and the looks never change, and a card's height is asked
    // for at every level of the history's layout.
    std::optional<QSize>& known = open_ ? openHint_ : closedHint_;
    if (!known) {
        known = measureHint();
    }
    return *known;
}

// The hint must allow for the same pieces that paintEvent() lays out. For a correction the fixed
// part of the width is 16 + 30 + 10 + 8 + 16 = 80, to which the title and the arrow are added.
// Both sizes are rounded up, because rounding down could leave the title a fraction too narrow.
QSize SupplementalCardToggle::measureHint() const {
    const SingleLineLabel title(title_, cardTitleStyle(variant_));
    const SingleLineLabel indicator(QStringLiteral("⌃"), indicatorStyle(Qt::black));
    const QMargins pad = padding();
    const qreal rowHeight = std::max({glyphBox(), title.height(), indicator.height()});
    const qreal width = pad.left() + glyphBox() + titleGap() + title.naturalWidth() + 8 + indicator.naturalWidth() + pad.right();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(pad.top() + rowHeight + pad.bottom()))};
}

// The title stays on a single line, so the width has no effect on the height.
int SupplementalCardToggle::heightForWidth(int) const { return sizeHint().height(); }

void SupplementalCardToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, QRectF(rect()), look());
    const QColor colour = instructionCardColors(variant_).foreground;
    const QMargins pad = padding();
    const QRectF row(pad.left(), pad.top(), width() - pad.left() - pad.right(), height() - pad.top() - pad.bottom());
    const qreal box = glyphBox();
    const QRectF glyphRect = titleGlyphRect();
    if (variant_ == InstructionCardVariant::correction) {
        BoxDecoration disc;
        disc.gradient = Gradient::radialAt(QPointF(-0.3, -0.4), 1.0, {c(0xFFE3693D), c(0xFFB8401A), c(0xFF8F2F10)}, {0, 0.6, 1.0});
        disc.radii = BorderRadii::all(box / 2);
        paintBoxDecoration(painter, glyphRect, disc);
        // Places the 14-pixel glyph in the middle of the disc by going back half its size from the
        // centre. The disc has to be painted first, or it would cover the glyph.
        GlyphPainter{glyph_, c(0xFFFDFBF7), 2}.paint(painter, QRectF(glyphRect.center() - QPointF(7, 7), QSizeF(14, 14)));
    } else {
        GlyphPainter{glyph_, colour, 2}.paint(painter, glyphRect);
    }
    const SingleLineLabel indicator(open_ ? QStringLiteral("⌃") : QStringLiteral("⌄"), indicatorStyle(colour));
    const qreal indicatorWidth = indicator.naturalWidth();
    indicator.paint(painter, QRectF(row.right() - indicatorWidth, row.top(), indicatorWidth + 1, row.height()));
    const qreal titleLeft = glyphRect.right() + titleGap();
    const SingleLineLabel title(title_, cardTitleStyle(variant_));
    // The title gets what lies between the glyph and the arrow, less a gap of 8. In a correction
    // 300 wide with an arrow of 10, the row ends at 284 and the title starts at 56, which leaves
    // 284 - 10 - 8 - 56 = 210. A very narrow button gives 0 instead of a negative width.
    title.paint(painter, QRectF(titleLeft, row.top(), std::max<qreal>(0, row.right() - indicatorWidth - 8 - titleLeft), row.height()));
}

SupplementalTutorCard::SupplementalTutorCard(SupplementalTutorCardInputs inputs, QWidget* parent)
    : QWidget(parent), variant_(inputs.variant), open_(inputs.initiallyOpen), column_(new StackColumn(this)) {
    // The ids of the card, its toggle and its detail are built from cardId, so it must differ
    // between cards that need to be told apart.
    const QString cardElement = inputs.cardId + QStringLiteral("-card");
    applyVisualElement(*this, VisualElement{.id = cardElement, .kind = QStringLiteral("card"), .exposeSemanticsIdentifier = false});
    setProperty(elementKeyProperty, cardElement);
    MacosFrameSemantics{cardElement, inputs.title, true}.wrap(*this);

    // The action is held by the button and could be run at a time when the card is already gone.
    // The guarded pointer then reads as null and the press does nothing.
    QPointer<SupplementalTutorCard> self(this);
    toggle_ = new SupplementalCardToggle(inputs.title, inputs.glyph, variant_, open_, [self] {
        if (self) {
            self->toggle();
        }
    });
    applyVisualElement(*toggle_, VisualElement{.id = inputs.cardId + QStringLiteral("-toggle"), .kind = QStringLiteral("button")});
    toggle_->setProperty(elementKeyProperty, inputs.toggleKey.value_or(inputs.cardId + QStringLiteral("-toggle-element")));
    column_->add(toggle_);

    auto* content = new StackColumn();
    content->setPadding(variant_ == InstructionCardVariant::notice ? QMargins(16, 8, 16, 13) : QMargins(16, 2, 16, 12));
    // A card without a child still gets a detail area, which then consists of its padding alone.
    if (inputs.child) {
        content->add(inputs.child);
    }
    detail_ = new PaintPartBox(content, paintPart("detail-text", {{VisualPaintAspect::foreground, c(inkColor)}}));
    applyVisualElement(*detail_, VisualElement{.id = inputs.cardId + QStringLiteral("-detail"),
                                               .kind = QStringLiteral("card"),
                                               .inheritedPaintAspects = {VisualPaintAspect::surface, VisualPaintAspect::border}});
    detail_->setProperty(elementKeyProperty, inputs.detailKey.value_or(inputs.cardId + QStringLiteral("-detail-element")));
    column_->add(detail_);
    // The detail is built in both states and merely hidden when the card starts closed, so opening
    // it later creates no widgets.
    detail_->setVisible(open_);
}

// The order matters: the toggle and the detail must be in their new state before the column
// measures, and the column must be placed before the parent is asked for a new height. The parent
// then resizes this card around content that is already laid out.
void SupplementalTutorCard::toggle() {
    open_ = !open_;
    toggle_->setOpen(open_);
    detail_->setVisible(open_);
    column_->updateGeometry();
    // resizeEvent() does not use its argument, so it can be called with null to place the column
    // again at the current width.
    resizeEvent(nullptr);
    askParentForLayout(*this);
}

std::vector<VisualPaintPart> SupplementalTutorCard::visualPaintParts() const {
    const InstructionCardColors colours = instructionCardColors(variant_);
    return {paintPart("correction-container", {{VisualPaintAspect::surface, colours.surface}, {VisualPaintAspect::border, colours.border}})};
}

QSize SupplementalTutorCard::sizeHint() const {
    // The toggle is considered on its own as well, so the hint is never narrower than the title
    // row needs.
    const int width = std::max(column_->sizeHint().width(), toggle_->sizeHint().width());
    return {width, heightForWidth(width)};
}

int SupplementalTutorCard::heightForWidth(int width) const { return column_->heightForWidth(width); }

void SupplementalTutorCard::resizeEvent(QResizeEvent*) { column_->setGeometry(0, 0, width(), column_->heightForWidth(width())); }

bool SupplementalTutorCard::event(QEvent* event) {
    // A child whose size changed, such as text that now wraps differently, takes the same path as
    // toggle(): place the column first, then pass the request up.
    if (event->type() == QEvent::LayoutRequest) {
        resizeEvent(nullptr);
        askParentForLayout(*this);
    }
    return QWidget::event(event);
}

void SupplementalTutorCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const InstructionCardColors colours = instructionCardColors(variant_);
    BoxDecoration card;
    card.color = colours.surface;
    card.border = BoxBorder{colours.border, 1};
    card.radii = BorderRadii::all(14);
    paintBoxDecoration(painter, QRectF(rect()), card);
}

// Correction note --------------------------------------------------------------------------------

SupplementalTutorCard* buildCorrectionNote(CorrectionNoteInputs inputs) {
    // Returns a card without a parent, which the caller has to place in a widget that takes
    // ownership. The form and the explanation are each optional, and whatever is absent leaves no
    // row behind.
    const bool natural = inputs.kind == CorrectionKind::natural;
    auto* body = new StackColumn();
    if (inputs.form) {
        // The form is put into the shared sentence first and the whole sentence is then searched
        // for quotation marks. What becomes bold is therefore decided by the marks in the finished
        // sentence, not by where the form was inserted.
        std::vector<TextSpan> spans = buildCorrectionEnglishFormSpans(
            sharedText(SharedText::correctionFormShown, {{QStringLiteral("form"), *inputs.form}}));
        auto* form = new Text(TextSpan::of(std::move(spans), englishStyle(13.5, 400, 1.55)));
        form->setObjectName(QStringLiteral("correction-form"));
        body->add(form);
    }
    if (inputs.explanation) {
        auto* explanation = new Text(*inputs.explanation, learnerStyle(13.5, 1.55));
        explanation->setObjectName(QStringLiteral("correction-explanation-text"));
        // The gap belongs between the two texts, so it is left out when the explanation comes
        // first.
        body->add(explanation, inputs.form ? 8 : 0);
    }
    // Two nested columns hold the same content because a widget carries one id, and both the outer
    // and the inner text element need to be found by theirs.
    auto* right = new StackColumn();
    right->add(body);
    tag(*right, QStringLiteral("correction-right"), QStringLiteral("text"));
    auto* explanationElement = new StackColumn();
    explanationElement->add(right);
    tag(*explanationElement, QStringLiteral("correction-explanation"), QStringLiteral("text"));

    auto* child = new StackColumn();
    child->add(explanationElement, 0, StackColumn::Placement::fill);
    // The row is created when at least one action exists, so a note without actions has no empty
    // strip at its end.
    if (inputs.onReplay || inputs.onTrain) {
        auto* row = new WrapRow(8, 8, WrapRow::RunAlignment::end);
        if (inputs.onReplay) {
            const QString id = inputs.correctionId + QStringLiteral("-replay");
            auto* replay = new ReplayButton(id, AppLocalizations::of()->conversationCorrectionReplayAccessibility(),
                                            inputs.onReplay);
            // Set again after construction so that the identifier is not exposed for this button,
            // while its id and public id stay the same. The key property on the next statement is
            // fixed and does not contain the correction id.
            applyVisualElement(*replay, VisualElement{.id = id, .kind = QStringLiteral("button"), .semanticPublicId = id,
                                                      .exposeSemanticsIdentifier = false});
            replay->setProperty(elementKeyProperty, QStringLiteral("correction-replay-element"));
            row->addWidget(replay);
        }
        if (inputs.onTrain) {
            auto* train = new ReplayButton(inputs.correctionId + QStringLiteral("-train"),
                                           AppLocalizations::of()->conversationCorrectionTrainAction(), inputs.onTrain,
                                           ReplayButtonOptions{.glyph = R11Glyph::practice});
            row->addWidget(train);
        }
        child->add(row, inputs.onReplay ? 8 : 0, StackColumn::Placement::fill);
    }

    SupplementalTutorCardInputs card;
    card.cardId = inputs.correctionId;
    card.title = sharedText(natural ? SharedText::correctionTitleNatural : SharedText::correctionTitleGrammar);
    card.glyph = natural ? R11Glyph::bubble : R11Glyph::pencil;
    card.child = child;
    card.toggleKey = QStringLiteral("correction-toggle-element");
    card.detailKey = QStringLiteral("correction-detail-element");
    card.variant = natural ? InstructionCardVariant::naturalCorrection : InstructionCardVariant::correction;
    // A correction starts open, so its text can be read without a press.
    card.initiallyOpen = true;
    return new SupplementalTutorCard(std::move(card));
}

// Dialect note -----------------------------------------------------------------------------------

DialectNoteToggle::DialectNoteToggle(const QString& title, QString idSuffix, QColor ink, bool open, Action onToggle,
                                     QString labelId, QWidget* parent)
    : ProductButton(parent, title),
      title_(title),
      glyphKey_(QStringLiteral("dialect-note-title-glyph") + idSuffix),
      labelId_(std::move(labelId)),
      ink_(std::move(ink)),
      open_(open) {
    // The suffix keeps the ids of several notes in one turn apart; it is empty for the first note
    // that TutorTurn builds.
    const QString id = QStringLiteral("dialect-note-toggle") + idSuffix;
    tag(*this, id, QStringLiteral("button"));
    setShapeRadii(BorderRadii::all(8));
    setAction(std::move(onToggle));
    refreshLook();
}

// Unlike the toggle of the supplemental card, this one does not request a new geometry: its hint
// is the same open or closed, and a repaint is enough to turn the arrow.
void DialectNoteToggle::setOpen(bool open) {
    open_ = open;
    QAccessibleValueChangeEvent changed(this, accessibleNodeValue());
    QAccessible::updateAccessibility(&changed);
    update();
}

ControlLook DialectNoteToggle::look() const {
    ControlLook look;
    look.label = ink_;
    return look;
}

QString DialectNoteToggle::accessibleNodeValue() const { return open_ ? QStringLiteral("⌃") : QStringLiteral("⌄"); }

std::vector<VisualPaintPart> DialectNoteToggle::visualPaintParts() const {
    return {paintPart("indicator", {{VisualPaintAspect::glyph, ink_}})};
}

QSize DialectNoteToggle::sizeHint() const {
    // Measured once: the title and the looks never change.
    if (!hint_) {
        const SingleLineLabel title(title_, englishStyle(12.5, 700, 1.4, ink_.rgba()));
        const SingleLineLabel indicator(QStringLiteral("⌃"), indicatorStyle(ink_));
        const qreal h = std::max({qreal(14), title.height(), indicator.height()});
        // The fixed part of the width is 14 for the glyph, 6 for the gap after it and 8 before the
        // arrow, so 28 plus the title and the arrow. titleBox() and glyphRect() divide up the
        // width by the same numbers, and a change to one needs the others to follow.
        hint_ = QSize(static_cast<int>(std::ceil(14 + 6 + title.naturalWidth() + 8 + indicator.naturalWidth())),
                      static_cast<int>(std::ceil(h)));
    }
    return *hint_;
}

int DialectNoteToggle::heightForWidth(int) const { return sizeHint().height(); }

QRectF DialectNoteToggle::titleBox() const {
    const SingleLineLabel indicator(QStringLiteral("⌃"), indicatorStyle(ink_));
    // The title starts at 20, after the glyph and its gap. With a width of 200 and an arrow of 10,
    // it gets 200 - 20 - 10 - 8 = 162.
    return QRectF(20, 0, std::max<qreal>(0, width() - 20 - indicator.naturalWidth() - 8), height());
}

// Centred vertically by going up half of 14 from the middle: a button 20 high has its middle at
// 10, so the glyph starts at 3.
QRectF DialectNoteToggle::glyphRect() const { return {0, QRectF(rect()).center().y() - 7, 14, 14}; }

std::vector<PaintedVisualElement> DialectNoteToggle::paintedVisualElements() const {
    std::vector<PaintedVisualElement> elements{PaintedVisualElement{.key = glyphKey_, .rect = glyphRect()}};
    // The painted title is reported as a text element of its own when the caller supplied an id
    // for it; otherwise the glyph is the one element reported.
    if (!labelId_.isEmpty()) {
        elements.push_back(PaintedVisualElement{
            .element = VisualElement{.id = labelId_, .kind = QStringLiteral("text"), .semanticPublicId = labelId_},
            .rect = titleBox(),
            .label = title_,
            .paintParts = {paintPart("label", {{VisualPaintAspect::foreground, ink_}})}});
    }
    return elements;
}

void DialectNoteToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, QRectF(rect()), look());
    const QRectF row(rect());
    GlyphPainter{R11Glyph::forkedArrow, ink_, 2}.paint(painter, glyphRect());
    const SingleLineLabel indicator(open_ ? QStringLiteral("⌃") : QStringLiteral("⌄"), indicatorStyle(ink_));
    const qreal indicatorWidth = indicator.naturalWidth();
    indicator.paint(painter, QRectF(row.right() - indicatorWidth, 0, indicatorWidth + 1, row.height()));
    const SingleLineLabel title(title_, englishStyle(12.5, 700, 1.4, ink_.rgba()));
    title.paint(painter, titleBox());
}

DialectNote::DialectNote(DialectNoteInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), column_(new StackColumn(this)) {
    // The inputs have been moved into the member, so the constructor body has to read from
    // inputs_; the parameter no longer holds dependable values.
    const QString& suffix = inputs_.idSuffix;
    column_->setPadding(QMargins(14, 12, 14, 12));
    // Guards the press in the same way as in the supplemental card: once the note is gone, the
    // action does nothing.
    QPointer<DialectNote> self(this);
    toggle_ = new DialectNoteToggle(
        inputs_.title, suffix, inputs_.foreground, open_,
        [self] {
            if (self) {
                self->toggle();
            }
        },
        inputs_.labelId);
    // The title is its own text element for the capture; the button reads it.
    toggle_->setAccessibleName(inputs_.title);
    column_->add(toggle_);

    const QRgb ink = inputs_.foreground.rgba();
    // The weight of 700 is set on the two forms alone. Flags and separator take the surrounding
    // style, as do the size and colour of the forms.
    TextSpan forms = TextSpan::of({TextSpan::plain(QStringLiteral("🇺🇸 ")),
                                   TextSpan::plain(inputs_.americanForm, TextStyle().withWeight(700)),
                                   TextSpan::plain(QStringLiteral(" · 🇬🇧 ")),
                                   TextSpan::plain(inputs_.britishForm, TextStyle().withWeight(700))},
                                  englishStyle(13.5, 400, 1.55, ink));
    auto* formsText = new Text(forms);
    tag(*formsText, QStringLiteral("dialect-note-forms") + suffix, QStringLiteral("text"));
    column_->add(formsText, 5);
    auto* meaning = new Text(inputs_.meaning, learnerStyle(13.5, 1.55, ink));
    tag(*meaning, QStringLiteral("dialect-note-explanation") + suffix, QStringLiteral("text"));
    column_->add(meaning, 4);
    auto* replay = new ReplayButton(QStringLiteral("dialect-note-replay") + suffix, AppLocalizations::of()->commonListen(),
                                    inputs_.onReplay);
    column_->add(replay, 8, StackColumn::Placement::end);
    // These are the parts that toggle() hides and shows. They are left visible here whatever open_
    // says, so open_ has to start as true for the arrow and the content to agree.
    openParts_ = {formsText, meaning, replay};
}

void DialectNote::toggle() {
    open_ = !open_;
    toggle_->setOpen(open_);
    // The parts are hidden one by one, while the column keeps its padding of 12 above and below,
    // so a closed note is still an evenly padded card around its title.
    for (QWidget* part : openParts_) {
        part->setVisible(open_);
    }
    column_->updateGeometry();
    resizeEvent(nullptr);
    // Comes last, because the parent measures this note during the call and must find the column
    // in its new state.
    askParentForLayout(*this);
}

std::vector<VisualPaintPart> DialectNote::visualPaintParts() const {
    return {paintPart("primary", {{VisualPaintAspect::surface, inputs_.surface},
                                  {VisualPaintAspect::border, inputs_.border},
                                  {VisualPaintAspect::foreground, inputs_.foreground}})};
}

QSize DialectNote::sizeHint() const {
    const int width = column_->sizeHint().width();
    return {width, heightForWidth(width)};
}

int DialectNote::heightForWidth(int width) const { return column_->heightForWidth(width); }

void DialectNote::resizeEvent(QResizeEvent*) { column_->setGeometry(0, 0, width(), column_->heightForWidth(width())); }

bool DialectNote::event(QEvent* event) {
    // Requests from the column arrive here, and handing them on with a sent event lets the wrapper
    // around the note adjust within the same pass.
    if (event->type() == QEvent::LayoutRequest) {
        resizeEvent(nullptr);
        askParentForLayout(*this);
    }
    return QWidget::event(event);
}

void DialectNote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BoxDecoration card;
    card.color = inputs_.surface;
    card.border = BoxBorder{inputs_.border, 1};
    card.radii = BorderRadii::all(14);
    paintBoxDecoration(painter, QRectF(rect()), card);
}

// TutorReplyErrorCard ----------------------------------------------------------------------------

TutorReplyErrorCard::TutorReplyErrorCard(TutorReplyErrorCardInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    CheckResultInputs panel;
    panel.title = inputs_.message;
    panel.icon = R11Glyph::info;
    // In the conversation the card's tint says "error": the message starts at the card's top, with no
    // badge above it.
    panel.showIcon = false;
    panel.alignment = CheckResultAlignment::start;
    panel.titleStyle = R12Typography::of().sans(TextStyle().withSize(14).withWeight(600).withHeight(1.5));
    if (inputs_.messageId) {
        panel.titleId = *inputs_.messageId;
    }
    panel.titleKey = inputs_.messageKey;
    panel.actionsGap = 10;
    panel.actionSpacing = 8;
    panel.compactActions = true;
    panel.actionHeight = 36;
    // Actions are added in the order of the inputs. refreshAllowance() pairs buttons and actions
    // by index, so leaving out or reordering an action here would attach callbacks to the wrong
    // buttons.
    for (const TutorReplyErrorAction& action : inputs_.actions) {
        R11ResultAction result;
        result.label = action.label;
        result.onPressed = action.onPressed;
        result.secondary = action.secondary;
        result.buttonKey = action.key;
        result.semanticsId = action.key;
        result.height = 36;
        // Without a value the padding keeps its default; a given value of 12, for instance, sets
        // 12 on the left and right and 0 above and below.
        if (action.sidePadding) {
            result.padding = QMarginsF(*action.sidePadding, 0, *action.sidePadding, 0);
        }
        result.textStyle = R12Typography::of().sans(TextStyle().withSize(13.5).withWeight(700));
        panel.actions.push_back(std::move(result));
    }
    auto* card = new R11ErrorCard(R11ErrorCardInputs{.panel = std::move(panel), .framed = true, .cardKey = inputs_.cardKey});
    card->setParent(this);
    card_ = card;
    // The buttons belong to the panel. These pointers are kept so that their actions can be
    // exchanged later without building the card again.
    buttons_ = card->panel()->actionButtons();
    if (!inputs_.messageKey.isEmpty() && card->panel()->title()) {
        card->panel()->title()->setProperty(elementKeyProperty, inputs_.messageKey);
    }
    if (inputs_.alertId) {
        applyVisualElement(*this, VisualElement{.id = *inputs_.alertId, .kind = QStringLiteral("alert"), .semanticPublicId = *inputs_.alertId});
    }
    setAccessibleName(inputs_.message);
    // Placed after buttons_ is filled because the watch calls refreshAllowance() at once. The
    // callback's argument is ignored, as that method reads the flag itself.
    watchDailyAllowance(this, [this](bool) { refreshAllowance(); });
}

void TutorReplyErrorCard::refreshAllowance() {
    const bool blocked = DailyUsageScope::blockedOf(this);
    blocked_ = blocked;
    // Stops at the shorter of the two lists, so a difference in their lengths cannot lead to an
    // access past the end.
    for (std::size_t i = 0; i < buttons_.size() && i < inputs_.actions.size(); ++i) {
        const TutorReplyErrorAction& action = inputs_.actions[i];
        if (action.withheldWhileBlocked) {
            // While blocked, the button gets an empty action; afterwards the callback is restored
            // from the stored inputs, which are never cleared. Actions that are not marked as
            // withheld keep working in both states.
            buttons_[i]->setAction(blocked ? ProductButton::Action() : ProductButton::Action(action.onPressed));
        }
    }
}

QSize TutorReplyErrorCard::sizeHint() const {
    const int width = hintOf(*card_).width();
    return {width, heightForWidth(width)};
}

int TutorReplyErrorCard::heightForWidth(int width) const { return heightAt(*card_, width); }

void TutorReplyErrorCard::resizeEvent(QResizeEvent*) { card_->setGeometry(0, 0, width(), heightAt(*card_, width())); }

bool TutorReplyErrorCard::event(QEvent* event) {
    relayLayoutRequest(*this, event);
    return QWidget::event(event);
}

// TutorTurn --------------------------------------------------------------------------------------

TutorTurnInputs tutorTurnInputsFor(const ConversationTurn& turn) {
    // Fills in the reply and the ids that derive from the turn. A turn with the id 7 gives
    // correction-7 and chat-bubble-reply-7-replay. Callbacks and the translation state are left at
    // their defaults and have to be set by the caller before the turn is built.
    TutorTurnInputs inputs;
    inputs.reply = turn.tutorReply();
    inputs.turnId = turn.id();
    inputs.replayId = QStringLiteral("chat-bubble-reply-") + turn.id() + QStringLiteral("-replay");
    inputs.correctionId = QStringLiteral("correction-") + turn.id();
    inputs.translationId = QStringLiteral("translation-") + turn.id();
    return inputs;
}

TutorTurn::TutorTurn(TutorTurnInputs inputs, QWidget* parent) : QWidget(parent) {
    declareLayoutOnlyWidget<TutorTurn>();
    const TutorReply& reply = inputs.reply;
    // The column has no parent while it is being filled; TutorTurnWidth adopts it at the end of
    // the constructor.
    auto* column = new StackColumn();

    TutorBubbleOptions bubble;
    bubble.key = QStringLiteral("chat-bubble-reply");
    bubble.text = reply.reply();
    bubble.replayId = inputs.replayId;
    bubble.onReplay = inputs.onReplay;
    // Translation is offered while the reply has none. Once one exists, the bubble gets neither
    // the id nor the callback, and the presentation below shows the text instead.
    if (!reply.learnerTranslation()) {
        bubble.translationId = inputs.translationId;
        bubble.onTranslate = inputs.onTranslate;
    }
    bubble.translating = inputs.translating;
    bubble.fillAvailableWidth = true;
    bubble_ = new TutorBubble(std::move(bubble));
    // The reply's text as one node, inside the turn's reply element.
    MacosFrameSemantics{QStringLiteral("tutor-turn-") + inputs.turnId + QStringLiteral("-reply-text"), reply.reply(), true}
        .wrap(*bubble_);
    auto* replyElement = new StackColumn();
    replyElement->add(bubble_);
    tag(*replyElement, QStringLiteral("tutor-turn-") + inputs.turnId + QStringLiteral("-reply"), QStringLiteral("chat_bubble"));

    // Stays null unless the last translation failed. The error card then takes the place where the
    // translation would appear, and its retry runs the same callback as the bubble's translate
    // action, but is withheld while the daily allowance is used up.
    QWidget* placeholder = nullptr;
    if (inputs.translationFailed) {
        TutorReplyErrorCardInputs error;
        error.message = AppLocalizations::of()->conversationTranslationError();
        error.alertId = inputs.translationId + QStringLiteral("-error");
        error.actions.push_back(TutorReplyErrorAction{.label = AppLocalizations::of()->commonRetry(),
                                                      .onPressed = inputs.onTranslate,
                                                      .key = inputs.translationId + QStringLiteral("-retry"),
                                                      .withheldWhileBlocked = true});
        placeholder = new TutorReplyErrorCard(std::move(error));
    }
    presentation_ = new TutorTranslationPresentation(
        replyElement, TutorTranslationPresentationOptions{.translationId = inputs.translationId,
                                                          .translation = reply.learnerTranslation(),
                                                          .placeholder = placeholder,
                                                          .loading = inputs.translating,
                                                          .stretch = true,
                                                          .leftInset = TutorTurnWidth::cardInset});
    column->add(presentation_);

    // A blank field says nothing: it is left out rather than shown as empty quotes or an empty line.
    const auto present = [](const std::optional<QString>& text) {
        // Turns an absent or blank text into an empty optional, so the code below has a single
        // case to test for.
        return text && !isBlank(*text) ? text : std::nullopt;
    };
    const std::optional<QString> form = present(reply.correctionEnglishForm());
    const std::optional<QString> explanation = present(reply.correctionExplanation());
    // One of the two texts is enough for a card. If both are blank, correction_ is not assigned
    // here and no card is added.
    if (form || explanation) {
        // A reply that does not name a kind is treated as a grammar correction, which also decides
        // the title, glyph and colours of the card.
        const CorrectionKind kind = reply.correctionKind().value_or(CorrectionKind::grammar);
        CorrectionNoteInputs note;
        note.kind = kind;
        note.form = form;
        note.explanation = explanation;
        note.correctionId = inputs.correctionId;
        if (form && inputs.onReplayCorrection) {
            // The callback, text and kind are copied into the lambda because inputs, and the reply
            // referenced inside it, end with this constructor, while the button can be pressed
            // much later. Without a form there is nothing to speak, so no replay is set.
            note.onReplay = [callback = inputs.onReplayCorrection, text = *form, kind] { callback(text, kind); };
        }
        note.onTrain = inputs.onTrain;
        correction_ = buildCorrectionNote(std::move(note));
        column->add(new TutorAuxiliaryCard(correction_));
    }

    int index = 0;
    for (const DialectDifference& difference : reply.dialectDifferences()) {
        // The first note has no number and the following ones count from 1: dialect-note,
        // dialect-note-1, dialect-note-2. The suffix follows the same rule, so the parts of a note
        // match its own id.
        const QString id = index == 0 ? QStringLiteral("dialect-note") : QStringLiteral("dialect-note-") + QString::number(index);
        const QString suffix = index == 0 ? QString() : QStringLiteral("-") + QString::number(index);
        DialectNoteInputs note;
        note.idSuffix = suffix;
        note.americanForm = difference.americanEnglishForm();
        note.britishForm = difference.britishEnglishForm();
        note.title = sharedText(SharedText::dialectDifferenceTitle);
        note.meaning = difference.meaningSentence();
        if (inputs.onReplayText) {
            // The speech text is worked out now and stored in the lambda, since the reference to
            // the difference does not outlast the loop.
            note.onReplay = [callback = inputs.onReplayText, speech = dialectDifferenceSpeech(difference)] { callback(speech); };
        }
        note.labelId = QStringLiteral("dialect-note-label") + suffix;
        auto* dialectNote = new DialectNote(std::move(note));
        applyVisualElement(*dialectNote, VisualElement{.id = id,
                                                       .kind = QStringLiteral("card"),
                                                       .semanticPublicId = id,
                                                       .paintNotApplicable = {VisualPaintAspect::foreground}});
        dialectNote->setProperty(elementKeyProperty, id);
        notes_.push_back(dialectNote);
        column->add(new TutorAuxiliaryCard(dialectNote));
        ++index;
    }

    // Created once the column is complete. From here on, sizes pass through width_, and the
    // methods below simply forward to it.
    width_ = new TutorTurnWidth(column, this);
    setAccessibleName(reply.reply());
}

QSize TutorTurn::sizeHint() const { return width_->sizeHint(); }

int TutorTurn::heightForWidth(int width) const { return width_->heightForWidth(width); }

void TutorTurn::resizeEvent(QResizeEvent*) { width_->setGeometry(0, 0, width(), width_->heightForWidth(width())); }

bool TutorTurn::event(QEvent* event) {
    // The last step of the chain inside a turn: a request from a card arrives through the
    // wrappers, the content is placed again, and the widget that holds the turn is asked for a new
    // height.
    if (event->type() == QEvent::LayoutRequest) {
        resizeEvent(nullptr);
        askParentForLayout(*this);
    }
    return QWidget::event(event);
}

// ScreenTutorBubble ------------------------------------------------------------------------------

ScreenTutorBubble::ScreenTutorBubble(ScreenTutorBubbleInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    column_ = new StackColumn();
    auto* paragraphs = new StackColumn();
    const TextStyle textStyle = R12Typography::of().sans(TextStyle().withSize(15).withHeight(1.55));
    for (const QString& paragraph : tutorReplyParagraphs(inputs_.text)) {
        paragraphs->add(new Text(paragraph, textStyle), 8, StackColumn::Placement::fill);
    }
    column_->add(new PaintPartBox(paragraphs, paintPart("text", {{VisualPaintAspect::foreground, c(inkColor)}})));

    auto* actions = new WrapRow(6, 6, WrapRow::RunAlignment::end);
    listen_ = new ReplayButton(inputs_.replayId, AppLocalizations::of()->commonListen(), inputs_.onReplay);
    applyVisualElement(*listen_, VisualElement{.id = inputs_.replayId, .kind = QStringLiteral("button"),
                                               .semanticPublicId = inputs_.replayId, .exposeSemanticsIdentifier = false});
    actions->addWidget(listen_);
    // Created without an action on purpose: refreshAllowance() sets it at the end of the
    // constructor, according to the current flag.
    translate_ = new ReplayButton(inputs_.translationId + QStringLiteral("-action"), AppLocalizations::of()->profileTranslateAction(),
                                  {}, ReplayButtonOptions{.icon = ReplayIcon::translate, .disabledOpacity = 0.55});
    actions->addWidget(translate_);
    column_->add(actions, 6, StackColumn::Placement::fill);

    const std::vector<BoxShadow> shadows{{c(0x80503719), QPointF(0, 18), 30, -24},
                                         {c(0xFFD6CAB5), QPointF(0, 1), 0, 1},
                                         {c(0xFFE3D9C7), QPointF(0, 0), 0, 1}};
    auto* paper = new R12PaperSurface(BorderRadii{22, 22, 22, 6},
                                      Gradient::vertical({c(0xFFFFFDF9), c(0xFFFAF6EF)}, {0, 1}), shadows,
                                      QMargins(18, 10, 18, 10));
    paper->setShadowHostLevels(2);
    paper->setContent(column_);
    paper->setPaintParts({paintPart("container", {{VisualPaintAspect::surface, c(0xFFE3D9C7)}})});
    if (inputs_.key) {
        paper->setProperty(elementKeyProperty, *inputs_.key);
    }
    paper->setParent(this);
    surface_ = paper;
    // An empty key is still written to the paper's property above, but does not become a visual
    // element id on the bubble itself.
    if (inputs_.key && !inputs_.key->isEmpty()) {
        tag(*this, *inputs_.key, QStringLiteral("chat_bubble"));
    }
    setAccessibleName(inputs_.text);
    // Must follow the creation of translate_, because the first callback runs inside this call and
    // changes that button.
    watchDailyAllowance(this, [this](bool) { refreshAllowance(); });
}

void ScreenTutorBubble::refreshAllowance() {
    const bool blocked = DailyUsageScope::blockedOf(this);
    blocked_ = blocked;
    // Starts from the button's present options and changes one field, so the translate icon and
    // the disabled opacity chosen at construction are kept.
    ReplayButtonOptions look = translate_->options();
    look.disabled = blocked;
    translate_->setOptions(look);
    if (blocked) {
        translate_->setOnPressed({});
    } else {
        // The lambda holds its own copies of the callback and of the translating flag. A press
        // while a translation is running, or without a callback, does nothing.
        translate_->setOnPressed([onTranslate = inputs_.onTranslate, translating = inputs_.translating] {
            if (!translating && onTranslate) {
                onTranslate();
            }
        });
    }
}

// The bubble takes its natural width, limited by the space available and by the maximum. With 400
// available and a natural width of 250, it is 250 wide as long as the maximum allows it; with 200
// available, it shrinks to 200 and the text wraps.
int ScreenTutorBubble::surfaceWidthFor(int width) const {
    return std::min({width, maximumWidth, std::max(hintOf(*surface_).width(), 0)});
}

QSize ScreenTutorBubble::sizeHint() const {
    const int width = std::min(maximumWidth, hintOf(*surface_).width());
    return {width, heightForWidth(width)};
}

// Uses the same width as resizeEvent(), so the reported height fits the bubble as it is really
// shown, even when the widget itself is wider.
int ScreenTutorBubble::heightForWidth(int width) const { return heightAt(*surface_, surfaceWidthFor(width)); }

void ScreenTutorBubble::resizeEvent(QResizeEvent*) {
    const int w = surfaceWidthFor(width());
    // A short reply leaves the space to its right empty instead of stretching the paper across the
    // widget.
    surface_->setGeometry(0, 0, w, heightAt(*surface_, w));
}

bool ScreenTutorBubble::event(QEvent* event) {
    relayLayoutRequest(*this, event);
    return QWidget::event(event);
}

}  // namespace quorbel
