#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// Which side edge of the target the popover lines up with, and on which side it opens.
enum class AnchoredPopoverAlignment { start, end };
enum class AnchoredPopoverPlacement { above, below };

struct AnchoredPopoverOptions {
    // Added to the anchor point; a positive y moves the popover down.
    QPointF offset = {};
    AnchoredPopoverAlignment alignment = AnchoredPopoverAlignment::start;
    AnchoredPopoverPlacement placement = AnchoredPopoverPlacement::below;
    // Asks the owner to close the popover: a press outside it and its target, Escape (unless
    // `escapeHandledByOwner`), or another popover of the window showing. The owner decides (a
    // confirmation treats it as its Cancel); without it the popover is closed only by its owner.
    std::function<void()> onDismiss = {};
    // The owner has its own Escape handler for this popover (the mode menu's).
    bool escapeHandledByOwner = false;
};

// The one mechanism for floating panels: shows content in the window's overlay, pinned to a target
// and following it wherever the target is. The component lays out exactly its target (`child`) and
// adds nothing to its size; the owner decides when it is open. Opening, closing and changes while
// open take effect one frame later (a queued call after pending layout); several changes in one
// frame cost one rebuild. The overlay is the window the component is in: the content becomes a
// child of the top-level widget, over everything else, outside the application root; the capture
// adds the overlay's entries to the root's picture and report (shownEntries). A component that is
// no window's child shows nothing. While the target is hidden, or scrolled wholly out of the view
// that holds it, the popover is not shown either.
// Keyboard focus: when the popover appears while focus is on the target, focus moves to the
// first control in the popover; when it goes away with focus inside, focus goes back to the target.
// As desktop users expect, a popover with `onDismiss` is asked to close by Escape and by a press
// outside it and its target, and one popover of a window showing asks the others to close: one
// floats at a time.
//
// The content keeps its natural size; the anchoring corners (before the offset):
//   below + start: target bottom-left  <- content top-left
//   below + end:   target bottom-right <- content top-right
//   above + start: target top-left     <- content bottom-left
//   above + end:   target top-right    <- content bottom-right
// Content with shadows casts them two levels up (through the entry into the window).
class AnchoredPopover final : public QWidget {
public:
    using Builder = std::function<QWidget*()>;

    AnchoredPopover(QWidget* child, Builder popoverBuilder, AnchoredPopoverOptions options, bool open = false,
                    QWidget* parent = nullptr);
    ~AnchoredPopover() override;

    void setOpen(bool open);
    bool isOpen() const { return open_; }
    // A new builder takes effect like any input change: rebuilt one frame later while open.
    void setPopoverBuilder(Builder builder);
    void setOptions(AnchoredPopoverOptions options);
    const AnchoredPopoverOptions& options() const { return options_; }

    QWidget* child() const { return child_; }
    // The overlay entry while one is inserted (it may stay one frame after closing), and its content.
    QWidget* entry() const { return entry_; }
    QWidget* content() const;
    bool isSyncScheduled() const { return syncScheduled_; }
    // How many times the content was built: tests count rebuilds.
    int buildCount() const { return buildCount_; }

    // The entries shown now in the overlay that encloses `widget` (the window it is in), bottom to
    // top; none when `widget` is itself the window.
    static std::vector<QWidget*> shownEntries(const QWidget& widget);

    // Where content of `size` goes for a target box (both in the same coordinates).
    static QRectF placeContent(const QRectF& target, const QSizeF& size, const AnchoredPopoverOptions& options);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the target shows any part of itself in the window (not hidden, not scrolled wholly
    // out of a view that clips it).
    bool isTargetInView() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // While the entry shows with an `onDismiss`: Escape and presses anywhere in the application.
    void watchForDismissal(bool watch);
    bool isFirstReceiver(QWidget* receiver, QEvent* event) const;
    bool dismissalEvent(QEvent* event);
    void dismiss();
    void dismissOthers();
    void scheduleSync();
    void runSync();
    void showOrRefresh();
    void removeEntry();
    void buildFollower();
    void follow();
    void watchChain();
    QWidget* overlay() const;

    QWidget* child_;
    Builder builder_;
    AnchoredPopoverOptions options_;
    bool open_;
    bool syncScheduled_ = false;
    int buildCount_ = 0;
    QPointer<QWidget> entry_;
    QPointer<QWidget> content_;
    std::vector<QPointer<QWidget>> watched_;
    bool watchingForDismissal_ = false;
    // Cleared first in the destructor: a queued sync finds it gone and does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel
