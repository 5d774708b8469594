#include "product/widgets/shared/accessible_node.h"

#include <QAccessibleWidget>
#include <QWidget>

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

}  // namespace

void AccessibleNode::registerFactory() {
    static const bool registered = [] {
        // Factories installed later are asked first, so this one answers before Qt's own.
        QAccessible::installFactory(nodeFactory);
        return true;
    }();
    (void)registered;
}

}  // namespace quorbel
