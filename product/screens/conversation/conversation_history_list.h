#pragma once

#include "product/screens/conversation/conversation_history_end_scroller.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// The conversation history as one scrolling column that builds widgets only for the items in
// view (plus a margin above and below) and keeps the heights it measured. Items it has not built
// yet stand in with an estimated height, so opening a long conversation lays out only its end.
// A widget is built when its key first comes into view and kept while the key stays the same;
// a new key (a changed item) builds a new one.
class ConversationHistoryList final : public QAbstractScrollArea {
public:
    struct Items {
        // One key per item, identifying its content: the same key keeps the built widget and its
        // measured height.
        std::vector<QString> keys;
        // The height to assume for an item before it was built, at a width.
        std::function<int(int index, int width)> estimate;
        // Builds an item's widget (it lays out by height-for-width).
        std::function<QWidget*(int index)> build;
    };

    static constexpr int kMargin = 600;
    static constexpr int kGap = 16;
    static constexpr int kSidePadding = 24;

    explicit ConversationHistoryList(QWidget* parent = nullptr);
    ~ConversationHistoryList() override;

    void setItems(Items items);
    int itemCount() const { return static_cast<int>(items_.keys.size()); }
    // The widgets that exist now.
    int builtCount() const { return static_cast<int>(built_.size()); }
    QWidget* builtWidget(const QString& key) const { return built_.value(key); }
    int contentHeight() const { return totalHeight_; }

    // The list's scroll position for the end following; valid as long as the list lives.
    const std::shared_ptr<HistoryScrollPosition>& scrollPosition() const { return position_; }
    // Told after every change of the column's height.
    void setOnMetricsChanged(std::function<void()> callback) { onMetricsChanged_ = std::move(callback); }
    void setViewportKeeper(std::shared_ptr<HistoryEndViewportKeeper> keeper) { keeper_ = std::move(keeper); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Position;
    void relayout();
    void computeTops();
    void placeVisible();
    void reportMetrics();
    int heightOf(int index, int width) const;
    int indexAt(int y) const;
    int contentWidth() const;

    Items items_;
    // Measured heights by key, at `measuredWidth_`.
    QHash<QString, int> measured_;
    int measuredWidth_ = -1;
    // The height of each item (measured or estimated) while `heightsValid_`.
    std::vector<int> heights_;
    bool heightsValid_ = false;
    // The items placed last (built and shown).
    int placedFirst_ = 0;
    int placedLast_ = -1;
    std::vector<int> tops_;
    int totalHeight_ = 0;
    QHash<QString, QWidget*> built_;
    std::shared_ptr<HistoryScrollPosition> position_;
    std::shared_ptr<HistoryEndViewportKeeper> keeper_;
    std::function<void()> onMetricsChanged_;
    bool placing_ = false;
    bool sized_ = false;
    int reportedHeight_ = -1;
    int reportedViewport_ = -1;
    int reportedMaximum_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel
