#pragma once

#include "product/screens/conversation/conversation_history_end_scroller.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorbel {

// The conversation history as one scrolling column that builds widgets only for the items in
// view (plus a margin above and below, built after the frame) and keeps the heights it
// measured. Items it has not built
// yet stand in with an estimated height, so opening a long conversation lays out only its end.
// A widget is built when its key first comes into view and kept while the key stays the same;
// a new key (a changed item) builds a new one.
//
// Nothing here visits every item with more than an integer: keys are asked for only of the items
// near the view (and of the few the list measured before), and an item that was never measured
// stands in with one common height per width (the mean estimate of a small sample of items), so a
// change of a long history costs what is in view, not what it holds.
//
// A frame waits only on the items it shows. The rest runs after the frame has been painted, in
// small steps between frames (one item built or one released per step), so that no step holds up
// the next frame: the margin of more than a page is ready by the time the learner pages on, and
// items that left the margin are destroyed later (hidden at once where they would still show; one
// that comes back first is shown again as it was).
//
// The keyboard reaches the history as one Tab stop, which shows a ring while it has the focus and
// scrolls with the arrow keys, Page Up and Page Down, Home and End: only the turns near the view
// exist as widgets, so scrolling is how a keyboard user reaches the older ones and their actions.
// A click never takes the focus, neither to the history nor to the controls of its items (Tab
// reaches them), so a learner who clicks "Listen" or "Translate" keeps typing in the composer.
class ConversationHistoryList final : public QAbstractScrollArea {
public:
    struct Items {
        // How many items there are.
        int count = 0;
        // The key of an item, identifying its content: the same key keeps the built widget and its
        // measured height. Asked for only of the items near the view.
        std::function<QString(int index)> key;
        // The height to assume for an item before it was built, at a width.
        std::function<int(int index, int width)> estimate;
        // Builds an item's widget (it lays out by height-for-width).
        std::function<QWidget*(int index)> build;
    };

    // The least room kept built above and below the view; never less than a page (the view's
    // height) and this much more, so one page scroll meets built items.
    static constexpr int kMargin = 600;
    static constexpr int kMarginBeyondPage = 100;
    static constexpr int kGap = 16;
    static constexpr int kSidePadding = 24;

    explicit ConversationHistoryList(QWidget* parent = nullptr);
    ~ConversationHistoryList() override;

    void setItems(Items items);
    int itemCount() const { return items_.count; }
    // The widgets that exist now.
    int builtCount() const { return static_cast<int>(built_.size()); }
    QWidget* builtWidget(const QString& key) const { return built_.value(key); }
    // The key of an item's widget, built or waiting to be destroyed; empty for any other widget.
    QString keyOf(const QWidget* item) const;
    // The first built item whose key passes `accepts` (null when none).
    QWidget* builtItemWhere(const std::function<bool(const QString& key)>& accepts) const;
    // Whether work queued for after the frame is still waiting (margin items to build, items
    // that left to destroy).
    bool hasPendingWork() const { return stepQueued_; }
    int contentHeight() const { return totalHeight_; }

    // The list's scroll position for the end following; valid as long as the list lives.
    const std::shared_ptr<HistoryScrollPosition>& scrollPosition() const { return position_; }
    // Told after every change of the column's height.
    void setOnMetricsChanged(std::function<void()> callback) { onMetricsChanged_ = std::move(callback); }
    void setViewportKeeper(std::shared_ptr<HistoryEndViewportKeeper> keeper) { keeper_ = std::move(keeper); }

    static constexpr int focusRingWidth = 2;
    static constexpr int focusRingInset = 2;
    static constexpr int focusRingRadius = 16;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    static constexpr int kOutside = 1 << 20;
    class Position;
    class ItemWatch;
    class FocusRing;
    void relayout();
    void computeTops();
    void placeVisible();
    void reportMetrics();
    int margin() const;
    void queueStep();
    void runStep();
    void retire(const QString& key, QWidget* widget);
    int commonEstimate(int width) const;
    int indexAt(int y) const;
    int contentWidth() const;

    Items items_;
    // Measured heights by key, at `measuredWidth_`.
    QHash<QString, int> measured_;
    int measuredWidth_ = -1;
    // The height of an item that was never measured, at `measuredWidth_`.
    int commonHeight_ = 0;
    // The height of each item (measured or `commonHeight_`) while `heightsValid_`.
    std::vector<int> heights_;
    bool heightsValid_ = false;
    // The items of `items_` whose height in `heights_` is a measured one, with their keys: what a
    // new set of items keeps without asking every item for its key.
    std::map<int, QString> measuredAt_;
    // The items placed last (built and shown).
    int placedFirst_ = 0;
    int placedLast_ = -1;
    std::vector<int> tops_;
    int totalHeight_ = 0;
    QHash<QString, QWidget*> built_;
    // Built items that left the margin, outside the view or hidden: destroyed one per step unless
    // they come back first.
    QHash<QString, QWidget*> retired_;
    std::shared_ptr<HistoryScrollPosition> position_;
    std::shared_ptr<HistoryEndViewportKeeper> keeper_;
    std::function<void()> onMetricsChanged_;
    bool placing_ = false;
    ItemWatch* watch_ = nullptr;
    FocusRing* ring_ = nullptr;
    // Set while the list itself adds, shows, hides or destroys items (no item asked for layout).
    bool changingItems_ = false;
    // An item asked for a new layout since the last one.
    bool itemAskedForLayout_ = false;
    // The items of the margin (near the view, not in it) are built by steps queued after the
    // placement that found them missing, behind the frame's paint; `marginBudget_` is how many
    // more the placement running now may build.
    bool stepQueued_ = false;
    int marginBudget_ = 0;
    // The way the view moved last: its margin on that side is built first.
    bool scrollingUp_ = false;
    bool sized_ = false;
    int reportedHeight_ = -1;
    int reportedViewport_ = -1;
    int reportedMaximum_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel
