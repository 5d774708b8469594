#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

// Xlib's Display, kept out of the header so that its macros (None, Bool, Status ...) do not reach
// the files that include it.
struct _XDisplay;

namespace quorbel::e2e {

// The learner's hands on the X display the test runs on (DISPLAY): pointer and keyboard events made
// with the XTEST extension, so that they reach the program exactly as a mouse and keyboard would,
// and the window operations a window manager would perform (giving a window the input focus,
// asking it to close). There is no window manager on the test's virtual display.
class XSession {
public:
    // Connects to DISPLAY; isOpen() says whether that worked and the server has XTEST.
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    QString failure() const { return failure_; }

    // The largest viewable top-level window of the process `pid` (its _NET_WM_PID), with its
    // geometry in screen coordinates; none while it has no such window.
    struct Window {
        unsigned long id = 0;
        QRect geometry;
    };
    std::optional<Window> windowOf(qint64 pid) const;

    // Gives `window` the keyboard focus, as a window manager does when a window is clicked.
    void focus(const Window& window);
    // Moves the pointer to `point` (screen coordinates) and presses and releases the left button.
    void click(QPoint point);
    // Turns the mouse wheel with the pointer at `point`: `notches` down (positive) or up (negative).
    void wheel(QPoint point, int notches);
    // Presses and releases the key of `keysymName` ("Return", "Tab", "BackSpace", "a" ...), with
    // Shift held when `shift` is set. False when the keyboard has no such key.
    bool key(const char* keysymName, bool shift = false);
    // Types `text` (printable ASCII) key by key. False when a character has no key.
    bool type(const QString& text);
    // Asks `window` to close, as the window manager's close button does (WM_DELETE_WINDOW).
    void close(const Window& window);
    // What the display shows now, the whole screen (a null image when it cannot be read).
    QImage grabScreen() const;

private:
    bool press(unsigned long keysym, bool shift);

    _XDisplay* display_ = nullptr;
    QString failure_;
};

}  // namespace quorbel::e2e
