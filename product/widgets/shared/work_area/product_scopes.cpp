/*
 * Finds the nearest scope above a widget, hands out its value and records the widget as a reader,
 * so that later changes reach it as a ScopeChangeEvent. The search walks the parent chain at the
 * moment of the read, so the widget must already sit in its tree. With no scope above it, the
 * reader gets the default and is recorded nowhere.
 */
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

template <typename Scope>
Scope* nearestAbove(QWidget* context) {
    // Starts at the parent, so a scope that asks for its own kind gets the one outside it.
    for (QWidget* ancestor = context ? context->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* scope = dynamic_cast<Scope*>(ancestor)) {
            return scope;
        }
    }
    return nullptr;
}

}  // namespace

QEvent::Type ScopeChangeEvent::type() {
    // Registered once: a new number on each call would make events impossible to recognise by
    // type.
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

void ScopeDependents::add(QWidget* widget) {
    if (widget && !contains(widget)) {
        widgets_.emplace_back(widget);
    }
}

bool ScopeDependents::contains(const QWidget* widget) const {
    return std::any_of(widgets_.begin(), widgets_.end(), [widget](const QPointer<QWidget>& w) { return w == widget; });
}

void ScopeDependents::notify() {
    std::erase_if(widgets_, [](const QPointer<QWidget>& widget) { return widget.isNull(); });
    // A copy: a dependent may read the scope again (adding nothing new) or delete others.
    const std::vector<QPointer<QWidget>> current = widgets_;
    for (const QPointer<QWidget>& widget : current) {
        if (widget) {
            ScopeChangeEvent event;
            QCoreApplication::sendEvent(widget, &event);
        }
    }
}

qreal ProductSurfaceScope::widthOf(QWidget* context) {
    ProductSurfaceScope* scope = nearestAbove<ProductSurfaceScope>(context);
    return scope ? scope->width_.readBy(context) : defaultWidth;
}

// The lower bound is applied last, so `min` wins if it exceeds `max`. With min 20, vw 2 and max
// 40, a surface of 1440 gives 28.8 and one of 800 gives 20, not 16.
qreal FluidSize::at(qreal surfaceWidth) const { return std::max(min, std::min(max, vw * surfaceWidth / 100)); }

DailyUsageScope::DailyUsageScope(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

bool DailyUsageScope::blockedOf(QWidget* context) {
    DailyUsageScope* scope = nearestAbove<DailyUsageScope>(context);
    return scope ? scope->blocked_.readBy(context) : false;
}

void DailyUsageScope::setContent(QWidget* content) {
    if (content == content_) {
        return;
    }
    // Deleting a widget also takes it out of its layout, so the new content is the sole item
    // there.
    delete content_;
    content_ = content;
    if (content_) {
        layout()->addWidget(content_);
    }
}

}  // namespace quorbel
