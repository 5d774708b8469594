/*
 * Lays out one tutor as a horizontal row: portrait at the left, name above a subtitle beside it,
 * an optional trailing widget at the right and a hairline along the bottom. The constructor
 * decides what the subtitle is, a given badge or a text about the tutor, and resizeEvent() later
 * places it by the height it reports. The training mode pill is a separate widget that wraps a
 * styled tag and takes its size.
 */
#include "product/widgets/tutor/tutor_identity_block.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/tutor/tag_pill.h"
#include "product/widgets/tutor/tutor_avatar.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Holds the badge in the subtitle's place, tagged with the subtitle's id.
class BadgeHolder final : public QWidget {
public:
    BadgeHolder(QWidget* badge, QWidget* parent) : QWidget(parent), badge_(badge) { badge_->setParent(this); }
    QSize sizeHint() const override { return badge_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize hint = badge_->sizeHint();
        // A badge wider than the holder is narrowed to it, while its height stays its own.
        badge_->setGeometry(0, 0, std::min(hint.width(), width()), hint.height());
    }

private:
    QWidget* badge_;
};

}  // namespace

TrainingModeBadge::TrainingModeBadge(QWidget* parent)
    : QWidget(parent),
      pill_(new TagPill(AppLocalizations::of()->trainingModeBadge(),
                        TagPill::Style{c(R12Palette::successGreen), std::nullopt, QMarginsF(9, 3, 9, 3),
                                       R12Typography::of().sans(TextStyle().withSize(11).withWeight(700).withColor(c(R12Palette::paper))
                                                                    .withLetterSpacing(0.44).withHeight(1.4)),
                                       QStringLiteral("badge")},
                        this)) {
    // Keeps layouts from stretching the pill beyond its hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(AppLocalizations::of()->trainingModeBadge());
}

QSize TrainingModeBadge::sizeHint() const { return pill_->sizeHint(); }
void TrainingModeBadge::resizeEvent(QResizeEvent*) { pill_->setGeometry(rect()); }

// The badge and the trailing widget may be null. When given, they become children of the block and
// are deleted with it.
TutorIdentityBlock::TutorIdentityBlock(const Tutor& tutor, TutorIdentityBlockOptions options, QWidget* badge, QWidget* trailing,
                                       QWidget* parent)
    : QWidget(parent), options_(std::move(options)), badge_(badge), trailing_(trailing) {
    setObjectName(options_.blockKey);
    setProperty(elementKeyProperty, options_.blockKey);
    const TutorTexts texts = TutorTexts::of();
    const R12Typography typography = R12Typography::of();

    avatar_ = new TutorAvatar(tutor.id(), avatarSize, this);
    applyVisualElement(*avatar_, VisualElement{options_.avatarId, QStringLiteral("avatar")});

    name_ = new Text(texts.name(tutor), typography.sans(TextStyle().withSize(15).withWeight(700).withHeight(1.4)),
                     TextLayoutOptions{.softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1}, this);
    applyVisualElement(*name_, VisualElement{options_.nameId, QStringLiteral("text")});

    if (badge_) {
        subtitle_ = new BadgeHolder(badge_, this);
    } else {
        const TextStyle style = typography.sans(TextStyle().withSize(12.5).withColor(c(R12Palette::secondaryInk)).withHeight(1.4));
        // The style stays on one line, while the perspective may wrap to two, so its height is
        // known only once the column has a width.
        subtitle_ = options_.showStyle
                        ? new Text(texts.style(tutor), style, TextLayoutOptions{.softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1}, this)
                        : new Text(texts.perspective(tutor), style, TextLayoutOptions{.overflow = TextOverflow::ellipsis, .maxLines = 2}, this);
    }
    applyVisualElement(*subtitle_, VisualElement{options_.subtitleId, QStringLiteral("text"), options_.subtitlePublicId});
    if (trailing_) {
        trailing_->setParent(this);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TutorIdentityBlock::sizeHint() const { return {600, blockHeight}; }

void TutorIdentityBlock::resizeEvent(QResizeEvent*) {
    const int left = sidePadding;
    int right = width() - sidePadding;
    // One pixel is set aside for the hairline, and the rest of the row is centred in what remains.
    const int contentHeight = blockHeight - 1;
    // Placed first because it narrows the text column: a trailing widget 40 wide moves the right
    // limit in by 40 + 12 = 52.
    if (trailing_) {
        const QSize hint = trailing_->sizeHint();
        trailing_->setGeometry(right - hint.width(), (contentHeight - hint.height()) / 2, hint.width(), hint.height());
        right -= hint.width() + 12;
    }
    const int side = static_cast<int>(std::ceil(avatarSize));
    avatar_->setGeometry(left, (contentHeight - side) / 2, side, side);
    const int columnLeft = left + side + 12;
    // In a very narrow block the right limit can fall left of the column, and the width then stops
    // at 0 instead of turning negative.
    const int columnWidth = std::max(0, right - columnLeft);
    const int nameHeight = name_->heightForWidth(columnWidth);
    // The badge holder offers no height for a width, so its hint is used; the texts are measured
    // at the column's width.
    const int subtitleHeight = subtitle_->hasHeightForWidth() ? subtitle_->heightForWidth(columnWidth) : subtitle_->sizeHint().height();
    // Centres both lines as one group: with a content height of 79, a name of 21 and a subtitle of
    // 18, the name starts at 20.
    const int top = (contentHeight - nameHeight - subtitleHeight) / 2;
    name_->setGeometry(columnLeft, top, columnWidth, nameHeight);
    subtitle_->setGeometry(columnLeft, top + nameHeight, columnWidth, subtitleHeight);
}

void TutorIdentityBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), c(R12Palette::hairline));
}

}  // namespace quorbel
