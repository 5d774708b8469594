/*
 * Builds a panel saying what a target dialect still lacks, with one button to stay with the
 * current dialect and one to configure the target. The constructor derives the missing items from
 * the options once and stacks illustration, heading, body, item cards and buttons in a single
 * column. The number of items feeds the heading, decides whether there is a card list and sets the
 * gap above the buttons. Sizes come from the column, whose height depends on the width because the
 * texts wrap. The small widgets here draw themselves and also report their colours as paint parts
 * where they have them to report, so a colour may stand in two places.
 */
#include "product/widgets/gate/variant_gate_panel.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// The checklist in a rust-tinted circle with a red exclamation badge: 72 × 72, the badge reaching
// 3 beyond its right and bottom edges (the widget is that much larger, the circle centred at
// the top of it).
class GateIllustration final : public QWidget {
public:
    static constexpr qreal box = 72;
    static constexpr qreal overhang = 3;

    explicit GateIllustration(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("variant-gate-illustration"));
        setProperty(elementKeyProperty, QStringLiteral("variant-gate-illustration"));
        // Calling the virtual sizeHint from the constructor is sound because the class is final,
        // so no override could be missed.
        setFixedSize(sizeHint());
    }
    // Gives 78 × 75. The overhang counts twice in the width, though the badge sticks out only on
    // the right, so that centring the widget also centres the circle.
    QSize sizeHint() const override { return {static_cast<int>(box + 2 * overhang), static_cast<int>(box + overhang)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF circle(overhang, 0, box, box);
        p.setBrush(c(R12Palette::rustTint));
        p.drawEllipse(circle);
        // Three lines, 5 apart, vertically centred, 21 from the left: done, done, warning.
        const qreal lineHeight = 12;
        // The three lines and two gaps take 3 × 12 + 2 × 5 = 46, which leaves 13 above and below:
        // the lines start at 13, 30 and 47, and the last ends at 59.
        const qreal top = circle.top() + (box - (3 * lineHeight + 2 * 5)) / 2;
        for (int i = 0; i < 3; ++i) {
            const bool warning = i == 2;
            const qreal y = top + i * (lineHeight + 5);
            // The circle starts at 3, so the mark spans 24 to 36 and its bar, 6 further on, 42 to
            // 60.
            const QRectF slot(circle.left() + 21, y, 12, lineHeight);
            if (warning) {
                SingleLineLabelPainter::paint(p, slot);
            } else {
                GlyphPainter{R11Glyph::check, c(0xFF146720), 2.6}.paint(p, slot);
            }
            // The mark was drawn with the same painter and may have left a pen set, which would
            // outline the bar.
            p.setPen(Qt::NoPen);
            p.setBrush(c(warning ? 0xFFDC9880 : 0xFF7C8799));
            p.drawRoundedRect(QRectF(slot.right() + 6, y + (lineHeight - 3) / 2, 18, 3), 2, 2);
        }
        // The badge: a red circle with a paper border and an exclamation mark.
        const QRectF badge(circle.right() + overhang - 30, circle.bottom() + overhang - 30, 30, 30);
        // The paper disc goes first at the full 30, then the red one inset by 3, so what remains
        // visible of the paper is the border.
        p.setBrush(c(R12Palette::paper));
        p.drawEllipse(badge);
        p.setBrush(c(0xFFD33E25));
        p.drawEllipse(badge.adjusted(3, 3, -3, -3));
        const QRectF area = badge.adjusted(3, 3, -3, -3);
        p.setBrush(c(R12Palette::paper));
        // The stem starts 5 below the top of the red disc, at 53, and the dot below ends 5 above
        // its bottom, at 67, so the mark sits centred in the disc.
        p.drawRoundedRect(QRectF(area.center().x() - 1.5, area.top() + 5, 3, 11), 2, 2);
        p.drawRoundedRect(QRectF(area.center().x() - 1.5, area.bottom() - 5 - 3, 3, 3), 1.5, 1.5);
    }

private:
    // The warning line's "!" (11, weight 700, line height 1.0).
    struct SingleLineLabelPainter {
        // The text alignment centres the mark only across the slot, so the offset down is worked
        // out from the laid-out height.
        static void paint(QPainter& p, const QRectF& slot) {
            TextLayout mark = TextLayout::plain(QStringLiteral("!"), R12Typography::of().sans(
                TextStyle().withSize(11).withWeight(700).withHeight(1.0).withColor(c(0xFFBB4717))),
                TextLayoutOptions{.align = TextAlign::center, .softWrap = false});
            mark.layout(slot.width());
            mark.paint(p, QPointF(slot.left(), slot.top() + (slot.height() - mark.size().height()) / 2));
        }
    };
};

// One missing item: a 420-wide card with its label.
class MissingRequirement final : public QWidget, public VisualPaintSource {
public:
    explicit MissingRequirement(const GateMissingItem& item, QWidget* parent = nullptr) : QWidget(parent) {
        // Kept as a pointer for measuring only; the box around it is what resizeEvent places.
        text_ = new Text(item.label, R12Typography::of().sans(TextStyle().withSize(13.5).withWeight(600).withHeight(1.4)
                                                                   .withColor(c(R12Palette::ink))));
        textBox_ = new PaintPartBox(text_, paintPart("option-text", {{VisualPaintAspect::foreground, c(R12Palette::ink)}}), this);
        markSharedMaterialComponent(*this, MaterialComponent::surfaceCard, item.id);
        setProperty(elementKeyProperty, item.id);
        setAccessibleName(item.label);
    }
    std::vector<VisualPaintPart> visualPaintParts() const override {
        // These repeat the fill and border colours of paintEvent and have to change with them.
        return {paintPart("option-container", {{VisualPaintAspect::surface, c(0xFFFBF8F4)}, {VisualPaintAspect::border, c(0xFFE6E0D9)}})};
    }
    QSize sizeHint() const override { return {VariantGatePanel::itemWidth, heightForWidth(VariantGatePanel::itemWidth)}; }
    bool hasHeightForWidth() const override { return true; }
    // 28 is 14 of padding on each side and 22 is 11 above and below. At the usual width of 420 the
    // label has 392 before it wraps.
    int heightForWidth(int width) const override { return text_->heightForWidth(width - 28) + 22; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int h = text_->heightForWidth(width() - 28);
        // Centres the label for its real height. At the height heightForWidth asks for, the offset
        // comes to 11; a taller card shares the extra evenly.
        textBox_->setGeometry(14, (height() - h) / 2, width() - 28, h);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        BoxDecoration card;
        card.color = c(0xFFFBF8F4);
        card.border = BoxBorder{c(0xFFE6E0D9), 1};
        card.radii = BorderRadii::all(12);
        paintBoxDecoration(p, QRectF(rect()), card);
    }

private:
    Text* text_;
    PaintPartBox* textBox_;
};

// Two buttons side by side, 12 apart, with `room` of clear space on every side: the buttons cast
// their shadows into this widget, which must not cut them off. The room above is the gap before
// the actions.
class ActionPair final : public QWidget {
public:
    static constexpr int room = 24;

    // Takes both buttons over as children, so they are deleted with the pair.
    ActionPair(QWidget* first, QWidget* second, QWidget* parent = nullptr) : QWidget(parent), first_(first), second_(second) {
        first_->setParent(this);
        second_->setParent(this);
    }
    QSize sizeHint() const override {
        const QSize a = first_->sizeHint();
        const QSize b = second_->sizeHint();
        return {a.width() + 12 + b.width() + 2 * room, std::max(a.height(), b.height()) + 2 * room};
    }

protected:
    // Gives each button its preferred size and centres it in the row between the clear margins.
    // With heights of 50 and 54 the widget is 102 high and the row 54, so the first button sits at
    // 26 and the second at 24. Extra width is not shared out; it stays on the right.
    void resizeEvent(QResizeEvent*) override {
        const QSize a = first_->sizeHint();
        const QSize b = second_->sizeHint();
        const int row = height() - 2 * room;
        first_->setGeometry(room, room + (row - a.height()) / 2, a.width(), a.height());
        second_->setGeometry(room + a.width() + 12, room + (row - b.height()) / 2, b.width(), b.height());
    }

private:
    QWidget* first_;
    QWidget* second_;
};

// The text already carries its own style; the colour passed here goes into the reported paint
// part, so a caller has to keep the two alike. Surface, border and glyph are declared not
// applicable because a bare text has none of them.
PaintPartBox* taggedText(const QString& id, Text* text, const char* partId, QRgb color) {
    auto* box = new PaintPartBox(text, paintPart(partId, {{VisualPaintAspect::foreground, c(color)}}));
    applyVisualElement(*box, VisualElement{.id = id, .kind = QStringLiteral("text"), .semanticPublicId = id,
                                           .paintNotApplicable = {VisualPaintAspect::surface, VisualPaintAspect::border,
                                                                  VisualPaintAspect::glyph}});
    return box;
}

}  // namespace

// Each check stands alone, and the order of the checks is the order of the cards. With speech
// confirmed but neither voice present, the result is the female voice item and then the male one;
// with all three met it is empty, which the panel handles.
std::vector<GateMissingItem> gateMissingItems(const VariantGatePanelOptions& options) {
    const auto texts = AppLocalizations::of();
    const QString target = englishDialectName(options.targetDialect);
    std::vector<GateMissingItem> items;
    if (!options.targetSpeechConfirmed) {
        items.push_back({QStringLiteral("variant-gate-missing-item-stt"), texts->commonSpeechRecognitionWithDialect(target)});
    }
    if (!options.targetHasFemaleVoice) {
        items.push_back({QStringLiteral("variant-gate-missing-item-voiceF"), texts->commonVoiceFemaleWithDialect(target)});
    }
    if (!options.targetHasMaleVoice) {
        items.push_back({QStringLiteral("variant-gate-missing-item-voiceM"), texts->commonVoiceMaleWithDialect(target)});
    }
    return items;
}

VariantGatePanel::VariantGatePanel(VariantGatePanelOptions options, QWidget* parent)
    : QWidget(parent), items_(gateMissingItems(options)), column_(new StackColumn(this)) {
    const auto texts = AppLocalizations::of();
    const R12Typography typography = R12Typography::of();
    const QString target = englishDialectName(options.targetDialect);
    using Placement = StackColumn::Placement;

    illustration_ = new GateIllustration();
    // The number given to add is the space above that widget, so the illustration starts at 0.
    column_->add(illustration_, 0, Placement::center);

    // The count reaches the heading text as 0 when nothing is missing.
    auto* heading = new Text(texts->gateHeading(static_cast<qint64>(items_.size()), target),
                             typography.serif(R12Tokens::serifTitle(30)), TextLayoutOptions{.align = TextAlign::center});
    column_->add(taggedText(QStringLiteral("variant-gate-heading"), heading, "status-text", R12Palette::ink), 16, Placement::center);

    auto* body = new Text(texts->gateBody(target),
                          typography.sans(TextStyle().withSize(14).withHeight(1.6).withColor(c(R12Palette::secondaryInk))),
                          TextLayoutOptions{.align = TextAlign::center});
    column_->add(taggedText(QStringLiteral("variant-gate-body"), body, "action-text", R12Palette::secondaryInk), 16, Placement::center);

    auto* list = new StackColumn();
    for (const GateMissingItem& item : items_) {
        list->add(new MissingRequirement(item), 8);
    }
    // A fixed width keeps the cards equally wide whatever the length of their labels or the width
    // of the panel.
    list->setFixedWidth(itemWidth);
    if (!items_.empty()) {
        column_->add(list, 16, Placement::center);
    } else {
        // The list was never given a parent, so nothing else would free it. Adding it empty would
        // put its gap of 16 into the column for nothing.
        delete list;
    }

    R11CtaOptions stay;
    stay.variant = R11CtaVariant::secondary;
    stay.key = QStringLiteral("variant-gate-stay");
    stay.semanticsIdentifier = QStringLiteral("variant-gate-stay");
    // The same minimum height as the other button, so the two match side by side as long as
    // neither label needs more.
    stay.minimumSize = QSizeF(0, 54.3);
    stay.textStyle = TextStyle().withSize(14.5).withWeight(600).withHeight(1.4);
    stay.padding = QMarginsF(32, 16, 32, 16);
    stay.secondaryHover = R11SecondaryCtaHover::surface;
    stay.surfaceColor = Qt::transparent;
    stay.foregroundColor = c(0xFF434850);
    stay.goldRing = false;
    // The one label that names the current dialect; the heading, body and items name the target.
    stay_ = new R11Cta(texts->gateStayAction(englishDialectName(options.currentDialect)), options.onStay, stay);

    R11CtaOptions configure;
    configure.variant = R11CtaVariant::primary;
    configure.key = QStringLiteral("variant-gate-configure");
    configure.semanticsIdentifier = QStringLiteral("variant-gate-configure");
    configure.minimumSize = QSizeF(160, 54.3);
    configure.goldRing = true;
    configure_ = new R11Cta(texts->gateConfigureAction(), options.onConfigure, configure);
    // The actions 24 below the list, or 16 + 24 below the body when nothing is missing; the 24 is
    // the action row's own room above the buttons.
    column_->add(new ActionPair(stay_, configure_), items_.empty() ? 16 : 0, Placement::center);
    // Comes after ActionPair has taken both buttons in, since Qt links the tab order only between
    // widgets of the same window.
    setTabOrder(stay_, configure_);
}

// Takes the column's preferred width first and then the height for exactly that width, as wrapped
// texts need a matching pair.
QSize VariantGatePanel::sizeHint() const {
    const int width = column_->sizeHint().width();
    return {width, heightForWidth(width)};
}

int VariantGatePanel::heightForWidth(int width) const { return column_->heightForWidth(width); }

// The column gets the height it needs, not the panel's: in a taller panel the content stays at the
// top with the spare room below.
void VariantGatePanel::resizeEvent(QResizeEvent*) { column_->setGeometry(0, 0, width(), column_->heightForWidth(width())); }

}  // namespace quorbel
