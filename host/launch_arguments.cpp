/*
 * Answers questions about the launch options by searching a stored argument list afresh on each
 * call. The raw arguments are captured once into process-wide storage, and process() copies them
 * into an instance. Typed queries then go through two kinds of match, prefix or whole argument,
 * and differ in how they treat repeated, empty or malformed values.
 */
#include "host/launch_arguments.h"

#include <QChar>
#include <QCoreApplication>

namespace quorbel {

// Each prefix includes its closing "=", so a longer option name that merely starts the same way
// does not match.
const QString LaunchArguments::persistentDataModePrefix = QStringLiteral("--persistent-data-mode=");
const QString LaunchArguments::e2eAccessibilityBridgeFlag = QStringLiteral("--e2e-accessibility-bridge");
const QString LaunchArguments::captureCurrentControlPrefix = QStringLiteral("--capture-current-control=");
const QString LaunchArguments::e2eSetupBoundaryPrefix = QStringLiteral("--e2e-setup-boundary=");
const QString LaunchArguments::e2eSttGatePrefix = QStringLiteral("--e2e-stt-gate=");
const QString LaunchArguments::backgroundPresentationFlag = QStringLiteral("--presentation=background");
const QString LaunchArguments::catalogDiagnosticReceiptIdPrefix = QStringLiteral("--catalog-diagnostic-receipt-id=");

const QString LaunchArguments::persistentDataModeRepeatedCode = QStringLiteral("persistent-data-mode");
const QString LaunchArguments::persistentDataModeRepeatedMessage =
    QStringLiteral("persistent data mode was specified more than once");

namespace {

// A function-local static is built on first use, so capturing does not depend on the
// initialisation order of other globals.
std::optional<QStringList>& capturedArguments() {
    static std::optional<QStringList> arguments;
    return arguments;
}

bool isReceiptIdCharacter(char32_t codePoint) {
    if (codePoint == U'-') {
        return true;
    }
    // Categories cover every script, while spaces and punctuation other than "-" fall to default:
    // "run-7" passes, "run_7" does not.
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

}  // namespace

LaunchArguments::LaunchArguments(QStringList arguments) : arguments_(std::move(arguments)) {}

void LaunchArguments::captureProcessArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    capturedArguments() = std::move(arguments);
}

LaunchArguments LaunchArguments::process() {
    // The optional is tested, not the list, so a captured empty list still counts and does not
    // reach the Qt fallback.
    if (const auto& captured = capturedArguments()) {
        return LaunchArguments(*captured);
    }
    return LaunchArguments(QCoreApplication::arguments());
}

QStringList LaunchArguments::prefixValues(const QString& prefix) const {
    QStringList values;
    for (const auto& argument : arguments_) {
        if (argument.startsWith(prefix)) {
            // For "--e2e-stt-gate=/tmp/a" the prefix is 15 characters long, leaving "/tmp/a"; a
            // bare prefix yields an empty string, which is still recorded.
            values.append(argument.mid(prefix.size()));
        }
    }
    return values;
}

std::optional<QString> LaunchArguments::firstPrefixValue(const QString& prefix) const {
    for (const auto& argument : arguments_) {
        if (argument.startsWith(prefix)) {
            return argument.mid(prefix.size());
        }
    }
    // Absence is nullopt, which callers can tell apart from an argument given with an empty value.
    return std::nullopt;
}

bool LaunchArguments::hasFlag(const QString& flag) const {
    return arguments_.contains(flag);
}

LaunchArguments::PersistentDataMode LaunchArguments::persistentDataMode() const {
    const QStringList values = prefixValues(persistentDataModePrefix);
    if (values.isEmpty()) {
        return {QStringLiteral("default"), false};
    }
    if (values.size() > 1) {
        // The value stays empty here, so check `repeated` before using it.
        return {QString(), true};
    }
    return {values.front(), false};
}

bool LaunchArguments::e2eAccessibilityBridge() const {
    return hasFlag(e2eAccessibilityBridgeFlag);
}

std::optional<QString> LaunchArguments::captureCurrentControlDirectory() const {
    return firstPrefixValue(captureCurrentControlPrefix);
}

LaunchArguments::ControlledSetup LaunchArguments::controlledSetup() const {
    return {prefixValues(e2eSetupBoundaryPrefix), prefixValues(e2eSttGatePrefix)};
}

bool LaunchArguments::backgroundPresentation() const {
    return hasFlag(backgroundPresentationFlag);
}

std::optional<QString> LaunchArguments::catalogDiagnosticReceiptId() const {
    const auto id = firstPrefixValue(catalogDiagnosticReceiptIdPrefix);
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    // Going by code points keeps a letter outside the basic plane whole; its separate surrogate
    // halves would be rejected. One bad character discards the whole id, and no later argument is
    // tried.
    for (const char32_t codePoint : id->toUcs4()) {
        if (!isReceiptIdCharacter(codePoint)) {
            return std::nullopt;
        }
    }
    return id;
}

}  // namespace quorbel
