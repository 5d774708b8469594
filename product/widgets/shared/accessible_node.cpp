#include "product/widgets/shared/accessible_node.h"

#include "product/widgets/shared/visual_element.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <typeinfo>

namespace quorbel {

namespace {

class AccessibleNodeInterface final : public QAccessibleWidget {
public:
    AccessibleNodeInterface(QWidget* widget, AccessibleNode& node)
        : QAccessibleWidget(widget, node.accessibleNodeRole()), node_(node) {}

    QAccessible::Role role() const override { return node_.accessibleNodeRole(); }

    // A disabled node cannot take focus, so it does not claim it can.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!widget()->isEnabled()) {
            s.focusable = false;
            s.focused = false;
        }
        node_.accessibleNodeAdjustState(s);
        return s;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? node_.accessibleNodeLabel() : widget()->accessibleName();
        case QAccessible::Value:
            return node_.accessibleNodeValue();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The widgets inside are part of this node, not nodes of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (node_.accessibleNodeActs()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && node_.accessibleNodeActs()) {
            node_.accessibleNodeActivate();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    AccessibleNode& node_;
};

QAccessibleInterface* nodeFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* node = dynamic_cast<AccessibleNode*>(object);
    return widget && node ? new AccessibleNodeInterface(widget, *node) : nullptr;
}

// Windows and containers of our own classes, which Qt would show as anonymous fillers: a window is
// a frame (named by its title), a widget marked as a container a grouping named by its label. Only
// widgets that Qt has no interface of its own for (the class chain reached QWidget), and only while
// they are alive as their own class: a widget being destroyed has fallen back to QWidget, and no
// interface is made for it then.
QAccessibleInterface* frameFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (typeid(*widget) == typeid(QWidget)) {
        return nullptr;
    }
    // A container is asked first: one built before it has a parent is a window for a moment, and
    // the node made then is kept.
    if (widget->property(AccessibleNode::containerProperty).toBool()) {
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    }
    if (widget->isWindow()) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void AccessibleNode::registerFactory() {
    static const bool registered = [] {
        // Factories installed later are asked first, so this one answers before Qt's own.
        QAccessible::installFactory(frameFactory);
        QAccessible::installFactory(nodeFactory);
        return true;
    }();
    (void)registered;
}

AccessibleContainer::AccessibleContainer(const std::optional<QString>& identifier, const QString& label,
                                         QWidget* parent)
    : QWidget(parent) {
    AccessibleNode::registerFactory();
    setProperty(AccessibleNode::containerProperty, true);
    if (identifier) {
        setObjectName(*identifier);
        setProperty(VisualElementProperties::accessibilityIdentifier, *identifier);
    }
    setAccessibleName(label);
}

}  // namespace quorbel
