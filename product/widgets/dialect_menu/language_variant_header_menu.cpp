/*
 * Builds a header switch for the English dialect: a pill that opens a popover card with one row
 * per dialect. The menu holds one set of inputs; refresh rebuilds the pill's content from them and
 * passes the open state to the popover, which gets its card from buildPopover. The open state
 * belongs to the caller when the inputs carry a flag, and otherwise to the menu itself. A pressed
 * row comes back through select, which closes the menu and then reports the choice. A change to
 * the inputs or to the menu's own flag has to be followed by refresh, or the pill and popover keep
 * showing the old state.
 */
#include "product/widgets/dialect_menu/language_variant_header_menu.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/popover/confirmation_popover.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/keep_all.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Shared by the width search and by the label it is made for; if the two used different styles,
// the width found would not fit the text shown.
TextStyle tagStyle() {
    return R12Typography::of().sans(
        TextStyle().withSize(10.5).withWeight(700).withColor(c(R12Palette::rustAccent)).withHeight(1.4));
}

Text* oneLine(const QString& text, const TextStyle& style) {
    auto* label = new Text(text, style, TextLayoutOptions{.softWrap = false});
    // Lets a press fall through to the pill or row beneath, which holds the action.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Installs a layout with no margins and no spacing on the owner, so the only gaps are those a
// caller adds itself. The owner must not have a layout yet.
QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A raised card: the Material shadow of elevation 12.
std::vector<BoxShadow> elevation12() {
    // Umbra, penumbra and ambient layers as offset, blur and spread, in black at about 20%, 14%
    // and 12% (0x33 is 51 of 255).
    return {BoxShadow{QColor(0, 0, 0, 0x33), QPointF(0, 7), 8, -4}, BoxShadow{QColor(0, 0, 0, 0x24), QPointF(0, 12), 17, 2},
            BoxShadow{QColor(0, 0, 0, 0x1F), QPointF(0, 5), 22, 4}};
}

}  // namespace

QString dialectMenuName(EnglishDialect dialect) {
    const auto catalogue = AppLocalizations::of();
    // Any dialect other than us takes the second branch, here and in dialectShortCode, so a
    // further enum value would need a case in both.
    return dialect == EnglishDialect::us ? catalogue->dialectOptionAmericanEnglish()
                                         : catalogue->dialectOptionBritishEnglish();
}

QString dialectShortCode(EnglishDialect dialect) {
    // Fixed text rather than a localised string, because it becomes part of the rows' element ids,
    // which must not change with the interface language.
    return dialect == EnglishDialect::us ? QStringLiteral("US") : QStringLiteral("UK");
}

VariantFlag::VariantFlag(EnglishDialect dialect, QWidget* parent) : QWidget(parent), dialect_(dialect) {
    setFixedSize(18, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VariantFlag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    FlagPainter{dialect_}.paint(painter, QRectF(0, 0, 18, 12));
}

ConversationDialectPillLabel::ConversationDialectPillLabel(EnglishDialect dialect, const QString& label,
                                                           QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QHBoxLayout* layout = row(this);
    auto* flag = new VariantFlag(dialect);
    flag->setObjectName(QStringLiteral("variant-pill-flag"));
    layout->addWidget(flag, 0, Qt::AlignVCenter);
    layout->addSpacing(6);
    layout->addWidget(oneLine(label, TextStyle().withSize(12.5).withWeight(700).withColor(c(R12Palette::ink)).withHeight(1.4)),
                      0, Qt::AlignVCenter);
    layout->addSpacing(6);
    auto* chevron = new StrokeIcon(StrokeGlyph::chevronDown, 12, 2.5);
    chevron->setObjectName(QStringLiteral("variant-pill-chevron"));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
}

// Tries widths upward from 93.2 in steps of 4 and lays the text out at each, less 8 of padding on
// either side: 77.2, then 81.2, and so on. The limit is tested after the layout, so 397.2 still
// steps on to 401.2, and that width is returned even if the text needs more than two lines there.
// A search therefore makes at most 78 layouts.
qreal NeedsSetupTag::widthFor(const QString& text, bool koreanInterface, int* layouts) {
    // The keep-all form changes where Korean text may break, so the line count has to come from
    // that form and not from the raw text.
    const QString measured = displayedText(text, koreanInterface);
    TextLayout layout = TextLayout::plain(measured, tagStyle());
    qreal w = startWidth;
    while (true) {
        layout.layout(w - 16);
        if (layouts) {
            ++*layouts;
        }
        if (layout.lineCount() <= 2 || w > widthLimit) {
            return w;
        }
        w += widthStep;
    }
}

// The width search runs once, here, so the tag keeps its width for life; a new text needs a new
// tag.
NeedsSetupTag::NeedsSetupTag(const QString& text, const QString& key, QWidget* parent)
    : QWidget(parent), width_(widthFor(text, isKoreanInterface())) {
    setObjectName(key);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text_ = new Text(text, tagStyle(), TextLayoutOptions{.centreTallMarks = true}, this);
    markSharedMaterialComponent(*this, MaterialComponent::choiceTag, key);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize NeedsSetupTag::sizeHint() const {
    // Rounds up, because less room than was measured could bring back a third line: 93.2 becomes
    // 94, which leaves the text 78 instead of 77.2. The 0.001 keeps a tiny rounding excess over a
    // whole number from costing a full pixel.
    const int w = static_cast<int>(std::ceil(width_ - 0.001));
    return {w, text_->heightForWidth(w - 16) + 6};
}

void NeedsSetupTag::resizeEvent(QResizeEvent*) {
    // The same 8 on each side as in widthFor and sizeHint; the three have to change together.
    const int inner = width() - 16;
    const int h = text_->heightForWidth(inner);
    text_->setGeometry(8, (height() - h) / 2, inner, h);
}

void NeedsSetupTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxFill(painter, QRectF(rect()), BorderRadii::all(24), c(R12Palette::rustTint), std::nullopt);
}

LanguageVariantOption::LanguageVariantOption(EnglishDialect dialect, bool ready, bool selected, Action onTap,
                                             QWidget* parent)
    : ProductButton(parent, dialectMenuName(dialect)), dialect_(dialect), ready_(ready), selected_(selected) {
    const QString base = QStringLiteral("variant-option-") + dialectShortCode(dialect);
    // The tag publishes no identifier: the row's own node carries it.
    applyVisualElement(*this, sharedMaterialElement(MaterialComponent::actionButton, base, false));
    setProperty(VisualElementProperties::accessibilityIdentifier, base);
    setShapeRadii(BorderRadii::all(8));

    auto* outer = row(this);
    outer->setContentsMargins(12, 10, 12, 10);
    auto* group = new QWidget();
    // The group covers most of the row, so without this it would take the presses meant for the
    // button.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    VisualElement label;
    label.id = base + QStringLiteral("-label");
    label.kind = QStringLiteral("text");
    label.semanticPublicId = label.id;
    applyVisualElement(*group, label);
    auto* groupRow = row(group);
    auto* flag = new VariantFlag(dialect);
    flag->setObjectName(base + QStringLiteral("-flag"));
    groupRow->addWidget(flag, 0, Qt::AlignVCenter);
    groupRow->addSpacing(6);
    groupRow->addWidget(oneLine(dialectMenuName(dialect),
                                TextStyle().withSize(13.5).withWeight(600).withColor(c(R12Palette::ink)).withHeight(1.4)),
                        0, Qt::AlignVCenter);
    if (selected) {
        groupRow->addSpacing(12);
        auto* check = new StrokeIcon(StrokeGlyph::check, 14, 2);
        check->setObjectName(base + QStringLiteral("-check"));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        groupRow->addWidget(check, 0, Qt::AlignVCenter);
    }
    // Keeps flag, name and check together at the left while the group itself takes the row's free
    // width and pushes the tag to the right edge.
    groupRow->addStretch(1);
    outer->addWidget(group, 1);
    // A ready row leaves tag_ null, so users of needsSetupTag() must check it.
    if (!ready) {
        outer->addSpacing(10);
        tag_ = new NeedsSetupTag(AppLocalizations::of()->variantMenuNeedsConfigurationBadge(),
                                 base + QStringLiteral("-needs-setup"));
        outer->addWidget(tag_, 0, Qt::AlignVCenter);
    }
    // Set whether or not the dialect is ready: a row tagged as needing setup can still be chosen.
    setAction(std::move(onTap));
    refreshLook();
}

// Selection wins over hover, and a row in neither state gets a layer without a colour. There is
// exactly one layer in each case, which visualPaintParts relies on when it reads the front one.
ControlLook LanguageVariantOption::look() const {
    ControlLook look;
    BoxDecoration area;
    area.radii = BorderRadii::all(8);
    if (selected_) {
        area.color = c(R12Palette::mutedFill);
    } else if (isHovered()) {
        area.color = c(R12Palette::hoverSurface);
    }
    look.layers = {area};
    look.label = c(R12Palette::ink);
    return look;
}

std::vector<VisualPaintPart> LanguageVariantOption::visualPaintParts() const {
    const ControlLook current = look();
    if (!current.layers.front().color) {
        return {};
    }
    return {VisualPaintPart{QStringLiteral("container"), {{VisualPaintAspect::surface, *current.layers.front().color}}, {}, std::nullopt}};
}

void LanguageVariantOption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The hover colour shows under the selection tint.
    if (isHovered()) {
        // look() drops the hover colour once the row is selected, so a hovered, selected row gets
        // it only from this fill.
        paintBoxFill(painter, box, BorderRadii::all(8), c(R12Palette::hoverSurface), std::nullopt);
    }
    paintLayers(painter, box, look());
}

LanguageVariantHeaderMenu::LanguageVariantHeaderMenu(LanguageVariantHeaderMenuInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    PillButtonOptions options;
    options.appearance = PillButtonAppearance::state;
    options.elementId = QStringLiteral("variant-pill");
    options.semanticsIdentifier = QStringLiteral("variant-pill");
    options.dimWhenDisabled = false;
    pill_ = new PillButton(dialectMenuName(inputs_.dialect), {}, options);
    pill_->setObjectName(QStringLiteral("variant-pill"));
    // The popover gets a builder instead of a finished card, so each card is made from the inputs
    // held at that moment. Both callbacks capture this; the popover is the menu's child and goes
    // with it.
    popover_ = new AnchoredPopover(pill_, [this] { return buildPopover(); },
                                   AnchoredPopoverOptions{QPointF(0, 6), AnchoredPopoverAlignment::start,
                                                          AnchoredPopoverPlacement::below, [this] { close(); }},
                                   false, this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Needs both the pill and the popover, and gives the pill its content and its action, which
    // was left empty above.
    refresh();
}

// Replaces the inputs as a whole: a callback left out is gone. If the caller stops passing its
// open flag, the menu's own flag counts again, with the value it last had.
void LanguageVariantHeaderMenu::setInputs(LanguageVariantHeaderMenuInputs inputs) {
    inputs_ = std::move(inputs);
    refresh();
}

void LanguageVariantHeaderMenu::refresh() {
    pill_->setLabel(dialectMenuName(inputs_.dialect));
    // The label has no setters, so a change of dialect means a new one.
    pill_->setContent(new ConversationDialectPillLabel(inputs_.dialect, dialectMenuName(inputs_.dialect)));
    pill_->setAction(inputs_.onSelect ? ProductButton::Action([this] { toggle(); }) : ProductButton::Action());
    popover_->setOpen(isOpen());
    // A change while open rebuilds the list (setOpen(true) again schedules it).
    updateGeometry();
    popover_->adjustSize();
}

// Without onOpenChanged the menu flips its own flag, unless the caller has fixed the state through
// open, in which case nothing happens. With it the menu only asks for the opposite state and
// changes nothing itself; the caller answers with new inputs.
void LanguageVariantHeaderMenu::toggle() {
    if (!inputs_.onSelect) {
        return;
    }
    if (!inputs_.onOpenChanged) {
        if (!inputs_.open) {
            open_ = !open_;
            refresh();
        }
        return;
    }
    inputs_.onOpenChanged(!isOpen());
}

void LanguageVariantHeaderMenu::close() {
    // Keeps a caller from being asked to close a menu that is already closed.
    if (isOpen()) {
        requestClose();
    }
}

void LanguageVariantHeaderMenu::requestClose() {
    if (!inputs_.open) {
        open_ = false;
        refresh();
    } else if (inputs_.onOpenChanged) {
        inputs_.onOpenChanged(false);
    }
}

// Choosing UK while US is current closes the menu and then reports UK; choosing US again only
// closes it.
void LanguageVariantHeaderMenu::select(EnglishDialect dialect) {
    // Both are copied before closing, since the caller may answer the close request with
    // setInputs, which replaces inputs_. The comparison then still uses the dialect that was
    // current at the press, and the callback being run stays alive.
    const EnglishDialect current = inputs_.dialect;
    const auto onSelect = inputs_.onSelect;
    requestClose();
    if (dialect != current && onSelect) {
        onSelect(dialect);
    }
}

QWidget* LanguageVariantHeaderMenu::buildPopover() {
    auto* card = new DecoratedBox();
    card->setObjectName(QStringLiteral("variant-popover"));
    card->setLayers({popoverCardDecoration(elevation12())});
    card->setShadowHostLevels(2);
    card->setPadding(QMargins(9, 9, 9, 9));
    VisualElement element;
    element.id = QStringLiteral("variant-popover");
    element.kind = QStringLiteral("popover");
    element.semanticPublicId = QStringLiteral("variant-popover");
    applyVisualElement(*card, element);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const EnglishDialect d : allEnglishDialects) {
        const bool ready = inputs_.isDialectReady ? inputs_.isDialectReady(d) : true;
        // The dialect is captured by value because the loop variable is gone by the time the row
        // is pressed.
        layout->addWidget(new LanguageVariantOption(d, ready, d == inputs_.dialect, [this, d] { select(d); }));
    }
    card->setContent(column);
    // Set before adjustSize, so that the card's size already respects the minimum.
    card->setMinimumWidth(static_cast<int>(popoverMinWidth));
    card->adjustSize();
    return card;
}

// The popover fills the whole menu, so its preferred size is the menu's too, and resizeEvent hands
// it the full area.
QSize LanguageVariantHeaderMenu::sizeHint() const { return popover_->sizeHint(); }

void LanguageVariantHeaderMenu::resizeEvent(QResizeEvent*) { popover_->setGeometry(rect()); }

}  // namespace quorbel
