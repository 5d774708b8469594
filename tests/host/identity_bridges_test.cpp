/*
 * Checks how the device identifier and the app version reach the App over method channels. The
 * identifier starts as a machine id read from the first usable file, is joined to a salt and
 * hashed, and is answered by the bridge; the version is put together from two entries of an
 * information map. Bad or missing input becomes a PlatformException with a fixed code and message,
 * while an unknown method name becomes a MissingPluginException. The tests register a bridge on
 * the fixture's registry first and then call it through a MethodChannel on that registry.
 */
#include "host/bridges/app_version_bridge.h"
#include "host/bridges/device_identifier_bridge.h"
#include "host/platform/linux_machine_id_source.h"
#include "tests/host/doubles/fake_machine_id_source.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "product/assets/build_info.h"
#include "tests/support/async_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

// Shared by both bridge suites below; gtest builds a new fixture for each test, so a handler
// registered in one test is not there in the next.
class IdentityBridgeFixture : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;

    // Settling rethrows the future's error, which is caught and returned by value. A future that
    // completes normally is a failure of its own: the runtime_error ends the test rather than
    // letting it go on without an error to inspect.
    PlatformException errorOf(const Future<ChannelValue>& future) {
        try {
            settle(scheduler, future);
        } catch (const PlatformException& error) {
            return error;
        }
        throw std::runtime_error("expected a PlatformException");
    }
};

using DeviceIdentifierBridgeTest = IdentityBridgeFixture;
using AppVersionBridgeTest = IdentityBridgeFixture;

TEST_F(DeviceIdentifierBridgeTest, HashesSaltColonAndMachineIdExactlyAsRead) {
    EXPECT_EQ(DeviceIdentifierBridge::salt.size(), 26);
    // Reference digests computed independently (SHA-256 of "<salt>:<id>").
    EXPECT_EQ(DeviceIdentifierBridge::hash(QStringLiteral("0123456789abcdef0123456789abcdef"), DeviceIdentifierBridge::salt),
              QStringLiteral("66f8a4b2bd03642068ab000274cea420af8584d5515556187dbfc9075765b53d"));
    // The dashes and the letter case go into the hash as they are, as the next digest shows for
    // the same id in capitals.
    EXPECT_EQ(DeviceIdentifierBridge::hash(QStringLiteral("4c4c4544-0042-3510-8051-b4c04f4d4e31"),
                                           DeviceIdentifierBridge::salt),
              QStringLiteral("af3b64a5bf24e31c4bf8eefc76a3dd4e9f0df54c24bd14dcb92cb577065b7e04"));
    // One character in another case is another machine.
    EXPECT_EQ(DeviceIdentifierBridge::hash(QStringLiteral("4C4C4544-0042-3510-8051-B4C04F4D4E31"),
                                           DeviceIdentifierBridge::salt),
              QStringLiteral("c46a6f5b624850ace4b227bc1991b4ffdb208f04e8c516c193e12b164d98dce9"));
}

TEST_F(DeviceIdentifierBridgeTest, AnswersTheSameIdentifierOnEveryCallWithoutCaching) {
    auto machineIds = std::make_shared<FakeMachineIdSource>(QStringLiteral("0123456789abcdef0123456789abcdef"));
    DeviceIdentifierBridge::registerOn(registry, machineIds);
    MethodChannel channel(QStringLiteral("quorbel/device_identifier"), registry);
    const auto first = settle(scheduler, channel.invokeMethod(QStringLiteral("deviceIdentifierHash"), "ignored"));
    const auto second = settle(scheduler, channel.invokeMethod(QStringLiteral("deviceIdentifierHash")));
    EXPECT_EQ(first, ChannelValue("66f8a4b2bd03642068ab000274cea420af8584d5515556187dbfc9075765b53d"));
    EXPECT_EQ(first, second);
    // Two calls, two reads: the bridge asks the source each time, so the changes of the machine id
    // below take effect at the next call.
    EXPECT_EQ(machineIds->readCount(), 2);

    machineIds->setMachineId(std::nullopt);
    auto missing = errorOf(channel.invokeMethod(QStringLiteral("deviceIdentifierHash")));
    EXPECT_EQ(missing.code(), QStringLiteral("device_identifier_unavailable"));
    EXPECT_EQ(missing.message(), QStringLiteral("Nie udało się odczytać identyfikatora urządzenia."));
    EXPECT_TRUE(missing.details().isNull());
    // An id that is present but empty is refused like an absent one; otherwise the digest of the
    // salt and colon alone would be answered.
    machineIds->setMachineId(QString());
    EXPECT_EQ(errorOf(channel.invokeMethod(QStringLiteral("deviceIdentifierHash"))).code(),
              QStringLiteral("device_identifier_unavailable"));

    EXPECT_THROW(settle(scheduler, channel.invokeMethod(QStringLiteral("DeviceIdentifierHash"))), MissingPluginException);
}

TEST(LinuxMachineIdSourceTest, ReadsTheFirstFileThatHoldsAnId) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The file is closed when the lambda returns, so the content is on disk before a source reads
    // it.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(directory.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QString primary = write(QStringLiteral("machine-id"), "0123456789ABCDEF0123456789abcdef\n");
    const QString fallback = write(QStringLiteral("dbus-machine-id"), "fedcba9876543210fedcba9876543210\n");
    const QString empty = write(QStringLiteral("empty"), "");
    // Only the first line counts: it is empty here, so the file is passed over although its second
    // line has text.
    const QString blankLine = write(QStringLiteral("blank-line"), "\nsecond line\n");
    const QString uninitialized = write(QStringLiteral("uninitialized"), "uninitialized\n");
    // The line end is cut off when there is one, and nothing else: the blanks at both ends stay
    // part of the id.
    const QString noNewline = write(QStringLiteral("no-newline"), " spaced id ");
    const QString missing = directory.filePath(QStringLiteral("missing"));

    struct Case {
        const char* name;
        QStringList paths;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"first file, case kept", {primary, fallback}, QStringLiteral("0123456789ABCDEF0123456789abcdef")},
        {"missing first file", {missing, fallback}, QStringLiteral("fedcba9876543210fedcba9876543210")},
        {"empty first file", {empty, fallback}, QStringLiteral("fedcba9876543210fedcba9876543210")},
        {"empty first line", {blankLine, fallback}, QStringLiteral("fedcba9876543210fedcba9876543210")},
        {"not yet committed", {uninitialized, fallback}, QStringLiteral("fedcba9876543210fedcba9876543210")},
        {"nothing trimmed", {noNewline}, QStringLiteral(" spaced id ")},
        {"none anywhere", {missing, empty, uninitialized}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        LinuxMachineIdSource source(entry.paths);
        EXPECT_EQ(source.readMachineId(), entry.id);
    }
    // Just the default paths are compared. Reading them would tie the result to the machine that
    // runs the test.
    EXPECT_EQ(LinuxMachineIdSource().paths(),
              (QStringList{"/etc/machine-id", "/var/lib/dbus/machine-id"}));
}

TEST_F(AppVersionBridgeTest, VersionTable) {
    const QString shortKey = AppVersionBridge::shortVersionKey;
    const QString buildKey = AppVersionBridge::buildNumberKey;
    struct Case {
        const char* name;
        std::optional<QVariantMap> information;
        std::optional<QString> version;
    };
    // Both entries must be non-empty strings. The number 37 is refused where the string "37" gives
    // 1.4.2+37, and accepted text is joined with a plus sign without trimming or checking.
    const Case cases[] = {
        {"both", QVariantMap{{shortKey, "1.4.2"}, {buildKey, "37"}}, QStringLiteral("1.4.2+37")},
        {"nothing trimmed", QVariantMap{{shortKey, " 1.4.2"}, {buildKey, "37 "}}, QStringLiteral(" 1.4.2+37 ")},
        {"unchecked characters", QVariantMap{{shortKey, "1.4 beta"}, {buildKey, "ä"}}, QStringLiteral("1.4 beta+ä")},
        {"no information list", std::nullopt, std::nullopt},
        {"build missing", QVariantMap{{shortKey, "1.4.2"}}, std::nullopt},
        {"build empty", QVariantMap{{shortKey, "1.4.2"}, {buildKey, ""}}, std::nullopt},
        {"build a number", QVariantMap{{shortKey, "1.4.2"}, {buildKey, 37}}, std::nullopt},
        {"short version missing", QVariantMap{{buildKey, "37"}}, std::nullopt},
        {"short version empty", QVariantMap{{shortKey, ""}, {buildKey, "37"}}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(AppVersionBridge::version(entry.information), entry.version);
    }
}

TEST_F(AppVersionBridgeTest, AnswersTheBuildsVersionOrTheError) {
    AppVersionBridge::registerOn(registry, AppVersionBridge::buildInformation());
    MethodChannel channel(QStringLiteral("quorbel/app_version"), registry);
    const auto answer = settle(scheduler, channel.invokeMethod(QStringLiteral("appVersion")));
    // The build number is taken from the same map the bridge was given, so the expectation holds
    // for whatever number this build carries.
    const QString build = AppVersionBridge::buildInformation().value(AppVersionBridge::buildNumberKey).toString();
    EXPECT_EQ(answer.asString(), BuildInfo::version() + QLatin1Char('+') + build);
    // The App side accepts it.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._+-]{1,32}")))
                    .match(answer.asString())
                    .hasMatch());
    EXPECT_THROW(settle(scheduler, channel.invokeMethod(QStringLiteral("version"))), MissingPluginException);

    // Registering again replaces the handler behind the channel already open. This map has no
    // build number, so the same call that was answered above now fails.
    AppVersionBridge::registerOn(registry, QVariantMap{{AppVersionBridge::shortVersionKey, "1.0.0"}});
    const auto error = errorOf(channel.invokeMethod(QStringLiteral("appVersion")));
    EXPECT_EQ(error.code(), QStringLiteral("app_version_unavailable"));
    EXPECT_EQ(error.message(), QStringLiteral("Nie udało się odczytać wersji aplikacji."));
    EXPECT_TRUE(error.details().isNull());
}

}  // namespace
}  // namespace quorbel
