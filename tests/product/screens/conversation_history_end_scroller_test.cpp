/*
 * Checks how the conversation history is kept at its end, with fake frames and a fake scroll
 * position in place of real widgets. A test sets the extent, asks for a reveal or reports a size
 * change, then pumps frames by hand, and reads the outcome from the recorded jumps and the
 * position. Animated reveals need virtual time as well: a pumped frame starts the animation and
 * the scheduler moves it. The viewport keeper is tested apart, since it reacts to a changed
 * viewport height.
 */
#include "product/screens/conversation/conversation_history_end_scroller.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/product/screens/conversation_screen_test_doubles.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

class ConversationHistoryEndScrollerTest : public ::testing::Test {
protected:
    // Builds the scroller on first use and then returns the same one, even after dispose(). A test
    // that needs a fresh scroller resets scroller_ first. The two callbacks read holdOff and
    // mounted when called, so changing a flag later still takes effect.
    ConversationHistoryEndScroller& scroller() {
        if (!scroller_) {
            scroller_ = std::make_unique<ConversationHistoryEndScroller>(
                position, frames, [this]() { return holdOff; }, [this]() { return mounted; });
        }
        return *scroller_;
    }

    VirtualScheduler scheduler;
    std::shared_ptr<test::ManualFrames> frames = std::make_shared<test::ManualFrames>();
    std::shared_ptr<test::FakeScrollPosition> position = std::make_shared<test::FakeScrollPosition>();
    bool holdOff = false;
    bool mounted = true;
    // Declared last and so destroyed first, while the flags its callbacks read through the fixture
    // still exist.
    std::unique_ptr<ConversationHistoryEndScroller> scroller_;
};

// The view starts at 800 of 800, yet one jump is recorded: the first attempt jumps even from the
// end, and the later ones find nothing left to do. They still use up their frames, which is how
// late content would be caught.
TEST_F(ConversationHistoryEndScrollerTest, ImmediateRevealJumpsOnceAtTheEndThenMakesSixAttemptsInAll) {
    position->extent = 800;
    position->position = 800;
    scroller().revealAfterLayout(true);
    EXPECT_EQ(frames->pumpAll(), ConversationHistoryEndScroller::kRevealAttempts);
    EXPECT_EQ(position->jumps, std::vector<double>({800}));
    EXPECT_EQ(scroller().remainingAttempts(), 0);
}

TEST_F(ConversationHistoryEndScrollerTest, ContentLaidOutTwoFramesLaterIsStillRevealed) {
    position->extent = 400;
    scroller().revealAfterLayout(true);
    frames->pump();
    frames->pump();
    // Two attempts have run by now, the first with a jump to 400. The third finds the end at 640
    // and jumps again, so the record is 400, 640.
    position->extent = 640;  // the reply bubble arrives late
    frames->pumpAll();
    EXPECT_EQ(position->jumps, std::vector<double>({400, 640}));
    EXPECT_EQ(position->position, 640);
}

TEST_F(ConversationHistoryEndScrollerTest, NothingWhileDictatingOrUnmountedOrDisposed) {
    struct Case {
        const char* name;
        bool holdOff;
        bool mounted;
        bool disposed;
    };
    for (const Case& c : {Case{"listening", true, true, false}, Case{"gone", false, false, false},
                          Case{"disposed", false, true, true}}) {
        SCOPED_TRACE(c.name);
        scroller_.reset();
        // The frame queue outlives the scroller, so callbacks left by the previous case would
        // otherwise be counted in this one.
        frames->pending.clear();
        position->jumps.clear();
        position->extent = 500;
        holdOff = c.holdOff;
        mounted = c.mounted;
        scroller().revealAfterLayout(true);
        if (c.disposed) {
            scroller().dispose();
        }
        // The bound is 1 rather than 0 because the reveal may have requested its frame before the
        // scroller was disposed or found itself held off. A second callback would mean the
        // attempts go on.
        EXPECT_LE(frames->pumpAll(), 1);  // the first attempt stops and schedules nothing
        scroller().onHistoryMetricsChanged();
        frames->pumpAll();
        EXPECT_TRUE(position->jumps.empty());
    }
}

TEST_F(ConversationHistoryEndScrollerTest, AnimatedRevealEasesOutOver180Milliseconds) {
    position->extent = 1000;
    scroller().revealAfterLayout(false);
    frames->pump();
    // The animation begins inside the frame callback, not in revealAfterLayout(), hence the pump
    // before this check.
    ASSERT_TRUE(scroller().isAnimating());
    scheduler.advance(96);  // six ticks: t = 96/180
    const double expected = 1000 * historyRevealEaseOut(96.0 / 180.0);
    EXPECT_NEAR(position->position, expected, 1e-9);
    EXPECT_GT(position->position, 500 * 1.0);  // ease-out: more than half the way at about half the time
    EXPECT_TRUE(frames->pending.empty());      // the next attempt waits for the animation
    // This brings the total to 196 ms, past the 180 ms duration, so the position must be exactly
    // the end and not a value near it.
    scheduler.advance(100);
    EXPECT_FALSE(scroller().isAnimating());
    EXPECT_EQ(position->position, 1000);
    // Flushed before counting, so that work waiting on the animation's end has run. One attempt
    // started the animation, which leaves five of the six for pumpAll().
    scheduler.flushMicrotasks();
    EXPECT_EQ(frames->pending.size(), 1u);  // then the next attempt
    EXPECT_EQ(frames->pumpAll(), 5);
}

// A jump to the end (a message sent, a reply spoken) ends an animated reveal still running (the one
// of a screen just opened): the animation would otherwise take the view back to the end it aimed at
// before the history grew.
TEST_F(ConversationHistoryEndScrollerTest, AJumpToTheEndEndsARunningAnimation) {
    // Both ways of jumping start from the same state: an animation towards 1000 that is 48 ms old
    // when the extent grows to 1600.
    for (const bool byReveal : {true, false}) {
        SCOPED_TRACE(byReveal ? "an immediate reveal" : "a size change followed at the end");
        scroller_.reset();
        frames->pending.clear();
        position->position = 0;
        position->extent = 1000;
        scroller().revealAfterLayout(false);
        frames->pump();
        scheduler.advance(48);
        ASSERT_TRUE(scroller().isAnimating());
        position->extent = 1600;
        if (byReveal) {
            scroller().revealAfterLayout(true);
        } else {
            // The follower compares the position with the extent it last knew, 1000. Left where
            // the animation had brought it, short of 1000, the view would count as scrolled up and
            // would not be followed.
            position->position = 1000;  // a view at the end it was revealed to, as far as the follower knows
            scroller().onHistoryMetricsChanged();
        }
        frames->pump();
        EXPECT_EQ(position->position, 1600);
        EXPECT_FALSE(scroller().isAnimating());
        // 48 + 200 ms is past the animation's 180 ms, so one that was still alive would have moved
        // the view towards 1000 by now.
        scheduler.advance(200);
        frames->pumpAll();
        EXPECT_EQ(position->position, 1600);
    }
}

// The middle value fits 1 - (1 - t)³, which is 0.875 at 0.5. Unclamped, that formula would give -7
// at -1 and 2 at 2, so the exact 0 and 1 show that input outside the range is held to the ends and
// a late tick cannot overshoot.
TEST_F(ConversationHistoryEndScrollerTest, EaseOutCurve) {
    EXPECT_EQ(historyRevealEaseOut(-1), 0);
    EXPECT_EQ(historyRevealEaseOut(0), 0);
    EXPECT_NEAR(historyRevealEaseOut(0.5), 0.875, 1e-12);
    EXPECT_EQ(historyRevealEaseOut(1), 1);
    EXPECT_EQ(historyRevealEaseOut(2), 1);
}

// With reduced motion even a reveal asked for as animated becomes a plain jump in the first frame.
TEST_F(ConversationHistoryEndScrollerTest, ReducedMotionJumps) {
    position->extent = 300;
    scroller().setReducedMotion(true);
    scroller().revealAfterLayout(false);
    frames->pump();
    EXPECT_FALSE(scroller().isAnimating());
    EXPECT_EQ(position->jumps, std::vector<double>({300}));
}

TEST_F(ConversationHistoryEndScrollerTest, SizeChangesFollowTheEndOnlyWhenTheViewWasThere) {
    position->extent = 500;
    scroller().revealAfterLayout(true);
    frames->pumpAll();
    ASSERT_EQ(position->position, 500);

    // At the end: the column grows, the view follows, one follow-up per frame.
    position->extent = 700;
    // Two reports before the frame share one callback, so pump() runs 1 and not 2.
    scroller().onHistoryMetricsChanged();
    scroller().onHistoryMetricsChanged();
    EXPECT_EQ(frames->pump(), 1);
    EXPECT_EQ(position->position, 700);

    // Scrolled up: the offset stays.
    position->position = 200;
    position->extent = 900;
    scroller().onHistoryMetricsChanged();
    frames->pump();
    EXPECT_EQ(position->position, 200);
    // The new extent is recorded even when the view is not moved, so the next size change is
    // judged against 900 and not 700.
    EXPECT_EQ(scroller().lastExtent(), 900);
}

// Without an earlier extent there is nothing to tell whether the view was at the end before the
// change, so even a view at 250 of 250 is not moved.
TEST_F(ConversationHistoryEndScrollerTest, FirstSizeChangeOnlyRecordsTheExtent) {
    position->extent = 250;
    position->position = 250;
    scroller().onHistoryMetricsChanged();
    frames->pump();
    EXPECT_TRUE(position->jumps.empty());
    EXPECT_EQ(scroller().lastExtent(), 250);
}

// The distance is measured from the end before the change: 999.6 of 1000 counts as at the end,
// 999.4 does not. Measured from the new end at 1120, even the view exactly at 1000 would seem 120
// px away.
TEST(HistoryEndViewportKeeperTest, KeepsTheEndWithinHalfAPixel) {
    struct Case {
        double offsetBelowEnd;
        bool jumps;
    };
    for (const Case& c : {Case{0.0, true}, Case{0.4, true}, Case{0.6, false}, Case{120, false}}) {
        SCOPED_TRACE(c.offsetBelowEnd);
        auto frames = std::make_shared<test::ManualFrames>();
        auto position = std::make_shared<test::FakeScrollPosition>();
        HistoryEndViewportKeeper keeper(position, frames);
        position->extent = 1000;
        position->position = 1000 - c.offsetBelowEnd;
        // The first report only sets the height that later ones are compared with.
        keeper.onScrollMetrics(600, 1000);
        keeper.onScrollMetrics(600, 1000);  // same height: nothing
        EXPECT_EQ(frames->pending.size(), 0u);
        position->extent = 1120;  // the dock shrank by 120 px
        keeper.onScrollMetrics(480, 1120);
        frames->pump();
        EXPECT_EQ(!position->jumps.empty(), c.jumps);
        if (c.jumps) {
            EXPECT_EQ(position->position, 1120);
        }
    }
}

// The keeper jumps during the call and may leave a callback for the next frame. That callback must
// not touch the keeper once it is destroyed.
TEST(HistoryEndViewportKeeperTest, DestroyedKeeperDoesNothingAfterTheFrame) {
    auto frames = std::make_shared<test::ManualFrames>();
    auto position = std::make_shared<test::FakeScrollPosition>();
    auto keeper = std::make_unique<HistoryEndViewportKeeper>(position, frames);
    position->extent = 100;
    position->position = 100;
    keeper->onScrollMetrics(300, 100);
    position->extent = 200;
    keeper->onScrollMetrics(200, 200);
    // The braces make a list holding the single value 200, not 200 elements.
    EXPECT_EQ(position->jumps, std::vector<double>{200});  // at once, while it lives
    keeper.reset();
    frames->pump();
    EXPECT_EQ(position->jumps, std::vector<double>{200});  // nothing after the frame
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

TEST_F(ConversationHistoryEndScrollerTest, AColumnThatShrankUnderAViewAtTheEndIsStillFollowed) {
    position->extent = 800;
    scroller().revealAfterLayout(true);
    frames->pumpAll();
    // The list pulled the offset back to its new, lower end before telling of the change.
    position->extent = 700;
    position->position = 700;
    // The position is 700 while the last known extent is 800, which looks like a view scrolled up
    // by 100. Being at the new end must count too, or the growth to 760 would not be followed.
    scroller().onHistoryMetricsChanged();
    frames->pump();
    position->extent = 760;
    scroller().onHistoryMetricsChanged();
    frames->pump();
    EXPECT_EQ(position->position, 760);
}

}  // namespace
}  // namespace quorbel
