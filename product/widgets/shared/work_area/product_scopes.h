#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quorbel {

// Values a widget publishes to every widget below it: the work surface's width and whether the
// daily allowance is used up. A widget reads one through the scope's `...Of(widget)` function once
// it sits in its tree, and from then on receives a ScopeChangeEvent whenever that value changes;
// widgets that never read it are never disturbed.
class ScopeChangeEvent final : public QEvent {
public:
    ScopeChangeEvent() : QEvent(type()) {}
    static QEvent::Type type();
};

// The widgets that read a published value.
class ScopeDependents {
public:
    void add(QWidget* widget);
    bool contains(const QWidget* widget) const;
    // Sends a ScopeChangeEvent to every dependent still alive. A dependent may delete widgets,
    // itself included, while handling it.
    void notify();

private:
    std::vector<QPointer<QWidget>> widgets_;
};

// Publishes the width of the work surface, so that sizes inside can scale with it (FluidSize).
// The work area (product_work_area.h) is one.
class ProductSurfaceScope : public QWidget {
public:
    static constexpr qreal defaultWidth = 1440;

    explicit ProductSurfaceScope(QWidget* parent = nullptr) : QWidget(parent) {}

    // The width published by the nearest scope above `context`, which is then told of changes;
    // 1440 outside any scope.
    static qreal widthOf(QWidget* context);

    qreal publishedWidth() const { return width_; }
    // Tells the dependents when the width changes (a width that is not a number always does).
    void publishWidth(qreal width);

private:
    qreal width_ = defaultWidth;
    ScopeDependents dependents_;
};

// A width that follows the surface: `vw` percent of it, kept within [`min`, `max`].
struct FluidSize {
    qreal min = 0;
    qreal vw = 0;
    qreal max = 0;

    qreal at(qreal surfaceWidth) const;
    friend bool operator==(const FluidSize&, const FluidSize&) = default;
};

// Publishes whether today's conversation allowance is used up; the conversation screen puts one
// above its content, and the components that offer actions withhold them while it is. Its one
// child fills it.
class DailyUsageScope final : public QWidget {
public:
    explicit DailyUsageScope(QWidget* content = nullptr, QWidget* parent = nullptr);

    // The flag of the nearest scope above `context`, which is then told of changes; false
    // outside any scope.
    static bool blockedOf(QWidget* context);

    bool blocked() const { return blocked_; }
    void setBlocked(bool blocked);
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    bool blocked_ = false;
    QWidget* content_ = nullptr;
    ScopeDependents dependents_;
};

}  // namespace quorbel
