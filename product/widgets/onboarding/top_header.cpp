/*
 * Lays out a header by hand, without a Qt layout: an optional back button and a wordmark share one
 * row, and an optional dialect menu goes below it. rowHeight() is the shared measure: sizeHint()
 * asks for that much height and resizeEvent() places the children by it, so the two must change
 * together.
 */
#include "product/widgets/onboarding/top_header.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QPainter>

#include <algorithm>

namespace quorbel {

TopHeader::TopHeader(TopHeaderInputs inputs, QWidget* parent) : QWidget(parent) {
    if (inputs.onBack) {
        back_ = new R11BackButton(std::move(inputs.onBack), this);
    }
    const TextStyle wordmarkStyle = R12Typography::of().serif(
        TextStyle().withSize(21).withLetterSpacing(2.52).withColor(QColor::fromRgba(R12Palette::ink)).withHeight(1.4));
    wordmark_ = new Text(AppLocalizations::of()->appWordmark(), wordmarkStyle, TextLayoutOptions{.softWrap = false}, this);
    VisualElement element;
    element.id = QStringLiteral("app-wordmark");
    element.kind = QStringLiteral("wordmark");
    applyVisualElement(*wordmark_, element);
    // Both conditions are needed: the flag asks for the menu, and the dialect is dereferenced just
    // below.
    if (inputs.showDialectMenu && inputs.dialect) {
        LanguageVariantHeaderMenuInputs menu;
        menu.dialect = *inputs.dialect;
        menu.onSelect = std::move(inputs.onSelectDialect);
        menu_ = new LanguageVariantHeaderMenu(std::move(menu), this);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The taller of the two sets the row: a wordmark of 30 and a button of 40 give 22 + 40 + 6 = 68.
int TopHeader::rowHeight() const {
    const int content = std::max(wordmark_->sizeHint().height(), back_ ? back_->sizeHint().height() : 0);
    return topPadding + content + bottomPadding;
}

QSize TopHeader::sizeHint() const {
    int height = rowHeight();
    if (menu_) {
        height += menu_->sizeHint().height() + menuGapBelow;
    }
    // The button's width counts twice because the wordmark is centred on the whole width and needs
    // the same room free on its right. A wordmark of 160 and a button of 40 ask for 96 + 160 + 80
    // = 336.
    const int width = 2 * sidePadding + wordmark_->sizeHint().width() + (back_ ? 2 * back_->sizeHint().width() : 0);
    return {width, height};
}

QSize TopHeader::minimumSizeHint() const { return sizeHint(); }

void TopHeader::resizeEvent(QResizeEvent*) {
    const int row = rowHeight();
    const int contentTop = topPadding;
    const int contentHeight = row - topPadding - bottomPadding;
    if (back_) {
        const QSize size = back_->sizeHint();
        back_->setGeometry(sidePadding, contentTop + (contentHeight - size.height()) / 2, size.width(), size.height());
    }
    const QSize mark = wordmark_->sizeHint();
    wordmark_->setGeometry((width() - mark.width()) / 2, contentTop + (contentHeight - mark.height()) / 2, mark.width(),
                           mark.height());
    if (menu_) {
        const QSize size = menu_->sizeHint();
        // The menu starts right where the row ends; menuGapBelow is only added to the height, so
        // it stays free between the menu and the hairline.
        menu_->setGeometry((width() - size.width()) / 2, row, size.width(), size.height());
    }
}

void TopHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgba(R12Palette::hairline));
}

}  // namespace quorbel
