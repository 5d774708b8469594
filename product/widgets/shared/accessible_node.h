#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorbel {

// A widget that is exactly one accessibility node, whatever it holds: its role, label, value and
// press action come from here, and the widgets inside it (labels, glyphs) are left out, so that
// assistive technology reads a button once, by the label its component chose. A label set on
// the widget with setAccessibleName() replaces the component's own (an action whose visible
// text differs from what should be read).
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;

    virtual QAccessible::Role accessibleNodeRole() const = 0;
    virtual QString accessibleNodeLabel() const = 0;
    virtual QString accessibleNodeValue() const { return {}; }
    // Whether the node offers its press action now.
    virtual bool accessibleNodeActs() const { return false; }
    virtual void accessibleNodeActivate() {}
    // Adds the node's own states (checkable and checked, expandable and expanded, selected) to
    // those of its widget.
    virtual void accessibleNodeAdjustState(QAccessible::State& state) const { static_cast<void>(state); }

    // The property that makes a widget of our own class one accessibility container (a grouping
    // named by its accessible name) that keeps its children as nodes.
    static constexpr const char* containerProperty = "accessibilityContainer";

    // Makes Qt's accessibility use these nodes, and gives windows of our own classes the frame role
    // and marked containers the grouping role; every such widget (and the main window) calls it
    // when it is built.
    static void registerFactory();
};

// A widget that is one accessibility container: a grouping named by its label, with an
// identifier (also its object name) when given, whose children stay nodes of their own. (A plain QWidget would be an
// anonymous client node whose label a screen reader may skip.)
class AccessibleContainer final : public QWidget {
public:
    explicit AccessibleContainer(const std::optional<QString>& identifier = std::nullopt, const QString& label = {},
                                 QWidget* parent = nullptr);
};

}  // namespace quorbel
