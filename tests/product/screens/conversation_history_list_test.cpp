#include "product/screens/conversation/conversation_history_list.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace quorbel {
namespace {

// Items of a fixed height with keys "item-<n>" that count how often they were asked for.
struct CountedItems {
    int keyCalls = 0;
    int estimateCalls = 0;
    int builds = 0;
};

class FixedItem final : public QWidget {
public:
    QSize sizeHint() const override { return {100, height_}; }
    // Grows as a bubble does: Qt hands the request to the list.
    void setItemHeight(int height) {
        height_ = height;
        updateGeometry();
    }

private:
    int height_ = 100;
};

ConversationHistoryList::Items itemsOf(int count, const std::shared_ptr<CountedItems>& counts, int firstNumber = 0) {
    ConversationHistoryList::Items items;
    items.count = count;
    items.key = [counts, firstNumber](int i) {
        ++counts->keyCalls;
        return QStringLiteral("item-") + QString::number(firstNumber + i);
    };
    items.estimate = [counts](int, int) {
        ++counts->estimateCalls;
        return 60;
    };
    items.build = [counts](int) -> QWidget* {
        ++counts->builds;
        return new FixedItem;
    };
    return items;
}

class ConversationHistoryListTest : public ::testing::Test {
protected:
    ConversationHistoryListTest() {
        list.resize(600, 500);
        list.show();
    }

    ConversationHistoryList list;
    std::shared_ptr<CountedItems> counts = std::make_shared<CountedItems>();
};

TEST_F(ConversationHistoryListTest, ALongHistoryAsksOnlyTheItemsNearTheViewAndBuildsTheMarginAfterTheFrame) {
    list.setItems(itemsOf(10000, counts));
    // The first placement builds what is shown: 500 px of items estimated at 60 px and their gaps
    // (they measure 100 px, so fewer stay in view).
    EXPECT_LE(counts->builds, 7);
    EXPECT_LT(counts->keyCalls, 200);
    EXPECT_LE(counts->estimateCalls, 32);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    EXPECT_NE(list.builtWidget(QStringLiteral("item-0")), nullptr);
    // The margin below (more than a page) follows after the frame, one item per turn of the event
    // loop, so that no turn holds up the next frame.
    ASSERT_TRUE(list.hasPendingWork());
    for (int turns = 0; list.hasPendingWork() && turns < 50; ++turns) {
        const int before = counts->builds;
        QApplication::processEvents();
        EXPECT_LE(counts->builds, before + 1);
    }
    EXPECT_FALSE(list.hasPendingWork());
    EXPECT_GT(list.builtCount(), 5);
    EXPECT_LT(list.builtCount(), 15);
    EXPECT_NE(list.builtWidget(QStringLiteral("item-9")), nullptr);

    // One more item at the end: the list asks again only near the view.
    *counts = {};
    list.setItems(itemsOf(10001, counts));
    QApplication::processEvents();
    EXPECT_LT(counts->keyCalls, 200);
    EXPECT_EQ(counts->builds, 0);  // the same keys keep their widgets
}

TEST_F(ConversationHistoryListTest, ItemsAddedAtTheEndLeaveAViewScrolledUpWhereItIs) {
    list.setItems(itemsOf(200, counts));
    QApplication::processEvents();
    // Scroll to the middle and let the items around it be measured.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    const int offset = list.verticalScrollBar()->value();
    QWidget* shown = nullptr;
    for (int i = 0; i < 200 && !shown; ++i) {
        QWidget* widget = list.builtWidget(QStringLiteral("item-") + QString::number(i));
        if (widget && widget->geometry().top() >= 0) {
            shown = widget;
        }
    }
    ASSERT_NE(shown, nullptr);
    const int top = shown->geometry().top();

    list.setItems(itemsOf(201, counts));
    QApplication::processEvents();
    EXPECT_EQ(list.verticalScrollBar()->value(), offset);
    EXPECT_EQ(shown->geometry().top(), top);

    // With the first item gone, the items after it keep their measured heights: what is shown
    // moves up by that item and its gap alone.
    list.setItems(itemsOf(200, counts, 1));
    QApplication::processEvents();
    EXPECT_EQ(list.verticalScrollBar()->value(), offset);
    EXPECT_EQ(shown->geometry().top(), top - (100 + ConversationHistoryList::kGap));
}

void settleList(ConversationHistoryList& list) {
    QApplication::processEvents();
    for (int turns = 0; list.hasPendingWork() && turns < 200; ++turns) {
        QApplication::processEvents();
    }
}

TEST_F(ConversationHistoryListTest, ItemsThatLeaveAreDestroyedAfterTheFrameUnlessTheyComeBackFirst) {
    list.setItems(itemsOf(200, counts));
    settleList(list);
    QPointer<QWidget> first = list.builtWidget(QStringLiteral("item-0"));
    ASSERT_NE(first, nullptr);

    // Away and straight back: the item left the margin and returns as it was, not built again.
    list.verticalScrollBar()->setValue(5000);
    EXPECT_EQ(list.builtWidget(QStringLiteral("item-0")), nullptr);
    ASSERT_NE(first, nullptr);
    list.verticalScrollBar()->setValue(0);
    EXPECT_EQ(list.builtWidget(QStringLiteral("item-0")), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry().top(), ConversationHistoryList::kGap);

    // Away for good: destroyed in the turns after the frame, and no item that left stays shown in
    // the view meanwhile.
    list.verticalScrollBar()->setValue(8000);
    const auto isBuilt = [this](QWidget* widget) {
        for (int i = 0; i < 200; ++i) {
            if (list.builtWidget(QStringLiteral("item-") + QString::number(i)) == widget) {
                return true;
            }
        }
        return false;
    };
    for (QWidget* child : list.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && child->geometry().intersects(list.viewport()->rect())) {
            EXPECT_TRUE(isBuilt(child)) << "an item that left is still shown in the view";
        }
    }
    settleList(list);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(list.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), list.builtCount());
}

TEST_F(ConversationHistoryListTest, AnItemThatGrowsMovesTheItemsBelowIt) {
    list.setItems(itemsOf(50, counts));
    settleList(list);
    auto* grown = dynamic_cast<FixedItem*>(list.builtWidget(QStringLiteral("item-1")));
    QWidget* below = list.builtWidget(QStringLiteral("item-2"));
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(below, nullptr);
    const int top = below->geometry().top();
    const int contentHeight = list.contentHeight();

    grown->setItemHeight(160);
    settleList(list);
    EXPECT_EQ(grown->height(), 160);
    EXPECT_EQ(below->geometry().top(), top + 60);
    EXPECT_EQ(list.contentHeight(), contentHeight + 60);
}

}  // namespace
}  // namespace quorbel
