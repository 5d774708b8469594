#pragma once

#include "tests/e2e/x_session.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quorbel::e2e {

// Turns the Qt loop (the scripted worker and the process live on it) until `done` or `bound` has
// passed; whether `done` came. The bound only ends a test that has already failed.
bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// One capture of the program's window, as its capture control reported it: the keyed elements
// with their geometry (logical pixels of the captured root) and readable labels.
class Capture {
public:
    Capture() = default;
    Capture(QJsonObject elements, QString file) : elements_(std::move(elements)), file_(std::move(file)) {}

    bool has(const QString& key) const { return elements_.contains(key); }
    // The visible box of `key` (empty when it is not there).
    QRect rect(const QString& key) const;
    QString label(const QString& key) const;
    // The keys that begin with `prefix`, in report order.
    QStringList keysStartingWith(const QString& prefix) const;
    // The first key whose readable label is `label` exactly.
    std::optional<QString> keyLabelled(const QString& label) const;
    // Every readable label on screen, one a line (for failure messages).
    QString labels() const;
    const QString& file() const { return file_; }
    const QJsonObject& elements() const { return elements_; }
    // The key of the control with the keyboard focus; empty when nothing has it.
    const QString& focused() const { return focused_; }
    void setFocused(QString key) { focused_ = std::move(key); }

private:
    QJsonObject elements_;
    QString file_;
    QString focused_;
};

// The `quorbel` program started as a learner starts it, with the launch options of the controlled
// run: a data folder, a worker, file-backed audio folders and the capture control. Each capture is
// kept as a PNG (and its element report) in the artefact folder, numbered in order.
class ProgramUnderTest {
public:
    struct Folders {
        QString data;
        QString control;
        QString audioInput;
        QString audioOutput;
        QString artefacts;
    };

    ProgramUnderTest(QString binary, Folders folders, QString workerUrl, QString assets, XSession& x);

    // The display's scale factor (QT_SCALE_FACTOR) the program starts with; none: unscaled.
    void setScaleFactor(std::optional<double> factor) { scaleFactor_ = factor; }
    ~ProgramUnderTest();

    // Starts the program; false (with the reason in failure()) when it did not start or its capture
    // control did not become ready.
    bool start(const QString& runName);
    // Closes the window as the learner does and waits for the process to end; its exit code.
    std::optional<int> closeWindowAndWait();
    // Sends the program `signal` (a log-out sends SIGTERM) and waits for it to end; its exit code,
    // none when the signal itself ended it.
    std::optional<int> signalAndWait(int signal);
    QString failure() const { return failure_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // The program's standard output and error so far.
    QString console();

    // Asks for a capture named `step`, waits for its receipt; none when none came.
    std::optional<Capture> capture(const QString& step);
    // Captures until `accept` holds for a capture, at most `bound`; the last capture (accepted or not).
    // Forgets the last capture taken (its files and its number): a look that shows nothing new.
    void discard(const Capture& capture);
    std::optional<Capture> captureUntil(const QString& step, const std::function<bool(const Capture&)>& accept,
                                        std::chrono::milliseconds bound = std::chrono::seconds(90));
    std::optional<Capture> captureUntilHas(const QString& step, const QString& key,
                                           std::chrono::milliseconds bound = std::chrono::seconds(90));

    // Captures until `key` is wholly inside the visible part of its scroll view, turning the mouse
    // wheel over the view `scrollKey` as a learner scrolls; the last capture.
    std::optional<Capture> scrollIntoView(const QString& step, const QString& key, const QString& scrollKey);
    // Clicks the centre of `key` as the capture showed it; false when it is not there.
    bool click(const Capture& capture, const QString& key);
    // Saves what the display shows now as "<number>-<run>-<step>.screen.png" in the artefact folder;
    // the picture (null when the display could not be read).
    QImage screenshot(const QString& step);
    // The window's content on the display, in screen coordinates (empty while it has none).
    QRect windowGeometry() const;
    // Gives the program's window the keyboard focus, as a window manager does with a window that
    // opens; false while it has no window.
    bool focusWindow();
    // Keyboard input to the program's window (focused first).
    bool type(const QString& text);
    bool key(const char* keysymName, bool shift = false);

    // The lines of a JSON-lines file in a folder, each parsed.
    static std::vector<QJsonObject> jsonLines(const QString& path);
    const Folders& folders() const { return folders_; }

private:
    std::optional<XSession::Window> window() const;
    void saveConsole();

    QString binary_;
    Folders folders_;
    QString workerUrl_;
    QString assets_;
    XSession& x_;
    QProcess process_;
    QString runName_;
    std::optional<double> scaleFactor_;
    QString console_;
    QString failure_;
    int nextRequest_ = 1;
    static int nextCaptureNumber_;
};

}  // namespace quorbel::e2e
