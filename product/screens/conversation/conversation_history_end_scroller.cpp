/*
 * Scrolls the conversation history to its end and keeps it there as content or viewport changes. A
 * reveal runs as a chain: a frame callback checks the layout, jumps or animates, then books the
 * next frame until its attempts are spent. Size changes of the column take a separate path, joined
 * into one callback per frame, but share the last seen extent with the reveal. Scheduled steps
 * hold the shared state rather than the scroller, so they may outlive it and must test whether to
 * stop. A second, independent class handles changes of viewport height.
 */
#include "product/screens/conversation/conversation_history_end_scroller.h"

#include <cmath>

namespace quorbel {

double historyRevealEaseOut(double t) {
    if (t <= 0) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    // The cubic ease-out: the decelerating curve of scrolling to a target.
    const double u = 1 - t;
    // Halfway in time, t = 0.5 gives 1 - 0.125 = 0.875, so most of the distance is covered early.
    return 1 - u * u * u;
}

namespace {

bool atOrBeyond(double offset, double extent) {
    // An unknown (NaN) offset or extent counts as not at the end, so a reveal attempt scrolls
    // rather than assuming it is done.
    return !std::isnan(offset) && !std::isnan(extent) && offset >= extent;
}

}  // namespace

ConversationHistoryEndScroller::ConversationHistoryEndScroller(std::shared_ptr<HistoryScrollPosition> position,
                                                               std::shared_ptr<ConversationFrames> frames,
                                                               std::function<bool()> holdOff,
                                                               std::function<bool()> isMounted)
    : state_(std::make_shared<State>()) {
    // The position and the frames are used without a null check and must be set; holdOff and
    // isMounted may be empty, meaning never held off and always mounted.
    state_->position = std::move(position);
    state_->frames = std::move(frames);
    state_->holdOff = std::move(holdOff);
    state_->isMounted = std::move(isMounted);
}

ConversationHistoryEndScroller::~ConversationHistoryEndScroller() { dispose(); }

bool ConversationHistoryEndScroller::stopped(const State& state) {
    // Disposal is tested first, so neither callback is called once the scroller is disposed.
    return state.disposed || (state.isMounted && !state.isMounted()) || (state.holdOff && state.holdOff());
}

void ConversationHistoryEndScroller::revealAfterLayout(bool immediately) {
    if (state_->disposed) {
        return;
    }
    state_->remainingAttempts = kRevealAttempts;
    // An empty last extent differs from every extent, which makes the first attached attempt
    // scroll even if the view is already at the end.
    state_->lastExtent.reset();
    state_->immediately = immediately;
    state_->frames->afterFrame([state = state_]() { waitForLayout(state); });
}

void ConversationHistoryEndScroller::waitForLayout(const std::shared_ptr<State>& state) {
    // Stopping here books no further frame, so the reveal is dropped, not paused; it takes a new
    // revealAfterLayout to start again.
    if (stopped(*state)) {
        return;
    }
    auto& position = *state->position;
    if (position.isAttached()) {
        const double extent = position.maxExtent();
        const double offset = position.offset();
        if (extent != state->lastExtent || !atOrBeyond(offset, extent)) {
            state->lastExtent = extent;
            if (state->immediately || state->reducedMotion) {
                jumpTo(state, extent);
            } else {
                // The next attempt waits for the animation to finish or be stopped, so the extent
                // is checked again only after the movement.
                animateTo(state, extent).onComplete([state](std::exception_ptr, const auto*) {
                    scheduleLayoutRetry(state);
                });
                return;
            }
        }
    }
    // Reached after a jump, when nothing needed to move, and while the list is unattached; each of
    // these uses up an attempt.
    scheduleLayoutRetry(state);
}

void ConversationHistoryEndScroller::scheduleLayoutRetry(const std::shared_ptr<State>& state) {
    if (state->disposed) {
        return;
    }
    // Counting down after each attempt lets a budget of 6 run waitForLayout six times: the sixth
    // brings it to 0 and books nothing.
    state->remainingAttempts -= 1;
    if (state->remainingAttempts <= 0) {
        return;
    }
    state->frames->afterFrame([state]() { waitForLayout(state); });
}

void ConversationHistoryEndScroller::stopAnimation(State& state) {
    // The stopped animation's waiter goes on at once.
    state.animation.cancel();
    if (state.animationDone) {
        state.animationDone->complete();
        state.animationDone.reset();
    }
}

void ConversationHistoryEndScroller::jumpTo(const std::shared_ptr<State>& state, double offset) {
    // A jump ends a running animation, which would otherwise take the view back to the target it
    // had before the history grew.
    stopAnimation(*state);
    state->position->jumpTo(offset);
}

Future<void> ConversationHistoryEndScroller::animateTo(const std::shared_ptr<State>& state, double target) {
    // A new animation replaces a running one.
    stopAnimation(*state);
    auto done = std::make_shared<Promise<void>>();
    state->animationDone = done;
    const double start = state->position->offset();
    const std::int64_t startMs = Scheduler::current().nowMs();
    const double duration = static_cast<double>(kRevealDuration.count());
    // The state owns the timer handle, so the tick holds the state weakly to avoid a cycle that
    // would keep both alive.
    std::weak_ptr<State> weak = state;
    state->animation = Scheduler::current().startPeriodicTimer(kAnimationTick, [weak, start, target, startMs,
                                                                               duration, done]() {
        auto state = weak.lock();
        // The promise identifies this animation: once it is completed, a late tick must not move
        // the view or clear a successor's state.
        if (!state || done->isCompleted()) {
            return;
        }
        const double t = static_cast<double>(Scheduler::current().nowMs() - startMs) / duration;
        const bool live = !state->disposed && state->position->isAttached();
        if (live) {
            // From 100 to 300, the tick at 90 of 180 ms gives 100 + 200 * 0.875 = 275. From t = 1
            // on, the exact target is used, so late ticks cannot overshoot.
            state->position->jumpTo(t >= 1 ? target : start + (target - start) * historyRevealEaseOut(t));
        }
        // A list that detaches also ends the animation, without a last jump, so that its waiter is
        // still released.
        if (t >= 1 || !live) {
            state->animation.cancel();
            state->animationDone.reset();
            done->complete();
        }
    });
    return done->future();
}

void ConversationHistoryEndScroller::onHistoryMetricsChanged() {
    auto state = state_;
    if (stopped(*state) || !state->position->isAttached()) {
        return;
    }
    // At the end: at or beyond the extent last revealed or followed, or at the current end (a
    // column that shrank has already pulled the offset back to its new end).
    const double offset = state->position->offset();
    // Judged at every notification, even with a frame pending, so the latest one decides. With a
    // last extent of 500 and a column grown to 560, an offset of 500 still counts as at the end;
    // an offset of 300 does not. Before any extent is recorded the answer is no.
    state->wasAtEnd = state->lastExtent &&
                      (atOrBeyond(offset, *state->lastExtent) || atOrBeyond(offset, state->position->maxExtent()));
    if (state->metricsFramePending) {
        return;
    }
    state->metricsFramePending = true;
    state->frames->afterFrame([state]() {
        // Cleared before the early return; otherwise one stopped frame would block all later
        // following.
        state->metricsFramePending = false;
        if (stopped(*state) || !state->position->isAttached()) {
            return;
        }
        const double extent = state->position->maxExtent();
        if (state->wasAtEnd) {
            jumpTo(state, extent);
        }
        // Recorded even when the view did not follow, as the reference for the next size change.
        state->lastExtent = extent;
    });
}

void ConversationHistoryEndScroller::dispose() {
    if (state_->disposed) {
        return;
    }
    // Set before the animation is stopped, because stopping releases the waiter, whose retry must
    // find the state disposed and book nothing.
    state_->disposed = true;
    stopAnimation(*state_);
}

HistoryEndViewportKeeper::HistoryEndViewportKeeper(std::shared_ptr<HistoryScrollPosition> position,
                                                   std::shared_ptr<ConversationFrames> frames)
    : position_(std::move(position)), frames_(std::move(frames)) {}

// A pending frame callback shares this flag and the position but not the keeper itself, so it can
// run after destruction and do nothing.
HistoryEndViewportKeeper::~HistoryEndViewportKeeper() { *alive_ = false; }

void HistoryEndViewportKeeper::onScrollMetrics(double viewportHeight, double maxExtent) {
    const auto previousHeight = viewportHeight_;
    const auto previousExtent = maxExtent_;
    viewportHeight_ = viewportHeight;
    maxExtent_ = maxExtent;
    // The first notification only records values, and one with an unchanged height only updates
    // the extent; growth of the content alone is not followed here.
    if (!previousHeight || !previousExtent || viewportHeight == *previousHeight || !position_->isAttached()) {
        return;
    }
    // The old extent is the one to compare with: when the viewport shrinks from 600 to 520, the
    // extent may grow from 1000 to 1080, and an offset of 1000 was at the end only by the old
    // measure. The tolerance also accepts 999.5.
    if (position_->offset() >= *previousExtent - kAtEndTolerance) {
        // At once, so that no picture shows the end half covered by the taller dock; and once more
        // after the frame, for an extent that settles later in it.
        position_->jumpTo(position_->maxExtent());
        frames_->afterFrame([alive = alive_, position = position_]() {
            if (*alive && position->isAttached()) {
                position->jumpTo(position->maxExtent());
            }
        });
    }
}

}  // namespace quorbel
