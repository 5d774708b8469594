#pragma once

#include "product/services/daily_usage_limit.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QWidget>

#include <optional>

namespace quorbel {

class AppLocalizations;
class LocaleId;
class Text;

// How the time-left chip looks for an indicator: rust and bold with a clock when time runs low,
// muted once the device's allowance is spent, secondary ink otherwise.
struct TimeLeftLook {
    QRgb color;
    int weight;
    bool clockGlyph;

    friend bool operator==(const TimeLeftLook&, const TimeLeftLook&) = default;
};
TimeLeftLook timeLeftLookFor(DailyIndicator indicator);

// The chip's text and its spoken form; none while the view has no remaining time to show.
std::optional<QString> timeLeftText(const DailyUsageView& usage, const AppLocalizations& texts);
std::optional<QString> timeLeftAccessibility(const DailyUsageView& usage, const AppLocalizations& texts);

// The chip with today's remaining conversation time, once 30 minutes or less are left (and "0 min"
// when this device's allowance is spent). Empty (zero size) otherwise. One static text node read
// as the spoken form; it may be narrowed in its row, cutting the text with an ellipsis.
class TimeLeftIndicator final : public QWidget, public AccessibleNode {
public:
    static constexpr qreal glyphSize = 13;
    static constexpr qreal glyphGap = 5;

    explicit TimeLeftIndicator(const DailyUsageView& usage, QWidget* parent = nullptr);
    void setUsage(const DailyUsageView& usage);
    const DailyUsageView& usage() const { return usage_; }

    bool isEmpty() const { return !text_.has_value(); }
    const std::optional<QString>& text() const { return text_; }
    TimeLeftLook look() const { return timeLeftLookFor(usage_.indicator()); }
    // The text's style (colour, weight, size 12.5, line height 1.4).
    TextStyle textStyle() const;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return accessibility_.value_or(QString()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    DailyUsageView usage_;
    std::optional<QString> text_;
    std::optional<QString> accessibility_;
    mutable SingleLineLabel label_;
};

// What the limit notice says for a scope: the service's busy-day message with the info glyph, or
// this device's used-up allowance with the moon.
struct LimitNoticeContent {
    QString lead;
    QString separator;
    QString rest;
    R11Glyph glyph;

    QString spoken() const { return lead + separator + rest; }
};
LimitNoticeContent limitNoticeContentFor(DailyLimitScope scope, const AppLocalizations& texts, const LocaleId& locale);

// The card that stands in for talking once today's allowance is used up: a 34 px circle with the
// glyph, then one paragraph with the lead in bold. Nothing on it can be pressed. Read as one live
// region, announced when it appears or its message changes. Empty (zero height) while the view
// carries no limit.
class LimitNotice final : public QWidget, public AccessibleNode {
public:
    static constexpr qreal circleSize = 34;
    static constexpr qreal circleGap = 12;
    static constexpr qreal horizontalPadding = 16;
    static constexpr qreal verticalPadding = 12;
    static constexpr qreal radius = 14;

    explicit LimitNotice(const DailyUsageView& usage, QWidget* parent = nullptr);
    void setUsage(const DailyUsageView& usage);
    const std::optional<LimitNoticeContent>& content() const { return content_; }
    Text* textElement() const { return text_; }

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return content_ ? content_->spoken() : QString(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void announce();

    DailyUsageView usage_;
    std::optional<LimitNoticeContent> content_;
    Text* text_;
};

}  // namespace quorbel
