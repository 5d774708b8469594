#pragma once

// What assistive technology reaches from a window in this process: the nodes of the accessibility
// tree, walked from the window as a screen reader walks it, that carry an identifier.

#include "product/widgets/shared/visual_element.h"

#include <QAccessible>
#include <QWidget>

#include <functional>
#include <map>

namespace quorbel::test {

struct IdentifiedNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QWidget* widget = nullptr;
};

// Every node reachable from `root` whose widget carries an accessibility identifier, by that
// identifier (the first node in tree order where two share one).
inline std::map<QString, IdentifiedNode> identifiedNodes(QWidget& root) {
    std::map<QString, IdentifiedNode> nodes;
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (node == nullptr || depth > 200) {
            return;
        }
        if (auto* widget = qobject_cast<QWidget*>(node->object())) {
            const QString identifier = widget->property(VisualElementProperties::accessibilityIdentifier).toString();
            if (!identifier.isEmpty() && !nodes.contains(identifier)) {
                nodes[identifier] = {node->role(), node->text(QAccessible::Name), widget};
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&root), 0);
    return nodes;
}

}  // namespace quorbel::test
