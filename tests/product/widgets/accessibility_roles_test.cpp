// What assistive technology is told about a page built from the shared components: texts are
// labels, windows frames, the work surface a named container; shadow and focus layers are no nodes,
// and no node is left without a name; disabled controls do not claim they can take focus.

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace quorbel {
namespace {

using AccessibilityRolesTest = EnglishInterfaceTest;

// A window of the product's own (Qt's plain QWidget would stay a filler).
class PageWindow final : public QWidget {
public:
    PageWindow() : QWidget(nullptr, Qt::Window) { setWindowTitle(QStringLiteral("Quorbel")); }
};

R11CtaOptions variant(R11CtaVariant v) {
    R11CtaOptions options;
    options.variant = v;
    return options;
}

void walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit) {
    visit(node);
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            walk(child, visit);
        }
    }
}

TEST_F(AccessibilityRolesTest, APageOfSharedComponentsExposesRolesNamesAndStates) {
    PageWindow window;
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new Text(QStringLiteral("Learn the language you want"));
    layout->addWidget(title);
    // A tight row of buttons, whose shadow and focus layers climb into the row's ancestors.
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* start = new R11Cta(QStringLiteral("Start talking"), [] {}, variant(R11CtaVariant::primary));
    auto* later = new R11Cta(QStringLiteral("Later"), {}, variant(R11CtaVariant::secondary));
    rowLayout->addWidget(start);
    rowLayout->addWidget(later);
    layout->addWidget(row);
    auto* preview = new VoicePreviewStateLabel();
    layout->addWidget(preview);
    auto* area = new ProductWorkArea(column);
    auto* windowLayout = new QVBoxLayout(&window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(area);
    window.resize(1440, 1004);
    window.show();
    start->setFocus(Qt::TabFocusReason);
    start->setFocusRingVisible(true);
    QApplication::processEvents();
    ASSERT_FALSE(window.findChildren<QFocusFrame*>().isEmpty()) << "the page should cast shadows and a ring";

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Quorbel"));

    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(area->surface());
    EXPECT_EQ(surface->role(), QAccessible::Grouping);
    EXPECT_EQ(surface->text(QAccessible::Name), QStringLiteral("Product work area"));
    EXPECT_EQ(surface->childCount(), 1) << "the container keeps its content as a node";

    const struct {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString label;
        bool focusable;
    } nodes[] = {
        {"title", title, QAccessible::StaticText, QStringLiteral("Learn the language you want"), false},
        {"enabled button", start, QAccessible::Button, QStringLiteral("Start talking"), true},
        {"disabled button", later, QAccessible::Button, QStringLiteral("Later"), false},
        {"voice preview", preview, QAccessible::StaticText, QStringLiteral("Listen"), false},
    };
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.name);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), n.role);
        EXPECT_EQ(node->text(QAccessible::Name), n.label);
        EXPECT_EQ(node->state().focusable, n.focusable);
        EXPECT_EQ(node->childCount(), 0) << "its parts are no nodes of their own";
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(later)->state().disabled);

    // Every node reachable from the window: no layer, and no nameless leaf.
    int reached = 0;
    walk(root, [&](QAccessibleInterface* node) {
        ++reached;
        EXPECT_EQ(qobject_cast<QFocusFrame*>(node->object()), nullptr) << "a shadow or ring layer is a node";
        if (node->childCount() == 0) {
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty())
                << "a nameless leaf: " << node->object()->metaObject()->className() << " role " << node->role();
        }
    });
    EXPECT_GE(reached, 8);
}

}  // namespace
}  // namespace quorbel
