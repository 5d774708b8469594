// The program's window as a Linux screen reader reads it: the page program runs under Xvfb in its
// accessibility mode (--e2e-accessibility-bridge, which keeps Qt's bridge on), on a session bus of
// the test's own (the accessibility bus comes up through it); this test is the AT-SPI client and
// walks the application's tree over D-Bus. The trees are also written to
// <build>/accessibility/atspi-tree.txt (the shared components) and atspi-screens-tree.txt (the
// screens' own nodes).
//
// Without a D-Bus daemon, the accessibility bus launcher or Xvfb the test is skipped and says which
// one is missing; once they are there, a tree that cannot be read is a failure.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>

namespace {

// AT-SPI state bits (the values of AtspiStateType).
constexpr int stateEnabled = 8;
constexpr int stateFocusable = 11;
constexpr int stateSensitive = 24;

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

struct Node {
    QString bus;
    QString path;
};

struct Described {
    QString role;
    QString name;
    QList<uint> states;
    QRect extents;
    int depth = 0;
    std::vector<Described> children;

    bool has(int state) const {
        const int word = state / 32;
        return word < states.size() && (states[word] & (1u << (state % 32))) != 0;
    }
};

class AtspiClient {
public:
    explicit AtspiClient(QDBusConnection bus) : bus_(std::move(bus)) {}

    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const {
        QDBusMessage message = QDBusMessage::createMethodCall(node.bus, node.path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 10'000);
    }

    QString name(const Node& node) const {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.arguments().isEmpty() ? QString()
                                           : reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    QString roleName(const Node& node) const {
        const QDBusMessage reply = call(node, accessible, QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
    }

    QList<uint> states(const Node& node) const {
        const QDBusMessage reply = call(node, accessible, QStringLiteral("GetState"));
        return reply.arguments().isEmpty() ? QList<uint>() : qdbus_cast<QList<uint>>(reply.arguments().at(0));
    }

    QRect extents(const Node& node) const {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        argument.beginStructure();
        argument >> x >> y >> w >> h;
        argument.endStructure();
        return {x, y, w, h};
    }

    std::vector<Node> children(const Node& node) const {
        std::vector<Node> result;
        const QDBusMessage reply = call(node, accessible, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return result;
        }
        const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString bus;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> bus >> path;
            argument.endStructure();
            result.push_back({bus, path.path()});
        }
        argument.endArray();
        return result;
    }

    Described describe(const Node& node, int depth = 0) const {
        Described d{roleName(node), name(node), states(node), extents(node), depth, {}};
        if (depth < 40) {
            for (const Node& child : children(node)) {
                d.children.push_back(describe(child, depth + 1));
            }
        }
        return d;
    }

private:
    inline static const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    QDBusConnection bus_;
};

void visit(const Described& node, const std::function<void(const Described&)>& f) {
    f(node);
    for (const Described& child : node.children) {
        visit(child, f);
    }
}

QString dump(const Described& node) {
    QString text;
    visit(node, [&](const Described& d) {
        QStringList flags;
        if (d.has(stateEnabled)) flags << QStringLiteral("enabled");
        if (d.has(stateSensitive)) flags << QStringLiteral("sensitive");
        if (d.has(stateFocusable)) flags << QStringLiteral("focusable");
        text += QStringLiteral("%1%2 \"%3\" [%4] %5,%6 %7x%8\n")
                    .arg(QString(d.depth * 2, QLatin1Char(' ')), d.role, d.name, flags.join(QLatin1Char(' ')))
                    .arg(d.extents.x()).arg(d.extents.y()).arg(d.extents.width()).arg(d.extents.height());
    });
    return text;
}

class AtspiTreeTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (page_.state() != QProcess::NotRunning) {
            page_.closeWriteChannel();
            if (!page_.waitForFinished(20'000)) {
                page_.kill();
                page_.waitForFinished(5'000);
            }
        }
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5'000)) {
                daemon_.kill();
                daemon_.waitForFinished(5'000);
            }
        }
    }

    // A session bus of our own. Empty when it cannot start (the reason in `why`).
    std::optional<QString> startSessionBus(QString& why) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            why = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
            return std::nullopt;
        }
        daemon_.setProgram(daemon);
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(20'000)) {
            why = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
            return std::nullopt;
        }
        QByteArray line;
        const QDeadlineTimer deadline(20'000);
        while (!line.contains('\n') && !deadline.hasExpired() && daemon_.state() == QProcess::Running) {
            daemon_.waitForReadyRead(1'000);
            line += daemon_.readAllStandardOutput();
        }
        const QString address = QString::fromUtf8(line).trimmed();
        if (address.isEmpty()) {
            why = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
            return std::nullopt;
        }
        return address;
    }

    // Runs the page program with `arguments` under Xvfb on a 1366 x 768 screen and reads its
    // application's tree over AT-SPI, also written to <build>/accessibility/<treeFile>. Without the
    // parts to run it, no tree and `skipped` says why; a tree that cannot be read is a failure.
    std::optional<Described> readPage(const QStringList& arguments, const QString& treeFile, QString& skipped) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb.isEmpty()) {
            skipped = QStringLiteral("xvfb-run is not installed (Debian package xvfb): no display for the program's window");
            return std::nullopt;
        }
        if (!QFileInfo::exists(launcherPath)) {
            skipped = QStringLiteral("the accessibility bus launcher %1 is missing (Debian package at-spi2-core)")
                          .arg(launcherPath);
            return std::nullopt;
        }
        QString why;
        const std::optional<QString> address = startSessionBus(why);
        if (!address) {
            skipped = QStringLiteral("no session bus: ") + why;
            return std::nullopt;
        }
        QDBusConnection session = QDBusConnection::connectToBus(*address, QStringLiteral("quorbel-test-session-") + treeFile);
        if (!session.isConnected()) {
            skipped = QStringLiteral("the session bus at %1 does not answer: %2")
                          .arg(*address, session.lastError().message());
            return std::nullopt;
        }
        const QDBusMessage busAddress = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 30'000);
        if (busAddress.type() != QDBusMessage::ReplyMessage || busAddress.arguments().isEmpty() ||
            busAddress.arguments().at(0).toString().isEmpty()) {
            skipped = QStringLiteral("the accessibility bus did not start: ") + busAddress.errorMessage();
            return std::nullopt;
        }
        QDBusConnection a11y = QDBusConnection::connectToBus(busAddress.arguments().at(0).toString(),
                                                             QStringLiteral("quorbel-test-a11y-") + treeFile);
        if (!a11y.isConnected()) {
            ADD_FAILURE() << a11y.lastError().message().toStdString();
            return std::nullopt;
        }

        // The program on a 1366 x 768 screen: smaller than the design, so the window is fitted and scrolls.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The program's own accessibility mode keeps Qt's bridge on, whether or not a screen reader asked.
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        environment.insert(QStringLiteral("QUORBEL_ASSETS_DIR"), QStringLiteral(QUORBEL_SOURCE_ASSETS));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        page_.setProcessEnvironment(environment);
        page_.setProgram(xvfb);
        page_.setArguments(QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1366x768x24"),
                                       QStringLiteral(QUORBEL_ACCESSIBILITY_PAGE),
                                       QStringLiteral("--e2e-accessibility-bridge")} +
                           arguments);
        page_.start();
        if (!page_.waitForStarted(30'000)) {
            ADD_FAILURE() << "xvfb-run did not start";
            return std::nullopt;
        }
        QByteArray ready;
        const QDeadlineTimer shown(120'000);
        while (!ready.contains("ready") && !shown.hasExpired() && page_.state() == QProcess::Running) {
            page_.waitForReadyRead(1'000);
            ready += page_.readAllStandardOutput();
        }
        if (!ready.contains("ready")) {
            ADD_FAILURE() << "the page program did not come up: "
                          << QString::fromUtf8(page_.readAllStandardError()).toStdString();
            return std::nullopt;
        }

        // The application registers with the registry; its window shows up a moment later.
        const AtspiClient client(a11y);
        const Node root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        std::optional<Described> app;
        // A bound against a hang only: on a busy machine the registry can take a minute to list it.
        const QDeadlineTimer registered(180'000);
        while (!registered.hasExpired()) {
            for (const Node& candidate : client.children(root)) {
                if (client.name(candidate) == QStringLiteral("quorbel-accessibility-page")) {
                    Described d = client.describe(candidate);
                    if (!d.children.empty() && !d.children.front().children.empty()) {
                        app = std::move(d);
                    }
                }
            }
            if (app) {
                break;
            }
            QThread::msleep(200);
        }
        if (!app) {
            ADD_FAILURE() << "the page program never appeared on the accessibility bus";
            return std::nullopt;
        }
        QDir().mkpath(QStringLiteral(QUORBEL_ACCESSIBILITY_OUT));
        QFile out(QStringLiteral(QUORBEL_ACCESSIBILITY_OUT "/") + treeFile);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(ready + dump(*app).toUtf8());
        }
        return app;
    }

    QProcess daemon_;
    QProcess page_;
};

// The first node below `node` (itself included) with `role` and `name`, null when none.
const Described* findNode(const Described& node, const QString& role, const QString& name) {
    const Described* found = nullptr;
    visit(node, [&](const Described& d) {
        if (!found && d.role == role && d.name == name) {
            found = &d;
        }
    });
    return found;
}

TEST_F(AtspiTreeTest, TheWindowAndTheSharedComponentsReadAsFrameContainerLabelsAndButtons) {
    QString skipped;
    const std::optional<Described> app = readPage({}, QStringLiteral("atspi-tree.txt"), skipped);
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << skipped.toStdString();
    }
    ASSERT_TRUE(app);
    const QString tree = dump(*app);
    SCOPED_TRACE(tree.toStdString());

    // The window is a frame named by its title, and fits the 1366 x 768 screen.
    ASSERT_EQ(app->children.size(), 1u);
    const Described& frame = app->children.front();
    EXPECT_EQ(frame.role, QStringLiteral("frame"));
    EXPECT_EQ(frame.name, QStringLiteral("Quorbel"));
    EXPECT_LE(frame.extents.width(), 1366);
    EXPECT_LE(frame.extents.height(), 768);
    EXPECT_GE(frame.extents.y(), 0);

    const auto find = [&](const QString& role, const QString& name) { return findNode(*app, role, name); };
    // The canvas fits the window (a screen keeps itself in view down to 700 high), so nothing
    // scrolls; the work surface is a named container.
    EXPECT_EQ(find(QStringLiteral("scroll bar"), QString()), nullptr);
    const Described* surface = find(QStringLiteral("panel"), QStringLiteral("Product work area"));
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->children.empty());
    // Texts are labels.
    for (const QString& text : {QStringLiteral("Choose the voice of your tutor"),
                                QStringLiteral("You can change it later in your profile."), QStringLiteral("Listen")}) {
        EXPECT_NE(find(QStringLiteral("label"), text), nullptr) << text.toStdString();
    }
    // Buttons: the enabled ones can take focus, the disabled one says neither enabled nor focusable.
    for (const QString& label : {QStringLiteral("Start talking"), QStringLiteral("English US"), QStringLiteral("Listen")}) {
        const Described* button = find(QStringLiteral("push button"), label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        EXPECT_TRUE(button->has(stateFocusable)) << label.toStdString();
        EXPECT_TRUE(button->has(stateEnabled)) << label.toStdString();
    }
    const Described* later = find(QStringLiteral("push button"), QStringLiteral("Later"));
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->has(stateFocusable));
    EXPECT_FALSE(later->has(stateEnabled));
    EXPECT_FALSE(later->has(stateSensitive));
    // No node is a nameless leaf filler: the shadow and focus layers and the parts of a label are
    // not nodes (the scroll bars of the window are the toolkit's own and are left aside).
    visit(*app, [&](const Described& d) {
        if (d.children.empty() && d.role == QStringLiteral("filler")) {
            EXPECT_FALSE(d.name.isEmpty()) << "a nameless filler at " << d.extents.x() << "," << d.extents.y() << " "
                                           << d.extents.width() << "x" << d.extents.height();
        }
    });
}

// The nodes the screens make, as Qt 6.4's bridge gives them. It passes no identifiers (no
// accessible id over AT-SPI), so each is found by its role and name: a grouping is a "panel", the
// history (a scroll area) a "filler".
TEST_F(AtspiTreeTest, TheScreensNodesReadByTheirRolesAndNames) {
    QString skipped;
    const std::optional<Described> app =
        readPage({QStringLiteral("--screens")}, QStringLiteral("atspi-screens-tree.txt"), skipped);
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << skipped.toStdString();
    }
    ASSERT_TRUE(app);
    const QString tree = dump(*app);
    SCOPED_TRACE(tree.toStdString());
    const QString panel = QStringLiteral("panel");
    const QString label = QStringLiteral("label");

    // The history is the focusable scroll area that holds the messages; no node is read by an id.
    const QString firstMessage = QStringLiteral("I went to the market yesterday.");
    const Described* history = nullptr;
    visit(*app, [&](const Described& d) {
        if (d.role == QStringLiteral("filler") && d.has(stateFocusable) && findNode(d, label, firstMessage)) {
            history = &d;
        }
    });
    ASSERT_NE(history, nullptr);
    EXPECT_NE(findNode(*history, label, QStringLiteral("Which vegetables did you buy?")), nullptr);
    for (const QString& id : {QStringLiteral("conversation-messages"), QStringLiteral("conversation-history-scrollbar")}) {
        visit(*app, [&](const Described& d) { EXPECT_NE(d.name, id) << d.role.toStdString(); });
    }

    // The status marker, the no-signal result and the profile-edit modal are groupings named by
    // their labels, their content nodes of their own.
    EXPECT_NE(findNode(*app, panel, QStringLiteral("Conversation audio ready")), nullptr);
    const Described* noSignal = findNode(*app, panel, QStringLiteral("No sound detected"));
    ASSERT_NE(noSignal, nullptr);
    EXPECT_NE(findNode(*noSignal, label, QStringLiteral("No sound detected")), nullptr);
    const Described* modal = findNode(*app, panel, QStringLiteral("Edit profile"));
    ASSERT_NE(modal, nullptr);
    EXPECT_NE(findNode(*modal, QStringLiteral("push button"), QStringLiteral("Stop recording")), nullptr);

    // While recording, the hint is one label read with the stop sign in place of the key, shown.
    const Described* hint = findNode(*modal, label, QStringLiteral("Speak now - press ■ when you're done."));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->extents.isEmpty());

    // The application-ready container has no label: it is the nameless grouping that holds the
    // work area and every screen in it.
    const Described* ready = nullptr;
    visit(*app, [&](const Described& d) {
        if (!ready && d.role == panel && d.name.isEmpty() && findNode(d, panel, QStringLiteral("Product work area"))) {
            ready = &d;
        }
    });
    ASSERT_NE(ready, nullptr);
    EXPECT_NE(findNode(*ready, panel, QStringLiteral("Edit profile")), nullptr);
}

}  // namespace
