/*
 * Lays out the confirmation card once, as a padded column of title, body and a wrapping button
 * row, and works out its height by hand from the same children. The constructor moves both
 * callbacks into the buttons and keeps no other copy of the inputs. Since heightForWidth adds up
 * paddings and gaps itself, any change to the column's spacing has to be made there too.
 */
#include "product/widgets/popover/confirmation_popover.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorbel {

namespace {

using argb::c;

// A button alone, or inside a container that carries the identifier.
QWidget* actionSemantics(R11Cta* button, const std::optional<QString>& id) {
    // Without an identifier no container is made. Otherwise the box's layout makes the button a
    // child of the box, which then owns it.
    if (!id) {
        return button;
    }
    auto* box = new QWidget();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    VisualElement element;
    element.id = *id;
    element.kind = QStringLiteral("button");
    element.explicitSemanticChildren = true;
    applyVisualElement(*box, element);
    return box;
}

}  // namespace

BoxDecoration popoverCardDecoration(std::vector<BoxShadow> shadows) {
    BoxDecoration card;
    card.color = c(R12Palette::paper);
    card.border = BoxBorder{c(R12Palette::hairline), 1};
    card.radii = BorderRadii::all(14);
    card.shadows = std::move(shadows);
    return card;
}

ConfirmationPopover::ConfirmationPopover(ConfirmationPopoverInputs inputs, QWidget* parent) : DecoratedBox(parent) {
    setLayers({popoverCardDecoration({BoxShadow{c(0x401B1F27), QPointF(0, 12), 28, -10}})});
    setShadowHostLevels(2);
    setPadding(QMargins(cardPadding, cardPadding, cardPadding, cardPadding));
    // With 19 of padding on each side, 326 leaves 288 for the texts and the button row.
    setFixedWidth(cardWidth);

    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = new Text(inputs.title, TextStyle().withSize(14).withWeight(700).withColor(c(R12Palette::ink)).withHeight(1.4));
    body_ = new Text(inputs.body, TextStyle().withSize(12.5).withColor(c(R12Palette::secondaryInk)).withHeight(1.5));
    layout->addWidget(title_);
    layout->addSpacing(6);
    layout->addWidget(body_);
    layout->addSpacing(8);

    R11CtaOptions cancelOptions;
    cancelOptions.variant = R11CtaVariant::text;
    cancelOptions.key = inputs.cancelKey;
    cancelOptions.minimumSize = QSizeF(0, 34);
    cancelOptions.textStyle = TextStyle().withSize(13.5).withWeight(600).withHeight(1.4);
    cancelOptions.padding = QMarginsF(14, 0, 14, 0);
    cancelOptions.goldRing = false;
    cancel_ = new R11Cta(AppLocalizations::of()->commonCancel(), std::move(inputs.onCancel), cancelOptions);

    R11CtaOptions confirmOptions;
    confirmOptions.variant = R11CtaVariant::primary;
    confirmOptions.key = inputs.confirmKey;
    confirmOptions.minimumSize = QSizeF(0, 34);
    confirmOptions.textStyle = TextStyle().withSize(13.5).withWeight(700).withHeight(1.4);
    confirmOptions.padding = QMarginsF(18, 0, 18, 0);
    confirmOptions.goldRing = true;
    confirm_ = new R11Cta(inputs.confirmLabel, std::move(inputs.onConfirm), confirmOptions);

    // A long translated label puts the confirm button on a run of its own, still at the end edge.
    buttons_ = new WrapRow(8, 8, WrapRow::RunAlignment::end);
    // As high as its runs at the card's width (heightForWidth), not as its narrowest wrap.
    buttons_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An explicit minimum above zero replaces the row's own minimum size in the column's layout,
    // so a long label can't force the column wider than the card.
    buttons_->setMinimumSize(1, 1);
    buttons_->addWidget(actionSemantics(cancel_, inputs.cancelId));
    buttons_->addWidget(actionSemantics(confirm_, inputs.confirmId));
    layout->addWidget(buttons_);
    setContent(column);
}

// Mirrors the constructor's column from top to bottom, measuring each child at the width inside
// the padding. For example, at 326 a title of 20, a body of 36 and buttons of 34 give 19 + 20 + 6
// + 36 + 8 + 34 + 19 = 142.
int ConfirmationPopover::heightForWidth(int w) const {
    const int inner = w - 2 * cardPadding;
    return cardPadding + title_->heightForWidth(inner) + 6 + body_->heightForWidth(inner) + 8 +
           buttons_->heightForWidth(inner) + cardPadding;
}

// Also serves as the minimum size hint, so a layout that respects it won't squeeze the card below
// its full text.
QSize ConfirmationPopover::sizeHint() const { return {cardWidth, heightForWidth(cardWidth)}; }

}  // namespace quorbel
