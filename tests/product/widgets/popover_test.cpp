// Anchored popovers: placement by the anchoring table in every corner and at the window's edges,
// the one-frame delay of opening, closing and rebuilding, removal, keyboard focus, closing as
// desktop users expect (Escape, a press outside, one popover at a time), a target scrolled out of
// view, and the confirmation card.

#include "tests/product/widgets/component_test_support.h"

#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/popover/confirmation_popover.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/text/text.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using PopoverTest = ComponentTest;

using Placement = AnchoredPopoverPlacement;
using Alignment = AnchoredPopoverAlignment;

// A fixed-size content.
QWidget* box(int w, int h) {
    auto* widget = new QWidget();
    widget->setFixedSize(w, h);
    widget->setObjectName(QStringLiteral("popover-content"));
    return widget;
}

TEST_F(PopoverTest, ContentIsPlacedByTheAnchoringTable) {
    const QRectF target(100, 200, 80, 32);
    const QSizeF size(150, 60);
    const struct {
        Placement placement;
        Alignment alignment;
        QPointF offset;
        QRectF expected;
    } cases[] = {
        {Placement::below, Alignment::start, {0, 6}, QRectF(100, 238, 150, 60)},
        {Placement::below, Alignment::end, {0, 8}, QRectF(30, 240, 150, 60)},   // top-right 8 below bottom-right
        {Placement::above, Alignment::start, {0, -6}, QRectF(100, 134, 150, 60)},  // bottom-left 6 above top-left
        {Placement::above, Alignment::end, {5, 0}, QRectF(35, 140, 150, 60)},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(AnchoredPopover::placeContent(target, size, {k.offset, k.alignment, k.placement}), k.expected);
    }
}

TEST_F(PopoverTest, PopoversFollowTargetsInEveryCornerAndAtTheEdges) {
    QWidget window;
    window.resize(800, 600);
    // Targets in the four corners, each opening into the window, and two at the edges opening out of it
    // (the content keeps its natural size and place; the window cuts it off).
    const struct {
        const char* name;
        QRect target;
        Placement placement;
        Alignment alignment;
        QRect expected;
    } cases[] = {
        {"top left", QRect(0, 0, 100, 32), Placement::below, Alignment::start, QRect(0, 38, 200, 80)},
        {"top right", QRect(700, 0, 100, 32), Placement::below, Alignment::end, QRect(600, 38, 200, 80)},
        {"bottom left", QRect(0, 568, 100, 32), Placement::above, Alignment::start, QRect(0, 482, 200, 80)},
        {"bottom right", QRect(700, 568, 100, 32), Placement::above, Alignment::end, QRect(600, 482, 200, 80)},
        {"right edge, start", QRect(700, 100, 100, 32), Placement::below, Alignment::start, QRect(700, 138, 200, 80)},
        {"bottom edge, below", QRect(300, 568, 100, 32), Placement::below, Alignment::start, QRect(300, 606, 200, 80)},
    };
    std::vector<AnchoredPopover*> popovers;
    for (const auto& k : cases) {
        auto* target = new QWidget();
        target->setMinimumSize(1, 1);
        const QPointF offset(0, k.placement == Placement::below ? 6 : -6);
        auto* popover = new AnchoredPopover(target, [] { return box(200, 80); }, {offset, k.alignment, k.placement}, true, &window);
        popover->setGeometry(k.target);
        popovers.push_back(popover);
    }
    window.show();
    nextFrame();
    for (std::size_t i = 0; i < popovers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NE(popovers[i]->entry(), nullptr);
        EXPECT_EQ(popovers[i]->entry()->parentWidget(), &window);
        EXPECT_EQ(popovers[i]->entry()->geometry(), cases[i].expected);
        EXPECT_TRUE(popovers[i]->entry()->isVisible());
    }
    // Moving a target moves its popover at once, without a rebuild.
    const int builds = popovers[0]->buildCount();
    popovers[0]->move(40, 50);
    EXPECT_EQ(popovers[0]->entry()->geometry(), QRect(40, 88, 200, 80));
    EXPECT_EQ(popovers[0]->buildCount(), builds);
}

TEST_F(PopoverTest, OpensClosesAndRebuildsOneFrameLate) {
    QWidget window;
    window.resize(400, 300);
    auto* popover = new AnchoredPopover(new QWidget(), [] { return box(100, 40); }, {{0, 6}, Alignment::start, Placement::below},
                                        true, &window);
    popover->setGeometry(10, 10, 80, 30);
    window.show();
    // Open from the start: nothing in the first frame, there after it.
    EXPECT_EQ(popover->entry(), nullptr);
    nextFrame();
    ASSERT_NE(popover->entry(), nullptr);
    EXPECT_EQ(popover->buildCount(), 1);

    // Several changes in one frame while open: one rebuild after it.
    popover->setOptions({{0, 8}, Alignment::start, Placement::below});
    popover->setPopoverBuilder([] { return box(120, 40); });
    popover->setOpen(true);
    EXPECT_EQ(popover->buildCount(), 1);
    QPointer<QWidget> entry = popover->entry();
    nextFrame();
    EXPECT_EQ(popover->buildCount(), 2);
    EXPECT_EQ(popover->entry(), entry.data());  // rebuilt in place, not inserted again
    EXPECT_EQ(popover->entry()->geometry(), QRect(10, 48, 120, 40));

    // Closing: still there for the frame, then removed and disposed of.
    popover->setOpen(false);
    EXPECT_NE(popover->entry(), nullptr);
    nextFrame();
    EXPECT_EQ(popover->entry(), nullptr);
    EXPECT_TRUE(entry.isNull());

    // A change while closed does nothing.
    popover->setOptions({{0, 2}, Alignment::end, Placement::above});
    EXPECT_FALSE(popover->isSyncScheduled());
}

TEST_F(PopoverTest, RemovalWhileOpenTakesThePopoverAlongAtOnce) {
    QWidget window;
    window.resize(400, 300);
    auto* popover = new AnchoredPopover(new QWidget(), [] { return box(100, 40); }, {{0, 6}, Alignment::start, Placement::below},
                                        true, &window);
    window.show();
    nextFrame();
    QPointer<QWidget> entry = popover->entry();
    ASSERT_FALSE(entry.isNull());
    popover->setOpen(false);  // a sync is pending
    delete popover;
    EXPECT_TRUE(entry.isNull());
    nextFrame();  // the pending sync finds the popover gone
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("anchored-popover-entry")).isEmpty());
}

TEST_F(PopoverTest, NothingShowsWithoutAWindowOrWhileTheTargetIsHidden) {
    AnchoredPopover alone(new QWidget(), [] { return box(100, 40); }, {{0, 6}, Alignment::start, Placement::below}, true);
    alone.show();
    nextFrame();
    EXPECT_EQ(alone.entry(), nullptr);

    QWidget window;
    window.resize(400, 300);
    auto* holder = new QWidget(&window);
    holder->setGeometry(0, 0, 200, 100);
    auto* popover = new AnchoredPopover(new QWidget(), [] { return box(100, 40); }, {{0, 6}, Alignment::start, Placement::below},
                                        true, holder);
    window.show();
    nextFrame();
    ASSERT_NE(popover->entry(), nullptr);
    EXPECT_TRUE(popover->entry()->isVisible());
    holder->hide();
    EXPECT_FALSE(popover->entry()->isVisible());
    holder->show();
    EXPECT_TRUE(popover->entry()->isVisible());
}

TEST_F(PopoverTest, KeyboardFocusMovesIntoThePopoverAndBackToTheTarget) {
    QWidget window;
    window.resize(500, 400);
    auto* pill = new PillButton(QStringLiteral("Clear"), [] {});
    auto* popover = new AnchoredPopover(
        pill,
        [] {
            return new ConfirmationPopover({QStringLiteral("Clear?"), QStringLiteral("Everything goes."), QStringLiteral("Clear"),
                                            [] {}, [] {}, QStringLiteral("clear-cancel"), QStringLiteral("clear-confirm")});
        },
        {{0, 8}, Alignment::start, Placement::below}, false, &window);
    popover->setGeometry(20, 20, pill->sizeHint().width(), 32);
    window.show();
    QApplication::setActiveWindow(&window);
    pill->setFocus(Qt::TabFocusReason);
    popover->setOpen(true);
    nextFrame();
    auto* card = dynamic_cast<ConfirmationPopover*>(popover->content());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), card->cancelButton());
    EXPECT_TRUE(card->cancelButton()->isFocusRingVisible());
    key(*card->cancelButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), card->confirmButton());
    popover->setOpen(false);
    nextFrame();
    EXPECT_EQ(QApplication::focusWidget(), pill);
}

TEST_F(PopoverTest, ConfirmationCardLaysOutItsTextsAndButtons) {
    int cancels = 0;
    int confirms = 0;
    ConfirmationPopover card({QStringLiteral("Clear the conversation?"), QStringLiteral("The messages are removed for good."),
                              QStringLiteral("Clear"), [&] { ++cancels; }, [&] { ++confirms; }, QStringLiteral("clear-cancel"),
                              QStringLiteral("clear-confirm"), std::nullopt, QStringLiteral("clear-confirm-id")});
    card.resize(card.sizeHint());
    card.show();
    EXPECT_EQ(card.width(), 326);
    EXPECT_EQ(card.cancelButton()->label(), QStringLiteral("Cancel"));
    EXPECT_EQ(card.cancelButton()->objectName(), QStringLiteral("clear-cancel"));
    EXPECT_EQ(card.confirmButton()->objectName(), QStringLiteral("clear-confirm"));
    EXPECT_EQ(card.cancelButton()->height(), 34);
    EXPECT_EQ(card.confirmButton()->height(), 34);
    // Cancel first, confirm second, 8 apart, at the end edge inside 19 of spacing.
    const QPoint cancelAt = card.cancelButton()->mapTo(&card, QPoint(0, 0));
    const QPoint confirmAt = card.confirmButton()->mapTo(&card, QPoint(0, 0));
    EXPECT_EQ(confirmAt.x() + card.confirmButton()->width(), 326 - 19);
    EXPECT_EQ(confirmAt.x() - (cancelAt.x() + card.cancelButton()->width()), 8);
    EXPECT_EQ(card.titleText()->mapTo(&card, QPoint(0, 0)), QPoint(19, 19));
    EXPECT_EQ(card.height(), confirmAt.y() + 34 + 19);
    // Only the confirm button sits in a container with an identifier.
    const QString dump = QString::fromUtf8(elementTreeJson(card));
    EXPECT_TRUE(dump.contains(QStringLiteral("clear-confirm-id")));
    card.cancelButton()->click();
    card.confirmButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(confirms, 1);
}

// A press of the left button at `point` of `window`, delivered as Qt delivers it: to the widget
// under the point.
void pressAt(QWidget& window, QPoint point) {
    QWidget* under = window.childAt(point);
    QWidget* receiver = under != nullptr ? under : &window;
    const QPointF local = receiver->mapFrom(&window, QPointF(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, window.mapToGlobal(QPointF(point)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, window.mapToGlobal(QPointF(point)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &release);
}

// An owner of one popover over a pill: the pill toggles it, a dismissal closes it.
struct Owned {
    PillButton* pill;
    AnchoredPopover* popover;
    int dismissals = 0;

    Owned(QWidget& window, QPoint at, bool escapeHandledByOwner = false) {
        pill = new PillButton(QStringLiteral("Menu"), [this] { popover->setOpen(!popover->isOpen()); });
        AnchoredPopoverOptions options{{0, 6}, Alignment::start, Placement::below};
        options.onDismiss = [this] {
            ++dismissals;
            popover->setOpen(false);
        };
        options.escapeHandledByOwner = escapeHandledByOwner;
        popover = new AnchoredPopover(
            pill,
            [] {
                auto* content = box(160, 80);
                (new PillButton(QStringLiteral("Inside"), [] {}, {}, content))->setGeometry(10, 10, 100, 32);
                return content;
            },
            options, false, &window);
        popover->setGeometry(QRect(at, QSize(pill->sizeHint().width(), 32)));
    }
    bool showing() const { return popover->entry() != nullptr && popover->entry()->isVisible(); }
};

TEST_F(PopoverTest, EscapeAPressOutsideAndAnotherPopoverAskTheOwnerToClose) {
    QWidget window;
    window.resize(600, 400);
    Owned first(window, {20, 20});
    Owned second(window, {300, 20});
    window.show();
    QApplication::setActiveWindow(&window);

    // Escape: the owner closes it and the focus goes back to the pill.
    first.pill->setFocus(Qt::TabFocusReason);
    first.popover->setOpen(true);
    nextFrame();
    ASSERT_TRUE(first.showing());
    QWidget* inside = QApplication::focusWidget();
    ASSERT_TRUE(first.popover->entry()->isAncestorOf(inside)) << "the focus went into the popover";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(inside, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(first.dismissals, 1);
    nextFrame();
    EXPECT_FALSE(first.showing());
    EXPECT_EQ(QApplication::focusWidget(), first.pill);

    // A press inside the popover or on its own pill is no dismissal; one elsewhere is, and goes on
    // to what it hit.
    first.popover->setOpen(true);
    nextFrame();
    ASSERT_TRUE(first.showing());
    pressAt(window, first.popover->entry()->geometry().center());
    pressAt(window, first.popover->geometry().center());  // the pill toggles it
    EXPECT_EQ(first.dismissals, 1);
    EXPECT_FALSE(first.popover->isOpen());
    first.popover->setOpen(true);
    nextFrame();
    pressAt(window, {500, 350});
    EXPECT_EQ(first.dismissals, 2);
    nextFrame();
    EXPECT_FALSE(first.showing());

    // One floats at a time: the second showing closes the first.
    first.popover->setOpen(true);
    nextFrame();
    second.popover->setOpen(true);
    nextFrame();
    EXPECT_EQ(first.dismissals, 3);
    nextFrame();
    EXPECT_FALSE(first.showing());
    EXPECT_TRUE(second.showing());
    EXPECT_EQ(second.dismissals, 0);

    // A closed popover hears nothing: Escape goes on to the focused control.
    second.popover->setOpen(false);
    nextFrame();
    QKeyEvent later(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    later.ignore();
    QApplication::sendEvent(first.pill, &later);
    EXPECT_EQ(first.dismissals + second.dismissals, 3);
}

TEST_F(PopoverTest, AnOwnerWithItsOwnEscapeHandlerKeepsEscape) {
    QWidget window;
    window.resize(400, 300);
    Owned menu(window, {20, 20}, true);
    window.show();
    QApplication::setActiveWindow(&window);
    menu.pill->setFocus(Qt::TabFocusReason);
    menu.popover->setOpen(true);
    nextFrame();
    ASSERT_TRUE(menu.showing());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &escape);
    EXPECT_EQ(menu.dismissals, 0);
    pressAt(window, {350, 250});
    EXPECT_EQ(menu.dismissals, 1) << "a press outside still closes it";
}

// A target scrolled out of its view hides its popover (as the target is not painted); scrolled
// back, the popover shows again at the target.
TEST_F(PopoverTest, APopoverWhoseTargetIsScrolledOutOfViewIsHidden) {
    QWidget window;
    window.resize(500, 400);
    auto* area = new QScrollArea(&window);
    area->setFrameShape(QFrame::NoFrame);
    area->setGeometry(0, 0, 500, 200);
    auto* page = new QWidget();
    page->resize(480, 1000);
    auto* popover = new AnchoredPopover(new QWidget(), [] { return box(100, 40); }, {{0, 6}, Alignment::start, Placement::below},
                                        true, page);
    popover->setGeometry(20, 100, 80, 30);
    area->setWidget(page);
    window.show();
    nextFrame();
    ASSERT_NE(popover->entry(), nullptr);
    EXPECT_TRUE(popover->entry()->isVisible());
    EXPECT_TRUE(popover->isTargetInView());
    const struct {
        int scroll;
        bool shown;
    } positions[] = {{60, true}, {129, true}, {130, false}, {600, false}, {0, true}};
    for (const auto& position : positions) {
        SCOPED_TRACE(position.scroll);
        area->verticalScrollBar()->setValue(position.scroll);
        EXPECT_EQ(popover->isTargetInView(), position.shown);
        EXPECT_EQ(popover->entry()->isVisible(), position.shown);
        if (position.shown) {
            EXPECT_EQ(popover->entry()->y(), 100 - position.scroll + 30 + 6);
        }
    }
}

// A long translated confirm label puts the confirm button on its own run, inside the 326-wide card
// and still at its end edge; the card grows by the run.
TEST_F(PopoverTest, TheConfirmationsButtonsWrapInsideTheCard) {
    ConfirmationPopover shortCard({QStringLiteral("Clear?"), QStringLiteral("Everything goes."), QStringLiteral("Clear"), [] {},
                                   [] {}, QStringLiteral("c"), QStringLiteral("k")});
    ConfirmationPopover longCard({QStringLiteral("Clear?"), QStringLiteral("Everything goes."),
                                  QStringLiteral("Den Gesprächsverlauf mit diesem Tutor endgültig löschen"), [] {}, [] {},
                                  QStringLiteral("c"), QStringLiteral("k"), std::nullopt, QStringLiteral("confirm-id")});
    for (ConfirmationPopover* card : {&shortCard, &longCard}) {
        card->resize(card->sizeHint());
        card->show();
        QApplication::sendPostedEvents();
    }
    const auto box = [](ConfirmationPopover& card, R11Cta* button) {
        return QRect(button->mapTo(&card, QPoint(0, 0)), button->size());
    };
    EXPECT_EQ(box(shortCard, shortCard.cancelButton()).top(), box(shortCard, shortCard.confirmButton()).top());
    EXPECT_EQ(longCard.width(), 326);
    const QRect cancel = box(longCard, longCard.cancelButton());
    const QRect confirm = box(longCard, longCard.confirmButton());
    EXPECT_EQ(confirm.top(), cancel.bottom() + 1 + 8) << "the confirm button wraps 8 below";
    EXPECT_EQ(cancel.right(), 326 - 19 - 1) << "each run at the end edge";
    EXPECT_EQ(confirm.right(), 326 - 19 - 1);
    EXPECT_GE(confirm.left(), 19) << "inside the card";
    EXPECT_EQ(longCard.height(), shortCard.height() + 34 + 8);
    EXPECT_EQ(longCard.height(), confirm.bottom() + 1 + 19);
    EXPECT_EQ(longCard.confirmButton()->label(), QStringLiteral("Den Gesprächsverlauf mit diesem Tutor endgültig löschen"));
}

}  // namespace
}  // namespace quorbel
