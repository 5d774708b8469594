#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/screens/conversation/conversation_frames.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// The history list's scroll position as the end-following logic sees it. Not owned by the
// followers: the list widget (or a test) owns it.
class HistoryScrollPosition {
public:
    virtual ~HistoryScrollPosition() = default;
    // False while the list is not laid out (no single scroll position yet).
    virtual bool isAttached() const = 0;
    virtual double maxExtent() const = 0;
    virtual double offset() const = 0;
    virtual void jumpTo(double offset) = 0;
};

// The ease-out curve of the history's animated reveal: fast at first, settling at the end.
double historyRevealEaseOut(double t);

// Keeps the end of the conversation history in view: reveals it after a change the screen knows
// about (a sent message, a reply that starts speaking, a translation) and follows later growth of
// the column while the view is at the end. A reveal makes at most six attempts in successive
// frames, the first always scrolling, later ones only when the extent changed again or the view
// left the end. Nothing happens while the learner dictates (`holdOff`) or after the screen left
// (`isMounted`). Runs on the loop; animation time comes from the current scheduler.
class ConversationHistoryEndScroller {
public:
    static constexpr int kRevealAttempts = 6;
    static constexpr Milliseconds kRevealDuration{180};
    static constexpr Milliseconds kAnimationTick{16};

    ConversationHistoryEndScroller(std::shared_ptr<HistoryScrollPosition> position,
                                   std::shared_ptr<ConversationFrames> frames, std::function<bool()> holdOff,
                                   std::function<bool()> isMounted);
    ~ConversationHistoryEndScroller();
    ConversationHistoryEndScroller(const ConversationHistoryEndScroller&) = delete;
    ConversationHistoryEndScroller& operator=(const ConversationHistoryEndScroller&) = delete;

    void revealAfterLayout(bool immediately = false);
    // The history column's size changed.
    void onHistoryMetricsChanged();
    // Every later call and every scheduled step does nothing.
    void dispose();

    // Animations jump to their end (the platform's reduce-motion flag).
    void setReducedMotion(bool reduced) { state_->reducedMotion = reduced; }

    bool isDisposed() const { return state_->disposed; }
    int remainingAttempts() const { return state_->remainingAttempts; }
    std::optional<double> lastExtent() const { return state_->lastExtent; }
    bool isAnimating() const { return state_->animation.isActive(); }

private:
    struct State {
        std::shared_ptr<HistoryScrollPosition> position;
        std::shared_ptr<ConversationFrames> frames;
        std::function<bool()> holdOff;
        std::function<bool()> isMounted;
        int remainingAttempts = 0;
        std::optional<double> lastExtent;
        bool immediately = false;
        bool disposed = false;
        bool wasAtEnd = false;
        bool metricsFramePending = false;
        bool reducedMotion = false;
        TimerHandle animation;
        std::shared_ptr<Promise<void>> animationDone;
    };
    static void waitForLayout(const std::shared_ptr<State>& state);
    static void scheduleLayoutRetry(const std::shared_ptr<State>& state);
    static Future<void> animateTo(const std::shared_ptr<State>& state, double target);
    static void jumpTo(const std::shared_ptr<State>& state, double offset);
    static void stopAnimation(State& state);
    static bool stopped(const State& state);

    std::shared_ptr<State> state_;
};

// Keeps the end of the history in view when the list's viewport height changes (the dock below
// grows or shrinks): fed with every scroll-metrics notification of the list, never stopping them.
class HistoryEndViewportKeeper {
public:
    static constexpr double kAtEndTolerance = 0.5;

    HistoryEndViewportKeeper(std::shared_ptr<HistoryScrollPosition> position,
                             std::shared_ptr<ConversationFrames> frames);
    ~HistoryEndViewportKeeper();

    void onScrollMetrics(double viewportHeight, double maxExtent);

private:
    std::shared_ptr<HistoryScrollPosition> position_;
    std::shared_ptr<ConversationFrames> frames_;
    std::optional<double> viewportHeight_;
    std::optional<double> maxExtent_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel
