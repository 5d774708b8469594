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

// A value a scope publishes, with the widgets that read it.
template <typename T>
class PublishedValue {
public:
    explicit PublishedValue(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    // The value, for `reader`, who is told of changes from now on.
    const T& readBy(QWidget* reader) {
        dependents_.add(reader);
        return value_;
    }
    // Tells the readers when the value changes (a value unequal to itself, like NaN, always does).
    void set(T value) {
        if (value == value_) {
            return;
        }
        value_ = std::move(value);
        dependents_.notify();
    }

private:
    T value_;
    ScopeDependents dependents_;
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

    qreal publishedWidth() const { return width_.value(); }
    // Tells the dependents when the width changes (a width that is not a number always does).
    void publishWidth(qreal width) { width_.set(width); }

private:
    PublishedValue<qreal> width_{defaultWidth};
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

    bool blocked() const { return blocked_.value(); }
    void setBlocked(bool blocked) { blocked_.set(blocked); }
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    PublishedValue<bool> blocked_{false};
    QWidget* content_ = nullptr;
};

}  // namespace quorbel
