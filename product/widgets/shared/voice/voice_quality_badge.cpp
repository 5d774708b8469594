/*
 * Draws a voice's quality as a small rounded badge and describes it to accessibility clients.
 * lookFor() turns the quality into layers and a label colour; measuring and painting both use it
 * with the same label and padding(), so the space asked for suits what is drawn. They also share
 * the mutable text_, which each sets before using it, so neither depends on the other having run
 * first. The quality may change through setQuality(), while the options stay as constructed.
 */
#include "product/widgets/shared/voice/voice_quality_badge.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"

#include <QPainter>

namespace quorbel {

namespace {

using argb::c;

}  // namespace

QString localizedVoiceQualityName(const AppLocalizations& localizations, VoiceQuality quality) {
    // The catalogue is asked by the quality's name, not by its enum value.
    return localizations.voiceQualityName(voiceQualityName(quality));
}

ControlLook VoiceQualityBadge::lookFor(VoiceQuality quality) {
    ControlLook look;
    BoxDecoration badge;
    badge.radii = BorderRadii::stadium();
    switch (quality) {
    case VoiceQuality::premium:
        // Gold at rest with only its edge: never hovered, no shadow, no ring.
        look.layers = R12GoldSurface::layersFor({.outline = true});
        look.label = c(R12Palette::ink);
        // Returns here because these layers come complete; the assignment after the switch would
        // replace them with the single plain badge.
        return look;
    case VoiceQuality::enhanced:
        badge.color = c(R12Palette::mutedFill);
        badge.border = BoxBorder{c(R12Palette::mutedBorder), 1};
        look.label = c(R12Palette::darkHoverInk);
        break;
    case VoiceQuality::basic:
        badge.border = BoxBorder{c(R12Palette::strongBorder), 1};
        look.label = c(R12Palette::secondaryInk);
        break;
    }
    look.layers = {badge};
    return look;
}

VisualElement VoiceQualityBadge::elementFor(const VoiceQualityBadgeOptions& options) {
    VisualElement element;
    element.id = options.elementId.value_or(QString());
    element.kind = QStringLiteral("badge");
    element.semanticPublicId = options.semanticsIdentifier;
    // The badge's own node carries its identifier; tag and node are one widget, which publishes
    // exactly that identifier.
    element.exposeSemanticsIdentifier = options.semanticsIdentifier.has_value();
    return element;
}

VoiceQualityBadge::VoiceQualityBadge(VoiceQuality quality, VoiceQualityBadgeOptions options, QWidget* parent)
    : QWidget(parent), texts_(AppLocalizations::of()), quality_(quality), options_(std::move(options)) {
    AccessibleNode::registerFactory();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An element id brings the full tag, which also handles the identifier. With an identifier
    // alone the property is set directly, so the node can be identified while the widget stays
    // untagged.
    if (options_.elementId) {
        applyVisualElement(*this, elementFor(options_));
    } else if (options_.semanticsIdentifier) {
        setProperty(VisualElementProperties::accessibilityIdentifier, *options_.semanticsIdentifier);
    }
}

void VoiceQualityBadge::setQuality(VoiceQuality quality) {
    if (quality == quality_) {
        return;
    }
    // Stored before the notifications, since the size hint, the next paint and the accessible name
    // are all worked out from quality_. The new word may have another width, hence
    // updateGeometry() as well as update().
    quality_ = quality;
    updateGeometry();
    update();
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

QString VoiceQualityBadge::labelText() const { return localizedVoiceQualityName(*texts_, quality_); }

QString VoiceQualityBadge::accessibleNodeLabel() const {
    return texts_->voiceQualityAccessibility(voiceQualityName(quality_));
}

QMarginsF VoiceQualityBadge::padding() const {
    return options_.fixedHeight ? QMarginsF(9, 0, 9, 0) : QMarginsF(8, 1, 8, 1);
}

QSizeF VoiceQualityBadge::designSize() const {
    text_.set(labelText(), R12Tokens::badgeLabel().withColor(lookFor(quality_).label));
    const QMarginsF p = padding();
    const qreal width = text_.naturalWidth() + p.left() + p.right();
    // A label 40 wide gives 58 by 20.5 with fixedHeight; without it, 56 wide and the text's height
    // plus 2.
    return {width, options_.fixedHeight ? fixedHeightValue : text_.height() + p.top() + p.bottom()};
}

QSize VoiceQualityBadge::sizeHint() const { return layoutSize(designSize()); }

void VoiceQualityBadge::paintEvent(QPaintEvent*) {
    const ControlLook look = lookFor(quality_);
    QPainter painter(this);
    const QRectF box(rect());
    // Painted in list order, so a later layer covers an earlier one, and the label goes on top of
    // them all.
    for (const BoxDecoration& layer : look.layers) {
        paintBoxDecoration(painter, box, layer);
    }
    text_.set(labelText(), R12Tokens::badgeLabel().withColor(look.label));
    // The label gets the full height of the box with fixedHeight, otherwise 1 less at top and
    // bottom.
    text_.paint(painter, box.marginsRemoved(padding()), true);
}

}  // namespace quorbel
