/*
 * Checks how options are read from the program's argument list. A LaunchArguments holds the whole
 * list, program path included, and its readers search it without removing anything, so one read
 * does not change the next. The readers differ in how they treat repeats: some take the first
 * match, others report the repetition, and flags simply stay set. Tests build their own list,
 * except the last one, which also replaces the list captured for the process and puts it back.
 */
#include "host/launch_arguments.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QScopeGuard>

#include <vector>

namespace quorbel {
namespace {

LaunchArguments withArguments(QStringList rest) {
    // The program path takes the first place as it does in a real argument list, so the tables
    // below name just the options.
    rest.prepend(QStringLiteral("/opt/quorbel/bin/quorbel"));
    return LaunchArguments(rest);
}

// Captures `arguments` as the process's.
void captureArguments(const QStringList& arguments) {
    // The pointers in argv point into these byte arrays, so the list is filled completely before
    // the first pointer is taken and lives until the capture returns.
    QByteArrayList bytes;
    for (const QString& argument : arguments) {
        bytes.append(argument.toLocal8Bit());
    }
    std::vector<const char*> argv;
    for (const QByteArray& argument : bytes) {
        argv.push_back(argument.constData());
    }
    LaunchArguments::captureProcessArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(LaunchArgumentsTest, PersistentDataModeTable) {
    struct Case {
        const char* name;
        QStringList arguments;
        QString value;
        // The value is empty when the option was repeated, even with equal values, so a caller has
        // to look at this before it takes an empty value for the one given.
        bool repeated;
    };
    // Without the option the value is "default"; with it, the text after the equals sign is taken
    // as it is, so " Clean" keeps its blank and its capital.
    const Case cases[] = {
        {"absent", {}, "default", false},
        {"given", {"--persistent-data-mode=personal"}, "personal", false},
        {"empty value", {"--persistent-data-mode="}, "", false},
        {"kept unchanged", {"--persistent-data-mode= Clean"}, " Clean", false},
        {"twice, equal", {"--persistent-data-mode=clean", "--persistent-data-mode=clean"}, "", true},
        {"twice, among others", {"--persistent-data-mode=a", "-x", "--persistent-data-mode="}, "", true},
        {"prefix without the equals sign", {"--persistent-data-mode"}, "default", false},
        {"prefix must begin the argument", {"x--persistent-data-mode=clean"}, "default", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto mode = withArguments(entry.arguments).persistentDataMode();
        EXPECT_EQ(mode.value, entry.value);
        EXPECT_EQ(mode.repeated, entry.repeated);
    }
    EXPECT_EQ(LaunchArguments::persistentDataModeRepeatedCode, QStringLiteral("persistent-data-mode"));
    EXPECT_EQ(LaunchArguments::persistentDataModeRepeatedMessage,
              QStringLiteral("persistent data mode was specified more than once"));
}

TEST(LaunchArgumentsTest, FlagsMatchOnlyWholeArguments) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool accessibility;
        bool background;
    };
    // A flag is a whole argument compared letter for letter: an added "=true" or a trailing "2"
    // leaves it unset, and giving it twice is the same as once.
    const Case cases[] = {
        {"absent", {}, false, false},
        {"both", {"--presentation=background", "--e2e-accessibility-bridge"}, true, true},
        {"repeated", {"--e2e-accessibility-bridge", "--e2e-accessibility-bridge"}, true, false},
        {"with a value", {"--e2e-accessibility-bridge=true", "--presentation=background2"}, false, false},
        {"other presentation", {"--presentation=foreground"}, false, false},
        {"case counts", {"--E2E-accessibility-bridge"}, false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto arguments = withArguments(entry.arguments);
        EXPECT_EQ(arguments.e2eAccessibilityBridge(), entry.accessibility);
        EXPECT_EQ(arguments.backgroundPresentation(), entry.background);
    }
}

TEST(LaunchArgumentsTest, CaptureControlTakesTheFirstArgument) {
    EXPECT_EQ(withArguments({}).captureCurrentControlDirectory(), std::nullopt);
    EXPECT_EQ(withArguments({"--capture-current-control=/tmp/a", "--capture-current-control=/tmp/b"})
                  .captureCurrentControlDirectory(),
              std::optional<QString>(QStringLiteral("/tmp/a")));
    // An option given without a value is still the first match: the answer holds an empty string
    // instead of nullopt, and /tmp/b is not looked at.
    EXPECT_EQ(withArguments({"--capture-current-control=", "--capture-current-control=/tmp/b"})
                  .captureCurrentControlDirectory(),
              std::optional<QString>(QString()));
}

TEST(LaunchArgumentsTest, ControlledSetupCollectsEveryValue) {
    const auto none = withArguments({}).controlledSetup();
    EXPECT_TRUE(none.profiles.isEmpty());
    EXPECT_FALSE(none.isRepeated());

    const auto single =
        withArguments({"--e2e-setup-boundary=speech-empty", "--e2e-stt-gate=/tmp/gate"}).controlledSetup();
    EXPECT_EQ(single.profiles, QStringList{"speech-empty"});
    EXPECT_EQ(single.gatePaths, QStringList{"/tmp/gate"});
    EXPECT_FALSE(single.isRepeated());

    // Two equal gate paths still count as a repetition: what matters is how often an option is
    // given, not whether the values differ.
    const auto twoGates = withArguments({"--e2e-setup-boundary=speech-empty", "--e2e-stt-gate=/a", "--e2e-stt-gate=/a"})
                              .controlledSetup();
    EXPECT_TRUE(twoGates.isRepeated());
    const auto twoProfiles =
        withArguments({"--e2e-setup-boundary=a", "--e2e-setup-boundary=b"}).controlledSetup();
    EXPECT_EQ(twoProfiles.profiles, (QStringList{"a", "b"}));
    EXPECT_TRUE(twoProfiles.isRepeated());
}

TEST(LaunchArgumentsTest, CatalogReceiptIdTable) {
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<QString> id;
    };
    // The id may hold Unicode letters, marks and digits as well as dashes: one id below has a
    // combining acute accent and two Arabic-Indic digits. A first value with a slash, an
    // underscore or a blank gives no id, even when a good one follows.
    const Case cases[] = {
        {"absent", {}, std::nullopt},
        {"letters, digits and dashes", {"--catalog-diagnostic-receipt-id=run-42-B"}, QStringLiteral("run-42-B")},
        {"other scripts and marks", {QStringLiteral("--catalog-diagnostic-receipt-id=za\u0301\u0142\u00f3g-\u0661\u0662")},
         QStringLiteral("za\u0301\u0142\u00f3g-\u0661\u0662")},
        {"empty", {"--catalog-diagnostic-receipt-id="}, std::nullopt},
        {"path separator", {"--catalog-diagnostic-receipt-id=../x"}, std::nullopt},
        {"underscore", {"--catalog-diagnostic-receipt-id=a_b"}, std::nullopt},
        {"blank", {"--catalog-diagnostic-receipt-id=a b"}, std::nullopt},
        {"only the first counts", {"--catalog-diagnostic-receipt-id=bad/id", "--catalog-diagnostic-receipt-id=good"},
         std::nullopt},
        {"first good, second ignored", {"--catalog-diagnostic-receipt-id=good", "--catalog-diagnostic-receipt-id=x/"},
         QStringLiteral("good")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(withArguments(entry.arguments).catalogDiagnosticReceiptId(), entry.id);
    }
}

TEST(LaunchArgumentsTest, ReadsTheWholeListAndConsumesNothing) {
    // The program path is part of the list, and every reader sees every argument.
    const LaunchArguments arguments(QStringList{"--persistent-data-mode=from-program-path", "-platform", "offscreen",
                                                "--persistent-data-mode=second"});
    // The first element is searched like the others, so the option in the program path's place and
    // the later one count as two. Reading it a second time gives the same result.
    EXPECT_TRUE(arguments.persistentDataMode().repeated);
    EXPECT_TRUE(arguments.persistentDataMode().repeated);
    EXPECT_EQ(arguments.prefixValues(QStringLiteral("--persistent-data-mode=")),
              (QStringList{"from-program-path", "second"}));
    EXPECT_EQ(arguments.arguments().size(), 4);

    // The capture is the process's: the cases after this one read the arguments it was started with.
    const auto restore = qScopeGuard([started = LaunchArguments::process().arguments()] { captureArguments(started); });
    // -platform and its value are Qt's own options, which QGuiApplication takes out of argv; the
    // captured list must still hold them.
    const char* argv[] = {"quorbel", "--persistent-data-mode=personal", "-platform", "offscreen"};
    LaunchArguments::captureProcessArguments(4, argv);
    EXPECT_EQ(LaunchArguments::process().arguments(),
              (QStringList{"quorbel", "--persistent-data-mode=personal", "-platform", "offscreen"}));
    EXPECT_EQ(LaunchArguments::process().persistentDataMode().value, QStringLiteral("personal"));
}

}  // namespace
}  // namespace quorbel
