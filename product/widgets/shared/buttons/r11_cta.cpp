/*
 * Turns an options struct and the enabled and hovered states into a stadium button with an
 * optional icon before its label. The static functions derive look, label style, minimum size and
 * padding from the options, and measuring, icon placement and painting go through them, so what is
 * measured matches what is drawn. The label lives in one shared text_ object that must be set
 * before its natural width is read; contentBox() reads it without setting it. New options pass
 * through applyOptions() and then refreshLook().
 */
#include "product/widgets/shared/buttons/r11_cta.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"

#include <QPainter>

#include <algorithm>

namespace quorbel {

namespace {

using argb::c;

BoxDecoration stadium(std::optional<QColor> color, std::optional<BoxBorder> border = std::nullopt) {
    BoxDecoration d;
    d.color = color;
    d.border = border;
    d.radii = BorderRadii::stadium();
    return d;
}

constexpr qreal borderWidth = 1.5;

// A text button with a fixed size is drawn as a box: it gains a paper surface, a border, its own
// padding and its own label style, and ignores the textStyle and padding options.
bool boxedText(const R11CtaOptions& o) { return o.variant == R11CtaVariant::text && o.fixedSize.has_value(); }

}  // namespace

ControlLook R11Cta::lookFor(const R11CtaOptions& o, bool enabled, bool hovered) {
    // Hover is masked here once, so the branches below can test it alone and a disabled button
    // keeps its resting look.
    hovered = hovered && enabled;
    ControlLook look;
    switch (o.variant) {
    case R11CtaVariant::primary:
        // A disabled primary kept gold takes this branch too, but without the hover layer, since
        // hovered is already false.
        if (enabled || o.goldWhenDisabled) {
            look.layers = R12GoldSurface::layersFor({.shadow = true, .outline = true, .ring = o.goldRing, .hovered = hovered});
            look.label = c(R12Palette::ink);
        } else {
            look.layers = {stadium(c(R12Palette::disabledPrimary))};
            look.label = c(R12Palette::paper);
        }
        break;
    case R11CtaVariant::secondary: {
        const bool surfaceHover = hovered && o.secondaryHover == R11SecondaryCtaHover::surface;
        // Both border modes darken the border; borderAndForeground also turns the label to ink
        // below.
        const bool borderHover = hovered && o.secondaryHover != R11SecondaryCtaHover::surface;
        look.layers = {stadium(surfaceHover ? c(R12Palette::hoverSurface) : o.surfaceColor,
                               BoxBorder{c(borderHover ? R12Palette::ink : R12Palette::controlBorder), borderWidth})};
        look.label = hovered && o.secondaryHover == R11SecondaryCtaHover::borderAndForeground ? c(R12Palette::ink)
                                                                                             : o.foregroundColor;
        break;
    }
    case R11CtaVariant::text: {
        const bool surfaceHover = hovered && o.textHover == R11TextCtaHover::surface;
        const bool linkHover = hovered && o.textHover == R11TextCtaHover::link;
        std::optional<QColor> surface = surfaceHover ? std::optional(c(R12Palette::hoverSurface)) : std::nullopt;
        std::optional<BoxBorder> border;
        if (boxedText(o)) {
            // The hover surface wins over paper, so a boxed button still reacts to the pointer; an
            // unboxed one has no surface at rest.
            surface = surface.value_or(c(R12Palette::paper));
            border = BoxBorder{c(R12Palette::controlBorder), borderWidth};
        }
        look.layers = {stadium(surface, border)};
        look.label = linkHover ? c(R12Palette::darkHoverInk) : o.textColor;
        look.underline = linkHover;
        break;
    }
    }
    // Fading and recolouring exclude each other: with an opacity the enabled colours stay and the
    // whole look fades. The text variant ignores disabledOpacity and is recoloured instead. A
    // disabled primary without an opacity enters neither branch and keeps what the switch chose.
    if (!enabled && o.disabledOpacity && o.variant != R11CtaVariant::text) {
        look.opacity = *o.disabledOpacity;
    } else if (!enabled && o.variant != R11CtaVariant::primary) {
        // Nothing else tells a learner that an outlined or text button is off: its label turns to
        // the muted ink disabled labels use (the primary has its own disabled surface).
        look.label = c(R12Palette::mutedText);
        // Only the secondary's outline is recoloured; a boxed text button keeps its control border
        // when disabled.
        for (BoxDecoration& layer : look.layers) {
            if (layer.border && o.variant == R11CtaVariant::secondary) {
                layer.border->color = c(R12Palette::disabledSurface);
            }
        }
    }
    return look;
}

TextStyle R11Cta::labelStyleFor(const R11CtaOptions& o, const ControlLook& look) {
    TextStyle style;
    if (boxedText(o)) {
        // The theme's default face: the button applies no family of its own.
        style = R12Tokens::boxedTextButtonLabel();
    } else {
        // A style that names a family is used as it is; otherwise the learner sans face is filled
        // in.
        style = o.textStyle.family ? o.textStyle : R12Typography::of().sans(o.textStyle);
    }
    style = style.withColor(look.label);
    if (look.underline) {
        style = style.withUnderline();
    }
    return style;
}

QSizeF R11Cta::minimumSizeFor(const R11CtaOptions& o) {
    switch (o.variant) {
    case R11CtaVariant::primary:
        // An explicit minimum comes first, then the fixed size, then the default. A primary fixed
        // at 200 × 40 with no minimum therefore has a minimum of 200 × 40, not 160 × 52, and
        // designSize() does not raise it.
        return o.minimumSize.value_or(o.fixedSize.value_or(o.compact ? QSizeF(0, 36) : QSizeF(160, 52)));
    case R11CtaVariant::secondary:
        return o.minimumSize.value_or(o.fixedSize.value_or(o.compact ? QSizeF(0, 36) : QSizeF(0, 48)));
    case R11CtaVariant::text:
        // The order is reversed here: the fixed size hides a minimum size, so a minimum cannot
        // enlarge a fixed text button.
        return o.fixedSize.value_or(o.minimumSize.value_or(QSizeF(0, 0)));
    }
    return {};
}

QMarginsF R11Cta::paddingFor(const R11CtaOptions& o) {
    switch (o.variant) {
    case R11CtaVariant::primary:
        return o.padding.value_or(o.compact ? QMarginsF(20, 0, 20, 0) : QMarginsF(32, 16, 32, 16));
    case R11CtaVariant::secondary:
        return o.padding.value_or(o.compact ? QMarginsF(20, 0, 20, 0) : QMarginsF(26, 14, 26, 14));
    case R11CtaVariant::text:
        return boxedText(o) ? QMarginsF(20, 12, 20, 12) : o.padding.value_or(QMarginsF());
    }
    return {};
}

R11Cta::R11Cta(QString label, Action onPressed, R11CtaOptions options, QWidget* parent)
    : ProductButton(parent, std::move(label)), options_(std::move(options)) {
    applyOptions();
    setAction(std::move(onPressed));
    refreshLook();
}

void R11Cta::applyOptions() {
    // Absent options are written as empty values, so a key or identifier from earlier options does
    // not linger after setOptions().
    setObjectName(options_.key.value_or(QString()));
    setProperty(VisualElementProperties::accessibilityIdentifier,
                options_.semanticsIdentifier ? QVariant(*options_.semanticsIdentifier) : QVariant());
    if (options_.fixedSize) {
        // Fixed holds both directions, Preferred may grow or shrink with the layout, and Maximum
        // treats the size hint's width as the upper limit.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else if (options_.outlinePassthrough) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    } else {
        // Loosened: the button keeps to its natural size and only shrinks when it must.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    updateGeometry();
}

// The row is centred, so a label of another width moves the icon in front of it.
void R11Cta::labelChanged() { placeIcon(); }

void R11Cta::setOptions(R11CtaOptions options) {
    options_ = std::move(options);
    applyOptions();
    refreshLook();
}

void R11Cta::setIcon(QWidget* icon) {
    // Setting the current icon again must stop here, or the delete below would destroy the widget
    // about to be installed.
    if (icon == icon_) {
        return;
    }
    // The button owns its icon and destroys the old one at once. The QPointer turns null if the
    // icon was deleted elsewhere, and deleting null does nothing.
    delete icon_.data();
    icon_ = icon;
    if (icon_) {
        icon_->setParent(this);
        // Presses on the icon must reach the button beneath it.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Changing a widget's parent hides it, so it has to be shown again.
        icon_->show();
    }
    updateGeometry();
    placeIcon();
    update();
}

QString R11Cta::accessibleNodeValue() const {
    return options_.variant == R11CtaVariant::text ? QString() : options_.semanticsValue.value_or(QString());
}

std::vector<VisualPaintPart> R11Cta::visualPaintParts() const { return options_.paintParts; }

QSizeF R11Cta::designSize() const {
    const QSizeF minimum = minimumSizeFor(options_);
    if (options_.fixedSize) {
        // With a minimum larger than the fixed size, the larger value wins in each direction: 200
        // × 40 with a minimum of 160 × 52 gives 200 × 52.
        return options_.fixedSize->expandedTo(minimum);
    }
    text_.set(label(), labelStyleFor(options_, look()));
    const QMarginsF padding = paddingFor(options_);
    const QSizeF iconSize = icon_ ? QSizeF(icon_->sizeHint()) : QSizeF();
    // The gap counts only with an icon. In a compact secondary, a 14 wide icon, the gap of 8 and a
    // 50 wide label make 72, and the side padding of 20 + 20 brings it to 112.
    const qreal contentWidth = (icon_ ? iconSize.width() + options_.iconGap : 0) + text_.naturalWidth();
    const qreal contentHeight = std::max(iconSize.height(), text_.height());
    return QSizeF(contentWidth + padding.left() + padding.right(), contentHeight + padding.top() + padding.bottom())
        .expandedTo(minimum);
}

QSize R11Cta::sizeHint() const { return layoutSize(designSize()); }

QSize R11Cta::minimumSizeHint() const {
    if (options_.fixedSize) {
        return sizeHint();
    }
    // The label gives way first, down to nothing.
    const QMarginsF padding = paddingFor(options_);
    const qreal iconWidth = icon_ ? icon_->sizeHint().width() + options_.iconGap : 0;
    // A default primary stays at 160, since its padding alone needs only 64; a compact secondary
    // without an icon can shrink to its 40 of padding.
    const qreal width = std::max(minimumSizeFor(options_).width(), padding.left() + padding.right() + iconWidth);
    return layoutSize(QSizeF(width, designSize().height()));
}

// Callers set text_ first, because its natural width decides the row. In 200 of inner width a 120
// wide row starts 40 in; a row wider than the inner width is cut to it and starts at the padding,
// leaving the label less room.
QRectF R11Cta::contentBox() const {
    const QMarginsF padding = paddingFor(options_);
    const QRectF inner = QRectF(rect()).marginsRemoved(padding);
    const qreal iconWidth = icon_ ? icon_->sizeHint().width() + options_.iconGap : 0;
    const qreal width = std::min(inner.width(), iconWidth + text_.naturalWidth());
    return {inner.left() + (inner.width() - width) / 2, inner.top(), width, inner.height()};
}

void R11Cta::placeIcon() {
    if (!icon_) {
        return;
    }
    text_.set(label(), labelStyleFor(options_, look()));
    const QRectF box = contentBox();
    const QSize size = icon_->sizeHint();
    icon_->setGeometry(QRect(QPoint(qRound(box.left()), qRound(box.center().y() - size.height() / 2.0)), size));
}

void R11Cta::resizeEvent(QResizeEvent*) { placeIcon(); }

void R11Cta::paintEvent(QPaintEvent*) {
    const ControlLook current = look();
    QPainter painter(this);
    const QRectF box(rect());
    paintLayers(painter, box, current);
    // Set before contentBox() measures, and with the same look the layers were painted with.
    text_.set(label(), labelStyleFor(options_, current));
    QRectF row = contentBox();
    if (icon_) {
        // Only the left edge moves, so the label gets what remains of the row after the icon and
        // gap.
        row.setLeft(row.left() + icon_->sizeHint().width() + options_.iconGap);
    }
    text_.paint(painter, row);
}

}  // namespace quorbel
