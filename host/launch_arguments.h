#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorbel {

// The host's reader of its launch arguments. It always looks at the whole process argument list,
// the program path included, and consumes nothing: every component asks for what it needs.
// A "prefix" argument ("--persistent-data-mode=") is recognised by its beginning and its value is
// the rest of the argument, possibly empty; a "flag" ("--e2e-accessibility-bridge") only as an
// exact, whole argument.
class LaunchArguments {
public:
    explicit LaunchArguments(QStringList arguments);

    // Keeps the process's arguments as they were given, before the Qt application object removes
    // the options it handles. Call at the top of main().
    static void captureProcessArguments(int argc, const char* const* argv);
    // The captured process arguments (the Qt application's arguments when none were captured).
    static LaunchArguments process();

    const QStringList& arguments() const { return arguments_; }

    // The rest of every argument that begins with `prefix`, in argument order.
    QStringList prefixValues(const QString& prefix) const;
    // The rest of the first argument that begins with `prefix`.
    std::optional<QString> firstPrefixValue(const QString& prefix) const;
    // True when one argument is exactly `flag`.
    bool hasFlag(const QString& flag) const;

    // --persistent-data-mode=<mode>: the value unchanged (an empty one included), "default" without
    // the argument. Given twice or more (also with equal values), `repeated` is set; the diagnostics
    // channel then answers the error persistentDataModeRepeatedCode / ...Message.
    struct PersistentDataMode {
        QString value;
        bool repeated = false;
    };
    PersistentDataMode persistentDataMode() const;

    // --e2e-accessibility-bridge (flag).
    bool e2eAccessibilityBridge() const;

    // --capture-current-control=<directory>: the first such argument counts; an empty rest is kept.
    std::optional<QString> captureCurrentControlDirectory() const;

    // --e2e-setup-boundary=<profile> and --e2e-stt-gate=<path>: every value, in order. Two or more
    // of either mean normal mode; the boundary decides whether the first profile is a known one.
    struct ControlledSetup {
        QStringList profiles;
        QStringList gatePaths;
        bool isRepeated() const { return profiles.size() > 1 || gatePaths.size() > 1; }
    };
    ControlledSetup controlledSetup() const;

    // --presentation=background (flag).
    bool backgroundPresentation() const;

    // --catalog-diagnostic-receipt-id=<id>: the first such argument only; kept when it is not empty
    // and every character is a letter, mark or digit of any script, or "-".
    std::optional<QString> catalogDiagnosticReceiptId() const;

    static const QString persistentDataModePrefix;
    static const QString e2eAccessibilityBridgeFlag;
    static const QString captureCurrentControlPrefix;
    static const QString e2eSetupBoundaryPrefix;
    static const QString e2eSttGatePrefix;
    static const QString backgroundPresentationFlag;
    static const QString catalogDiagnosticReceiptIdPrefix;

    static const QString persistentDataModeRepeatedCode;
    static const QString persistentDataModeRepeatedMessage;

private:
    QStringList arguments_;
};

}  // namespace quorbel
