/*
 * Builds a result panel once, from a struct of inputs, and a card that wraps such a panel. The
 * constructor adds the parts to a vertical layout in the order they are seen: badge, title, body,
 * detail, actions and note. The buttons are created first and then placed in either a column or a
 * wrapping row, so both arrangements share the same button list. After construction the panel's
 * only own reaction is to announce the note when it is first shown.
 */
#include "product/widgets/onboarding/check_result_screen.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/onboarding/icon_badge.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

using argb::c;

void tag(QWidget& widget, const QString& id, const QString& kind, const std::optional<QString>& given) {
    VisualElement element;
    element.id = id;
    element.kind = kind;
    // The public id is the given one; the default id publishes no public id of its own.
    element.semanticPublicId = given;
    applyVisualElement(widget, element);
}

}  // namespace

// Translates an action into button options. Empty id and key strings become "not set" rather than
// empty values. The returned button has no parent yet, so the caller must put it into a layout or
// delete it.
R11Cta* CheckResultScreen::actionWidget(const R11ResultAction& action, bool compact, std::optional<qreal> defaultHeight) {
    R11CtaOptions options;
    options.variant = action.secondary ? R11CtaVariant::secondary : R11CtaVariant::primary;
    options.semanticsIdentifier = action.semanticsId.isEmpty() ? std::nullopt : std::optional(action.semanticsId);
    options.key = action.buttonKey.isEmpty() ? std::nullopt : std::optional(action.buttonKey);
    // The action's own height wins over the panel's: 44 with a default of 52 gives 44. With
    // neither, the button keeps its standard minimum size. The test is whether a height is
    // present, not whether it is nonzero.
    if (const std::optional<qreal> height = action.height ? action.height : defaultHeight) {
        options.minimumSize = QSizeF(0, *height);
    }
    if (action.textStyle) {
        options.textStyle = *action.textStyle;
    }
    options.padding = action.padding;
    options.compact = compact;
    options.goldRing = action.goldRing;
    return new R11Cta(action.label, action.onPressed, options);
}

CheckResultScreen::CheckResultScreen(CheckResultInputs inputs, QWidget* parent) : QWidget(parent) {
    const bool centred = inputs.alignment == CheckResultAlignment::center;
    const Qt::Alignment along = centred ? Qt::AlignHCenter : Qt::AlignLeft;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (inputs.showIcon) {
        QWidget* inside = inputs.iconView;
        // The key and the error colour go to the built-in glyph only; a supplied view is put into
        // the badge as it came.
        if (inside == nullptr) {
            inside = new R11GlyphIcon(inputs.icon, 28, c(R12Palette::error), 2);
            inside->setObjectName(inputs.iconKey);
        }
        auto* badge = new IconBadge(inside);
        tag(*badge, inputs.iconBadgeId.value_or(defaultIconBadgeId), QStringLiteral("icon_badge"), inputs.iconBadgeId);
        // The key is published only when no explicit badge id was given, so a given id takes
        // precedence over it.
        if (!inputs.iconBadgeKey.isEmpty() && !inputs.iconBadgeId) {
            badge->setProperty("key", inputs.iconBadgeKey);
        }
        layout->addWidget(badge, 0, along);
        layout->addSpacing(18);
    }
    const TextLayoutOptions textOptions{.align = centred ? TextAlign::center : TextAlign::start};
    // Ink is applied last and so replaces a colour set in the given title style. The body differs:
    // a given body style is used whole, colour included.
    const TextStyle titleStyle =
        inputs.titleStyle.value_or(TextStyle().withWeight(700).withHeight(1.4)).withColor(c(R12Palette::ink));
    title_ = new Text(inputs.title, titleStyle, textOptions);
    tag(*title_, inputs.titleId.value_or(defaultTitleId), QStringLiteral("text"), inputs.titleId);
    layout->addWidget(title_);
    // An empty body adds neither the text nor its 12 px gap, and body_ stays null, so callers of
    // body() must check it.
    if (!inputs.body.isEmpty()) {
        layout->addSpacing(12);
        body_ = new Text(inputs.body,
                         inputs.bodyStyle.value_or(TextStyle().withColor(c(R12Palette::secondaryInk)).withHeight(1.45)),
                         textOptions);
        tag(*body_, inputs.bodyId.value_or(defaultBodyId), QStringLiteral("text"), inputs.bodyId);
        layout->addWidget(body_);
    }
    if (inputs.detail != nullptr) {
        layout->addSpacing(16);
        layout->addWidget(inputs.detail);
    }
    // This gap is added even when there are no actions. The cast drops fractions, so 24.5 becomes
    // 24.
    layout->addSpacing(static_cast<int>(inputs.actionsGap));
    for (const R11ResultAction& action : inputs.actions) {
        // The order of buttons_ is the order of the inputs, and the note's position below is
        // counted against it.
        buttons_.push_back(actionWidget(action, inputs.compactActions, inputs.actionHeight));
    }
    if (inputs.note) {
        note_ = new Text(inputs.note->text,
                         R12Typography::of().sans(
                             TextStyle().withSize(14).withWeight(600).withHeight(1.5).withColor(c(R12Palette::rustAccent))),
                         textOptions);
        markVisualElement(*note_, QStringLiteral("text"), inputs.note->id);
    }
    if (inputs.stackActions) {
        actionsBox_ = new QWidget();
        auto* column = new QVBoxLayout(actionsBox_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(static_cast<int>(inputs.actionSpacing));
        // The loop runs one step past the last button so that a note can also stand at the end.
        // With two actions, actionsBefore 1 puts the note between them, and 5 is cut to 2 and puts
        // it after both.
        for (std::size_t index = 0; index <= buttons_.size(); ++index) {
            if (note_ != nullptr && index == std::min(inputs.note->actionsBefore, buttons_.size())) {
                column->addWidget(note_);
            }
            if (index < buttons_.size()) {
                column->addWidget(buttons_[index], 0, along);
            }
        }
        layout->addWidget(actionsBox_, 0, along);
    } else {
        // Buttons on the same run stay 8 px apart; the configured action spacing separates the
        // runs here, and below it separates the row from the note.
        auto* row = new WrapRow(8, inputs.actionSpacing, centred ? WrapRow::RunAlignment::center : WrapRow::RunAlignment::start);
        for (R11Cta* button : buttons_) {
            row->addWidget(button);
        }
        actionsBox_ = row;
        layout->addWidget(actionsBox_);
        if (note_ != nullptr) {
            layout->addSpacing(static_cast<int>(inputs.actionSpacing));
            layout->addWidget(note_);
        }
    }
}

void CheckResultScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The note takes the place of something the learner just tried: said once, as it appears.
    if (note_ != nullptr && !noteAnnounced_) {
        // Qt sends a show event on each showing, so without this flag a panel that is hidden and
        // shown again would repeat the alert.
        noteAnnounced_ = true;
        QAccessibleEvent announcement(note_, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
}

R11ErrorCard::R11ErrorCard(R11ErrorCardInputs inputs, QWidget* parent) : QWidget(parent) {
    // The severity is overwritten before the panel is built, so whatever the caller set there has
    // no effect.
    inputs.panel.severity = R11Severity::error;
    // Only the panel member is moved from; the card's key, width and frame setting are still read
    // from inputs below.
    panel_ = new CheckResultScreen(std::move(inputs.panel));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!inputs.cardKey.isEmpty()) {
        setObjectName(inputs.cardKey);
    }
    if (inputs.maxWidth) {
        setMaximumWidth(*inputs.maxWidth);
    }
    // Framed, the panel becomes the content of the decorated card, which adds 18 px of padding on
    // all sides; otherwise it fills the layout directly. panel() returns the same widget in both
    // cases.
    if (inputs.framed) {
        auto* card = new DecoratedBox();
        BoxDecoration fill;
        fill.color = c(R12Palette::rustTint);
        fill.border = BoxBorder{c(R12Palette::rustBorder), 1};
        fill.radii = BorderRadii::all(14);
        card->setLayers({fill});
        card->setPadding(QMargins(18, 18, 18, 18));
        card->setContent(panel_);
        layout->addWidget(card);
    } else {
        layout->addWidget(panel_);
    }
}

}  // namespace quorbel
