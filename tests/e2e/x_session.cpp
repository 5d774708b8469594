/*
 * Drives the program under test through one X connection: it finds the program's window by process
 * id, sends it input through XTEST, asks it to close and copies the screen into an image. The
 * connection pointer doubles as the open flag. Finding a window and grabbing the screen return
 * nothing without a connection, but the input, focus and close calls use it unchecked, so isOpen()
 * must be true before them. Those calls end with XSync, so the server has processed their requests
 * on return, though the program may not have reacted yet.
 */
#include "tests/e2e/x_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <vector>

namespace quorbel::e2e {
namespace {

std::optional<long> cardinalProperty(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<long> value;
    if (type == XA_CARDINAL && format == 32 && count == 1) {
        // Xlib hands back format 32 data as an array of long, even where long has 64 bits, so the
        // cast must be to long and not to a 32-bit type.
        value = *reinterpret_cast<long*>(data);
    }
    XFree(data);
    return value;
}

}  // namespace

XSession::XSession() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        failure_ = QStringLiteral("no X display (DISPLAY is \"%1\")").arg(qEnvironmentVariable("DISPLAY"));
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
        failure_ = QStringLiteral("the X server has no XTEST extension");
        // Without XTEST no input can be sent, so the connection is given up; the null pointer
        // makes isOpen() false and keeps the destructor from closing it twice.
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XSession::~XSession() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::optional<XSession::Window> XSession::windowOf(qint64 pid) const {
    if (display_ == nullptr) {
        return std::nullopt;
    }
    // With True the atom is looked up but not created. If it doesn't exist, no window can carry
    // the property and the search can stop.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pidAtom == 0) {
        return std::nullopt;
    }
    const ::Window root = DefaultRootWindow(display_);
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> best;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Override-redirect windows are typically menus and tooltips, which must not be taken for
        // a main window.
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.override_redirect) {
            continue;
        }
        // A window without the property gives an empty optional, which never equals pid, so it is
        // skipped too.
        if (cardinalProperty(display_, children[i], pidAtom) != pid) {
            continue;
        }
        int x = 0;
        int y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
        const QRect geometry(x, y, attributes.width, attributes.height);
        // A 1280x800 window (1024000 pixels) wins over a 400x300 dialog (120000). On equal areas
        // the one met first stays.
        if (!best || geometry.width() * geometry.height() > best->geometry.width() * best->geometry.height()) {
            best = Window{children[i], geometry};
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return best;
}

void XSession::focus(const Window& window) {
    // Raising comes first so that a later click inside the window's geometry isn't caught by
    // another window lying over it.
    XRaiseWindow(display_, window.id);
    XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void XSession::click(QPoint point) {
    // Screen -1 means the screen the pointer is already on. The sync after each step makes the
    // server handle the motion before the press, and the press before the release.
    XTestFakeMotionEvent(display_, -1, point.x(), point.y(), CurrentTime);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XSession::wheel(QPoint point, int notches) {
    XTestFakeMotionEvent(display_, -1, point.x(), point.y(), CurrentTime);
    // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release a notch:
    // 3 presses button 5 three times, and 0 only moves the pointer.
    const unsigned int button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    XSync(display_, False);
}

bool XSession::press(unsigned long keysym, bool shift) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) {
        return false;
    }
    // A character on the key's second level (a capital, "?", ":" ...) needs Shift.
    const bool needsShift = shift || XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (needsShift) {
        XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Shift is let go only after the key, and always when it was pressed, so it can't stay held
    // for the next key.
    if (needsShift) {
        XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    }
    XSync(display_, False);
    return true;
}

bool XSession::key(const char* keysymName, bool shift) {
    const KeySym keysym = XStringToKeysym(keysymName);
    return keysym != NoSymbol && press(keysym, shift);
}

bool XSession::type(const QString& text) {
    for (const QChar character : text) {
        const ushort code = character.unicode();
        // Control characters are refused, so a line break has to be sent with key("Return"). On
        // false, the characters before the refused one have already been typed.
        if (code < 0x20 || code > 0x7e) {
            return false;
        }
        // Printable ASCII characters are their own keysyms.
        if (!press(code, false)) {
            return false;
        }
    }
    return true;
}

void XSession::close(const Window& window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. This is
    // only a request: the program closes the window itself, and may ask something first.
    XSendEvent(display_, window.id, False, NoEventMask, &event);
    XSync(display_, False);
}

QImage XSession::grabScreen() const {
    if (display_ == nullptr) {
        return {};
    }
    const ::Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, root, &attributes) == 0) {
        return {};
    }
    XImage* shot = XGetImage(display_, root, 0, 0, static_cast<unsigned int>(attributes.width),
                             static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return {};
    }
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: pixel
            // 0x336699 becomes 51, 102, 153.
            line[x] = qRgb(static_cast<int>((pixel & shot->red_mask) >> 16),
                           static_cast<int>((pixel & shot->green_mask) >> 8), static_cast<int>(pixel & shot->blue_mask));
        }
    }
    // Frees the pixel data along with the XImage; the returned image holds its own copy.
    XDestroyImage(shot);
    return image;
}

}  // namespace quorbel::e2e
