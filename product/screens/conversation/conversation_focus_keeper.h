#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorbel {

class ConversationHistoryList;

// Where the keyboard focus of the conversation screen goes when nobody chose where it goes, as in a
// desktop chat program:
// - whenever the focus is nowhere, on a control that went away, or where Qt put it on its own, the
//   screen's home control takes it: the message field while the composer can take typing (after a
//   reply, after the advertisement pause, which opens a new screen, after a translation, after a
//   dictation);
// - when the focused control disappears or is disabled, the focus does not stay where Qt moves it
//   (the next control of the window: the mode pill, the header's "Finish"). A control of a history
//   item hands it to the same item's control now at its place (after "Translate", the reply's next
//   action), anything else to the home control; while there is none (a reply is awaited), the
//   focus is nowhere until there is.
// A control the learner chose (by Tab, a click, a shortcut) keeps the focus.
class ConversationFocusKeeper final : public QObject {
public:
    // `home` answers the control that takes the keyboard when nobody chose one, or null while there
    // is none; `field` is the message field, whose showing and enabling settle the focus again.
    ConversationFocusKeeper(QWidget* screen, ConversationHistoryList* history, QWidget* field,
                            std::function<QWidget*()> home);
    ~ConversationFocusKeeper() override;

    // After the screen changed what it shows: settles the focus once the events of the change have
    // been handled.
    void settleSoon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A control of a history item that had the focus when it went away.
    struct Anchor {
        QString item;
        QString name;
        int index = 0;
    };

    void focusChanged(QWidget* old, QWidget* now);
    void settle();
    std::optional<Anchor> anchorOf(QWidget* control) const;
    QWidget* targetOf(const Anchor& anchor) const;

    QWidget* screen_;
    ConversationHistoryList* history_;
    QWidget* field_;
    std::function<QWidget*()> home_;
    Qt::FocusReason focusInReason_ = Qt::OtherFocusReason;
    QPointer<QWidget> lastFocus_;
    // Where Qt moved the focus on its own; it counts as nobody's.
    QPointer<QWidget> autoFocused_;
    std::optional<Anchor> anchor_;
    bool settleQueued_ = false;
    bool settledShown_ = false;
};

}  // namespace quorbel
