// The program's window as a Linux screen reader reads it: the page program runs under Xvfb in its
// accessibility mode (--e2e-accessibility-bridge, which keeps Qt's bridge on), on a session bus of
// the test's own (the accessibility bus comes up through it); this test is the AT-SPI client and
// walks the application's tree over D-Bus. The tree is also written to
// <build>/accessibility/atspi-tree.txt.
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

    QProcess daemon_;
    QProcess page_;
};

TEST_F(AtspiTreeTest, TheWindowAndTheSharedComponentsReadAsFrameContainerLabelsAndButtons) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): no display for the program's window";
    }
    if (!QFileInfo::exists(launcherPath)) {
        GTEST_SKIP() << "the accessibility bus launcher " << launcherPath.toStdString()
                     << " is missing (Debian package at-spi2-core)";
    }
    QString why;
    const std::optional<QString> address = startSessionBus(why);
    if (!address) {
        GTEST_SKIP() << "no session bus: " << why.toStdString();
    }
    QDBusConnection session = QDBusConnection::connectToBus(*address, QStringLiteral("quorbel-test-session"));
    if (!session.isConnected()) {
        GTEST_SKIP() << "the session bus at " << address->toStdString()
                     << " does not answer: " << session.lastError().message().toStdString();
    }
    const QDBusMessage busAddress = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 30'000);
    if (busAddress.type() != QDBusMessage::ReplyMessage || busAddress.arguments().isEmpty() ||
        busAddress.arguments().at(0).toString().isEmpty()) {
        GTEST_SKIP() << "the accessibility bus did not start: " << busAddress.errorMessage().toStdString();
    }
    QDBusConnection a11y =
        QDBusConnection::connectToBus(busAddress.arguments().at(0).toString(), QStringLiteral("quorbel-test-a11y"));
    ASSERT_TRUE(a11y.isConnected()) << a11y.lastError().message().toStdString();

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
    page_.setArguments({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1366x768x24"),
                        QStringLiteral(QUORBEL_ACCESSIBILITY_PAGE), QStringLiteral("--e2e-accessibility-bridge")});
    page_.start();
    ASSERT_TRUE(page_.waitForStarted(30'000));
    QByteArray ready;
    const QDeadlineTimer shown(120'000);
    while (!ready.contains("ready") && !shown.hasExpired() && page_.state() == QProcess::Running) {
        page_.waitForReadyRead(1'000);
        ready += page_.readAllStandardOutput();
    }
    ASSERT_TRUE(ready.contains("ready")) << "the page program did not come up: "
                                         << QString::fromUtf8(page_.readAllStandardError()).toStdString();

    // The application registers with the registry; its window shows up a moment later.
    const AtspiClient client(a11y);
    const Node root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    std::optional<Described> app;
    const QDeadlineTimer registered(60'000);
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
    ASSERT_TRUE(app) << "the page program never appeared on the accessibility bus";
    const QString tree = dump(*app);
    QDir().mkpath(QStringLiteral(QUORBEL_ACCESSIBILITY_OUT));
    QFile out(QStringLiteral(QUORBEL_ACCESSIBILITY_OUT "/atspi-tree.txt"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.write(ready + tree.toUtf8());
    }
    SCOPED_TRACE(tree.toStdString());

    // The window is a frame named by its title, and fits the 1366 x 768 screen.
    ASSERT_EQ(app->children.size(), 1u);
    const Described& frame = app->children.front();
    EXPECT_EQ(frame.role, QStringLiteral("frame"));
    EXPECT_EQ(frame.name, QStringLiteral("Quorbel"));
    EXPECT_LE(frame.extents.width(), 1366);
    EXPECT_LE(frame.extents.height(), 768);
    EXPECT_GE(frame.extents.y(), 0);

    const auto find = [&](const QString& role, const QString& name) -> const Described* {
        const Described* found = nullptr;
        visit(*app, [&](const Described& d) {
            if (!found && d.role == role && d.name == name) {
                found = &d;
            }
        });
        return found;
    };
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

}  // namespace
