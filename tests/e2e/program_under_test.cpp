/*
 * Runs the program under test as a child process and drives it from two sides: through files in a
 * control folder, where requests, receipts and events are exchanged, and through the X session,
 * which supplies the window, pointer and keyboard. start() has to succeed first, because the run
 * name it stores picks the control folder and the artefact names that later calls use. capture()
 * writes a request, waits for the receipt with the same id and turns it into a Capture, whose
 * boxes then steer scrolling and clicking. The long waits go through turnLoopUntil(), so Qt events
 * in the test process are still served meanwhile.
 */
#include "tests/e2e/program_under_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace quorbel::e2e {

// Static, so captures and screenshots of several program objects in one test process share one
// rising sequence and sort in the order they were taken.
int ProgramUnderTest::nextCaptureNumber_ = 1;

bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the loop now and then, so that files the program writes are looked at again.
    QTimer tick;
    // Without this timer WaitForMoreEvents could sleep past the bound when nothing else happens;
    // with it the condition and the clock are looked at about every 20 ms.
    tick.start(20);
    QEventLoop loop;
    while (!done()) {
        if (elapsed.elapsed() >= bound.count()) {
            // One last look, for a condition that came true during the final turn of the loop.
            return done();
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A missing key yields an empty object and so an empty rectangle, which click() and
// scrollIntoView() take as "not there". The four numbers are rounded separately: x 10.4 and width
// 20.5 become 10 and 21.
QRect Capture::rect(const QString& key) const {
    const QJsonObject entry = elements_.value(key).toObject();
    if (entry.isEmpty()) {
        return {};
    }
    return QRect(qRound(entry.value(QStringLiteral("x")).toDouble()), qRound(entry.value(QStringLiteral("y")).toDouble()),
                 qRound(entry.value(QStringLiteral("width")).toDouble()),
                 qRound(entry.value(QStringLiteral("height")).toDouble()));
}

// Gives an empty string both for a missing key and for an element without a label; has() tells the
// two apart.
QString Capture::label(const QString& key) const {
    return elements_.value(key).toObject().value(QStringLiteral("public_label")).toString();
}

QStringList Capture::keysStartingWith(const QString& prefix) const {
    QStringList keys;
    // QJsonObject iterates in sorted key order, compared as text, so a key ending in "-10" comes
    // before one ending in "-2".
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
        if (it.key().startsWith(prefix)) {
            keys.append(it.key());
        }
    }
    return keys;
}

// When several elements share the label, the one whose key sorts first wins.
std::optional<QString> Capture::keyLabelled(const QString& label) const {
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("public_label")).toString() == label) {
            return it.key();
        }
    }
    return std::nullopt;
}

QString Capture::labels() const {
    QString text = QStringLiteral("capture ") + file_ + QStringLiteral(":\n");
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
        text += QStringLiteral("  ") + it.key() + QStringLiteral(" = \"") +
                it.value().toObject().value(QStringLiteral("public_label")).toString() + QStringLiteral("\"\n");
    }
    return text;
}

// Nothing is launched here. The X session is kept by reference, so it must outlive this object.
ProgramUnderTest::ProgramUnderTest(QString binary, Folders folders, QString workerUrl, QString assets, XSession& x)
    : binary_(std::move(binary)),
      folders_(std::move(folders)),
      workerUrl_(std::move(workerUrl)),
      assets_(std::move(assets)),
      x_(x) {}

// Ends a program that a failed test left running, so that it does not outlive the test. The
// console is saved after the kill, to include what was written up to the end.
ProgramUnderTest::~ProgramUnderTest() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10'000);
    }
    saveConsole();
}

bool ProgramUnderTest::start(const QString& runName) {
    runName_ = runName;
    console_.clear();
    // Each run has a control folder of its own, so that a receipt of the last run is never taken
    // for one of this run.
    const QString control = QDir(folders_.control).filePath(runName);
    // An existing folder keeps its files, so a run name is to be used once per control folder: an
    // old events file would satisfy the wait for readiness below at once.
    QDir().mkpath(control);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORBEL_DATA_DIR"), folders_.data);
    environment.insert(QStringLiteral("QUORBEL_ASSETS_DIR"), assets_);
    environment.insert(QStringLiteral("QUORBEL_WORKER_BASE_URL"), workerUrl_);
    environment.insert(QStringLiteral("QUORBEL_AUDIO_INPUT_FOLDER"), folders_.audioInput);
    environment.insert(QStringLiteral("QUORBEL_AUDIO_OUTPUT_FOLDER"), folders_.audioOutput);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The learner's desktop speaks English; the interface and the learner language follow it.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_GB.UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_GB"));
    environment.remove(QStringLiteral("QUORBEL_RELAUNCHED"));
    // Dropped first, so that a scale set in the test's own environment does not reach the program;
    // scaleFactor_ alone decides.
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (scaleFactor_) {
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(*scaleFactor_));
    }
    process_.setProcessEnvironment(environment);
    // Standard error joins standard output in one stream, so the single read in console() gets
    // both in sequence.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProgram(binary_);
    process_.setArguments({QStringLiteral("--capture-current-control=") + control});
    process_.start();
    if (!process_.waitForStarted(60'000)) {
        failure_ = QStringLiteral("the program did not start: ") + process_.errorString();
        return false;
    }
    const QString events = QDir(control).filePath(QStringLiteral("events.jsonl"));
    // The wait also ends when the process stops, so an early crash is not waited on for three
    // minutes. That is why the state is checked again afterwards: true here does not by itself
    // mean ready.
    const bool ready = turnLoopUntil(
        [&]() {
            if (process_.state() != QProcess::Running) {
                return true;
            }
            // The whole file is read again on each look. Before it exists the list is empty, and a
            // line still being written does not parse and is picked up on a later look.
            for (const QJsonObject& line : jsonLines(events)) {
                if (line.value(QStringLiteral("event")).toString() == QLatin1String("app_capture_handler_ready")) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::minutes(3));
    if (!ready || process_.state() != QProcess::Running) {
        failure_ = QStringLiteral("the capture control never became ready; console:\n") + console();
        return false;
    }
    // The window is mapped before anything is clicked.
    if (!turnLoopUntil([&]() { return window().has_value(); }, std::chrono::minutes(1))) {
        failure_ = QStringLiteral("the program's window never appeared");
        return false;
    }
    return true;
}

QString ProgramUnderTest::console() {
    // readAll() drains the process's buffer, so the text is gathered in console_ and repeated
    // calls return everything since start().
    console_ += QString::fromUtf8(process_.readAll());
    return console_;
}

void ProgramUnderTest::saveConsole() {
    // No run name means start() was not called, so there is nothing to save and no name for the
    // file.
    if (runName_.isEmpty()) {
        return;
    }
    console();
    // Rewritten from the full text each time, so saving once after the program ends and again in
    // the destructor loses nothing.
    QFile file(QDir(folders_.artefacts).filePath(runName_ + QStringLiteral("-console.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(console_.toUtf8());
    }
}

// Gives no value in three cases: there is no window, the process is still alive after two minutes,
// or it ended abnormally. A process that outlasts the wait is left running, and the destructor
// kills it.
std::optional<int> ProgramUnderTest::closeWindowAndWait() {
    const auto shown = window();
    if (!shown) {
        return std::nullopt;
    }
    x_.close(*shown);
    const bool ended = turnLoopUntil([&]() { return process_.state() == QProcess::NotRunning; }, std::chrono::minutes(2));
    saveConsole();
    if (!ended || process_.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return process_.exitCode();
}

std::optional<int> ProgramUnderTest::signalAndWait(int signal) {
    // The state check has to come before kill(): processId() is 0 when nothing runs, and
    // signalling pid 0 would hit the test's own process group.
    if (process_.state() != QProcess::Running || ::kill(static_cast<pid_t>(process_.processId()), signal) != 0) {
        return std::nullopt;
    }
    const bool ended = turnLoopUntil([&]() { return process_.state() == QProcess::NotRunning; }, std::chrono::minutes(2));
    saveConsole();
    // A program that catches the signal and exits by itself counts as a normal exit and gives its
    // code; one that the signal terminates counts as a crash and gives none.
    if (!ended || process_.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return process_.exitCode();
}

std::optional<XSession::Window> ProgramUnderTest::window() const {
    // Looked up afresh on each call, so callers work with the window's current position and notice
    // when it has gone.
    return x_.windowOf(process_.processId());
}

std::optional<Capture> ProgramUnderTest::capture(const QString& step) {
    const QString control = QDir(folders_.control).filePath(runName_);
    // Ids start at 1 and keep rising across restarts of the same object, which is what lets a
    // receipt be matched to its request.
    const int id = nextRequest_++;
    QJsonObject request{{QStringLiteral("request_id"), id},
                        {QStringLiteral("action"), QStringLiteral("capture_current")},
                        {QStringLiteral("capture_scenario_id"), step}};
    // QSaveFile writes to a temporary file and renames it on commit, so the program cannot read a
    // half-written request.
    QSaveFile file(QDir(control).filePath(QStringLiteral("request.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(request).toJson()) < 0 || !file.commit()) {
        return std::nullopt;
    }
    QJsonObject receipt;
    const bool received = turnLoopUntil(
        [&]() {
            // This file may still hold the receipt of the previous request, so its presence proves
            // nothing until the id matches. A document that is incomplete or lacks the id reads as
            // 0, which is not an id in use.
            QFile ready(QDir(control).filePath(QStringLiteral("ready.json")));
            if (!ready.open(QIODevice::ReadOnly)) {
                return process_.state() != QProcess::Running;
            }
            const QJsonObject read = QJsonDocument::fromJson(ready.readAll()).object();
            if (read.value(QStringLiteral("request_id")).toInt() == id) {
                receipt = read;
                return true;
            }
            // A program that has ended will send no receipt, so the wait stops; receipt stays
            // empty, and the check below tells this from success.
            return process_.state() != QProcess::Running;
        },
        std::chrono::minutes(2));
    if (!received || receipt.isEmpty()) {
        if (process_.state() != QProcess::Running) {
            failure_ = process_.exitStatus() == QProcess::CrashExit
                           ? QStringLiteral("the program crashed (%1) during the capture of %2").arg(process_.errorString(), step)
                           : QStringLiteral("the program ended with status %1 during the capture of %2")
                                 .arg(process_.exitCode())
                                 .arg(step);
        }
        return std::nullopt;
    }
    // The number is padded to three digits: capture 7 of step "tutors" in run "idle" becomes
    // "007-idle-tutors". It is taken only once a receipt has arrived, so a failed request leaves
    // no gap.
    const QString base = QDir(folders_.artefacts)
                             .filePath(QStringLiteral("%1-%2-%3").arg(nextCaptureNumber_++, 3, 10, QLatin1Char('0')).arg(runName_, step));
    QFile png(base + QStringLiteral(".png"));
    if (png.open(QIODevice::WriteOnly)) {
        png.write(QByteArray::fromBase64(receipt.value(QStringLiteral("png_base64")).toString().toLatin1()));
    }
    const QJsonObject elements = receipt.value(QStringLiteral("elements")).toObject();
    QFile report(base + QStringLiteral(".elements.json"));
    if (report.open(QIODevice::WriteOnly)) {
        report.write(QJsonDocument(elements).toJson());
    }
    Capture capture(elements, base + QStringLiteral(".png"));
    capture.setFocused(receipt.value(QStringLiteral("focused_element")).toString());
    return capture;
}

// Numbered from the same counter as the captures, so both kinds of picture interleave in order; a
// null grab takes no number.
QImage ProgramUnderTest::screenshot(const QString& step) {
    const QImage shot = x_.grabScreen();
    if (!shot.isNull()) {
        shot.save(QDir(folders_.artefacts)
                      .filePath(QStringLiteral("%1-%2-%3.screen.png")
                                    .arg(nextCaptureNumber_++, 3, 10, QLatin1Char('0'))
                                    .arg(runName_, step)));
    }
    return shot;
}

QRect ProgramUnderTest::windowGeometry() const {
    const auto shown = window();
    return shown ? shown->geometry : QRect();
}

// Valid only for the newest numbered picture. The counter steps back by one, so after discarding
// 007 the next picture is 007 again; with a later capture or screenshot in between, that later
// one's number would be handed out twice.
void ProgramUnderTest::discard(const Capture& capture) {
    QFile::remove(capture.file());
    // Works on a copy of the name, since replace() changes the string it is called on.
    QFile::remove(QString(capture.file()).replace(QStringLiteral(".png"), QStringLiteral(".elements.json")));
    --nextCaptureNumber_;
}

// Takes at least one capture, however small the bound, and looks at the clock only between
// captures, so the call can run longer than the bound. A returned capture may be one that was not
// accepted: callers must test it again. None means that a capture itself failed.
std::optional<Capture> ProgramUnderTest::captureUntil(const QString& step,
                                                      const std::function<bool(const Capture&)>& accept,
                                                      std::chrono::milliseconds bound) {
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<Capture> last;
    while (true) {
        last = capture(step);
        if (!last || accept(*last) || elapsed.elapsed() >= bound.count()) {
            return last;
        }
        // The next capture after the program has run on a little: a short turn of the loop, not a
        // wait for a time to pass.
        turnLoopUntil([] { return false; }, std::chrono::milliseconds(250));
        // Only the last of a series of captures of the same step is kept, and numbered.
        discard(*last);
    }
}

std::optional<Capture> ProgramUnderTest::captureUntilHas(const QString& step, const QString& key,
                                                         std::chrono::milliseconds bound) {
    // After the bound the last capture comes back even without the key, so callers check has()
    // themselves.
    return captureUntil(step, [&](const Capture& c) { return c.has(key); }, bound);
}

std::optional<Capture> ProgramUnderTest::scrollIntoView(const QString& step, const QString& key,
                                                        const QString& scrollKey) {
    std::optional<Capture> shown = captureUntilHas(step, scrollKey);
    // At most 20 turns of the wheel, so an element that cannot be brought fully into view ends the
    // loop; the last capture is then returned as it is.
    for (int turn = 0; shown && turn < 20; ++turn) {
        const QJsonObject entry = shown->elements().value(key).toObject();
        const double visible = entry.value(QStringLiteral("height")).toDouble();
        const double laidOut = entry.value(QStringLiteral("layout_height")).toDouble();
        // Fully in view means that the visible height reaches the laid-out height, with half a
        // pixel of slack for rounding: 39.6 of 40 passes (40.1 >= 40), 30 of 40 scrolls on.
        if (!entry.isEmpty() && visible > 0 && visible + 0.5 >= laidOut) {
            return shown;
        }
        const QRect view = shown->rect(scrollKey);
        const auto window = this->window();
        if (view.isEmpty() || !window) {
            return shown;
        }
        // Down when the element is below the view's middle or not laid out in view at all.
        const double layoutY = entry.value(QStringLiteral("layout_y")).toDouble();
        // With a view 400 high starting at y 100 the middle is 299, so an element laid out at 450
        // gives 2 notches and one at 120 gives -2.
        const int notches = entry.isEmpty() || layoutY > view.center().y() ? 2 : -2;
        x_.wheel(window->geometry.topLeft() + view.center(), notches);
        // Has to come before the next capture, because discard() gives back the newest number.
        discard(*shown);
        shown = capture(step);
    }
    return shown;
}

// The box comes from the given capture but the window's position is read now, so a moved window is
// still hit, while content that has scrolled since the capture is not. A window at (100, 50) and a
// 40 by 10 box at (20, 30) give a click at (139, 84).
bool ProgramUnderTest::click(const Capture& capture, const QString& key) {
    const QRect box = capture.rect(key);
    const auto shown = window();
    if (box.isEmpty() || !shown) {
        return false;
    }
    x_.focus(*shown);
    x_.click(shown->geometry.topLeft() + box.center());
    return true;
}

bool ProgramUnderTest::focusWindow() {
    const auto shown = window();
    if (!shown) {
        return false;
    }
    x_.focus(*shown);
    return true;
}

bool ProgramUnderTest::type(const QString& text) {
    const auto shown = window();
    if (!shown) {
        return false;
    }
    // Focus comes first, so that the keystrokes go to this window and not to whichever had the
    // focus before.
    x_.focus(*shown);
    return x_.type(text);
}

bool ProgramUnderTest::key(const char* keysymName, bool shift) {
    const auto shown = window();
    if (!shown) {
        return false;
    }
    x_.focus(*shown);
    return x_.key(keysymName, shift);
}

// A file that cannot be opened gives an empty list, the same as an empty file. Blank lines, broken
// lines and JSON that is not an object are skipped, so positions in the result need not match line
// numbers.
std::vector<QJsonObject> ProgramUnderTest::jsonLines(const QString& path) {
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) {
            lines.push_back(document.object());
        }
    }
    return lines;
}

}  // namespace quorbel::e2e
