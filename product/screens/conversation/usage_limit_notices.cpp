/*
 * Turns a daily usage view into two widgets: a one-line chip with the time left and a framed
 * notice shown when a limit has been reached. Free functions choose the wording, colour, weight
 * and glyph, and the widgets keep the result and measure and paint from it. Each widget takes new
 * usage through setUsage, which returns early when nothing it shows would differ and otherwise
 * asks for layout and repaint. Without a remaining time or a limit scope, the widget concerned
 * reports no height and paints nothing. The notice also raises an accessibility alert when it
 * appears or its content changes while visible.
 */
#include "product/screens/conversation/usage_limit_notices.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/locale_id.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QAccessibleEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr qreal chipTextSize = 12.5;
constexpr qreal chipLineHeight = 1.4;
constexpr qreal noticeTextSize = 14;
constexpr qreal noticeLineHeight = 1.5;
constexpr qreal noticeGlyphSize = 18;

}  // namespace

// The time-left chip -------------------------------------------------------------------------------

TimeLeftLook timeLeftLookFor(DailyIndicator indicator) {
    // Only the low state gets the clock glyph and the bold accent. The normal and hidden states
    // leave the switch and share the plain look below it.
    switch (indicator) {
    case DailyIndicator::low: return {R12Palette::rustAccent, 700, true};
    case DailyIndicator::exhausted: return {R12Palette::mutedText, 500, false};
    case DailyIndicator::normal:
    case DailyIndicator::hidden: break;
    }
    return {R12Palette::secondaryInk, 500, false};
}

// Gives no value, rather than an empty string, when the usage has no remaining time; the chip
// relies on this to collapse.
std::optional<QString> timeLeftText(const DailyUsageView& usage, const AppLocalizations& texts) {
    const auto remaining = usage.remaining();
    if (!remaining) {
        return std::nullopt;
    }
    return texts.dailyRemainingText(remaining->hours(), dailyRemainingKindName(remaining->kind()), remaining->minutes());
}

std::optional<QString> timeLeftAccessibility(const DailyUsageView& usage, const AppLocalizations& texts) {
    const auto remaining = usage.remaining();
    if (!remaining) {
        return std::nullopt;
    }
    return texts.dailyRemainingAccessibility(remaining->hours(), dailyRemainingKindName(remaining->kind()),
                                             remaining->minutes());
}

TimeLeftIndicator::TimeLeftIndicator(const DailyUsageView& usage, QWidget* parent) : QWidget(parent), usage_(usage) {
    AccessibleNode::registerFactory();
    applyVisualElement(*this, VisualElement{.id = QStringLiteral("composer-time-left"), .kind = QStringLiteral("timer")});
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply();
}

// Equal usage returns before any text is built, so repeated updates cost no layout or repaint.
void TimeLeftIndicator::setUsage(const DailyUsageView& usage) {
    if (usage == usage_) {
        return;
    }
    usage_ = usage;
    apply();
}

TextStyle TimeLeftIndicator::textStyle() const {
    const TimeLeftLook current = look();
    return R12Typography::of().sans(
        TextStyle().withSize(chipTextSize).withHeight(chipLineHeight).withWeight(current.weight).withColor(c(current.color)));
}

// Must run after usage_ is assigned, since both texts are derived from it. With no remaining time
// the label is set to an empty string, but sizing and painting test text_, not the label.
void TimeLeftIndicator::apply() {
    const auto texts = AppLocalizations::of();
    text_ = timeLeftText(usage_, *texts);
    accessibility_ = timeLeftAccessibility(usage_, *texts);
    label_.set(text_.value_or(QString()), textStyle());
    updateGeometry();
    update();
}

QSize TimeLeftIndicator::sizeHint() const {
    if (!text_) {
        return {0, 0};
    }
    // The glyph and its gap take room only in a look that has the clock. Sums are rounded up so
    // that a fractional text width is not cut off.
    const qreal lead = look().clockGlyph ? glyphSize + glyphGap : 0;
    return {static_cast<int>(std::ceil(lead + label_.naturalWidth())),
            static_cast<int>(std::ceil(std::max<qreal>(label_.height(), look().clockGlyph ? glyphSize : 0)))};
}

QSize TimeLeftIndicator::minimumSizeHint() const {
    // It may shrink within its row: the glyph and a little of the text stay.
    const QSize hint = sizeHint();
    // A hint 120 wide may shrink to 48, one 30 wide stays at 30, and an empty chip stays at 0.
    return {std::min(hint.width(), 48), hint.height()};
}

void TimeLeftIndicator::paintEvent(QPaintEvent*) {
    if (!text_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TimeLeftLook current = look();
    qreal x = 0;
    if (current.clockGlyph) {
        GlyphPainter{R11Glyph::clock, c(current.color), 2}.paint(
            painter, QRectF(0, (height() - glyphSize) / 2, glyphSize, glyphSize));
        x = glyphSize + glyphGap;
    }
    // The width is clamped at 0 because a very narrow chip could otherwise give the label a
    // negative rectangle once the glyph has taken its share.
    label_.paint(painter, QRectF(x, 0, std::max<qreal>(0, width() - x), height()));
}

// The limit notice --------------------------------------------------------------------------------

LimitNoticeContent limitNoticeContentFor(DailyLimitScope scope, const AppLocalizations& texts, const LocaleId& locale) {
    const QString separator = sentenceSeparatorFor(locale);
    // Only the service scope is tested; whatever else comes in gets the personal wording and the
    // moon.
    if (scope == DailyLimitScope::service) {
        return {texts.limitNoticeServiceLead(), separator, texts.limitNoticeServiceRest(), R11Glyph::info};
    }
    return {texts.limitNoticePersonalLead(), separator, texts.limitNoticePersonalRest(), R11Glyph::moon};
}

LimitNotice::LimitNotice(const DailyUsageView& usage, QWidget* parent)
    : QWidget(parent), text_(new Text(QString(), TextStyle(), TextLayoutOptions{}, this)) {
    AccessibleNode::registerFactory();
    applyVisualElement(*this, VisualElement{.id = QStringLiteral("composer-limit-notice"), .kind = QStringLiteral("status")});
    applyVisualElement(*text_, VisualElement{.id = QStringLiteral("composer-limit-notice-text"),
                                             .kind = QStringLiteral("text"),
                                             .exposeSemanticsIdentifier = false});
    // Mouse events over the text go to the notice itself, so the child does not intercept them.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    usage_ = DailyUsageView(std::nullopt, std::nullopt);
    // The widget is not yet visible here, so this call raises no alert; showEvent does that later.
    setUsage(usage);
}

void LimitNotice::setUsage(const DailyUsageView& usage) {
    const auto texts = AppLocalizations::of();
    std::optional<LimitNoticeContent> content;
    if (usage.scope()) {
        content = limitNoticeContentFor(*usage.scope(), *texts, LocaleId(texts->localeName()));
    }
    usage_ = usage;
    // Compares what is shown, not the usage, so a usage change that leaves wording and glyph alone
    // neither lays out again nor repeats the alert. The second half matters only when both
    // contents are present: if just one is, the first test has already decided.
    const bool changed = content.has_value() != content_.has_value() ||
                         (content && (content->spoken() != content_->spoken() || content->glyph != content_->glyph));
    if (!changed) {
        return;
    }
    content_ = std::move(content);
    if (content_) {
        const TextStyle base = R12Typography::of().sans(
            TextStyle().withSize(noticeTextSize).withHeight(noticeLineHeight).withColor(c(R12Palette::ink)));
        // Only the lead is bold; separator and rest follow in one span with the base style.
        text_->setSpan(TextSpan::of({TextSpan::plain(content_->lead, TextStyle().withWeight(700)),
                                     TextSpan::plain(content_->separator + content_->rest)},
                                    base));
    } else {
        text_->setSpan(TextSpan::plain(QString()));
    }
    updateGeometry();
    // updateGeometry alone brings no resize event if the size ends up the same, yet the new text
    // may need another height and position. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    update();
    // A hidden notice stays silent here and is announced by showEvent when it appears.
    if (isVisible()) {
        announce();
    }
}

void LimitNotice::announce() {
    if (!content_) {
        return;
    }
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QSize LimitNotice::sizeHint() const { return {480, heightForWidth(480)}; }

// Without content the notice takes no height. Otherwise the text wraps in what the paddings,
// circle and gap leave, at least 1 wide, and the taller of circle and text sets the height. Keep
// this width in step with the one in resizeEvent, or the text may be given a height measured for
// another wrapping.
int LimitNotice::heightForWidth(int width) const {
    if (!content_) {
        return 0;
    }
    const int textWidth = std::max(1, static_cast<int>(width - 2 * horizontalPadding - circleSize - circleGap));
    const int textHeight = text_->heightForWidth(textWidth);
    return static_cast<int>(std::ceil(2 * verticalPadding + std::max<qreal>(circleSize, textHeight)));
}

void LimitNotice::resizeEvent(QResizeEvent*) {
    const int left = static_cast<int>(horizontalPadding + circleSize + circleGap);
    const int textWidth = std::max(1, static_cast<int>(width() - horizontalPadding) - left);
    const int textHeight = text_->heightForWidth(textWidth);
    // Centres text shorter than the notice but never starts it above the vertical padding. For
    // example, height 60 and text height 20 give 20, provided the padding is not larger.
    const int top = static_cast<int>(std::max<qreal>(verticalPadding, (height() - textHeight) / 2.0));
    text_->setGeometry(left, top, textWidth, textHeight);
}

void LimitNotice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    announce();
}

void LimitNotice::paintEvent(QPaintEvent*) {
    if (!content_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide straddles its path, so the half-unit inset keeps the border inside the widget:
    // at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(c(R12Palette::hairline), 1));
    painter.setBrush(c(R12Palette::hoverSurface));
    painter.drawRoundedRect(card, radius, radius);
    const QRectF circle(horizontalPadding, (height() - circleSize) / 2, circleSize, circleSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::mutedFill));
    painter.drawEllipse(circle);
    // Shares the circle's centre, starting half of 18, so 9, to the left of it and above it.
    const QRectF glyph(circle.center().x() - noticeGlyphSize / 2, circle.center().y() - noticeGlyphSize / 2,
                       noticeGlyphSize, noticeGlyphSize);
    GlyphPainter{content_->glyph, c(R12Palette::ink), 2}.paint(painter, glyph);
}

}  // namespace quorbel
