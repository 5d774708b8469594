/*
 * Turns textual recognition error codes into classified failures and works out how long a stop may
 * take. fromNativeCode() strips a known prefix and lets kindOf() decide by domain and number;
 * speechRecognitionNotSetUp() runs the same classification and keeps only configuration failures.
 * The time bounds are plain arithmetic on the limits, with finalizationFor() adding the retry
 * allowance to the fixed finalization time-out.
 */
#include "product/services/speech_input/speech_recognition_failure.h"

#include "product/models/external_capability_failure.h"

#include <QStringList>

#include <cmath>

namespace quorbel {

namespace {

const QString timeoutPrefix = QStringLiteral("speech_recognition_timeout.");
const QString nativePrefix = QStringLiteral("speech_native_error.");

// A number has a meaning only within its domain: 201 is a configuration failure under
// kLSRErrorDomain but unknown under kAFAssistantErrorDomain. A new code therefore has to be added
// under the right domain.
SpeechRecognitionFailureKind kindOf(const QString& domain, std::int64_t code) {
    using Kind = SpeechRecognitionFailureKind;
    if (domain == QLatin1String("kLSRErrorDomain") && (code == 102 || code == 201)) {
        return Kind::configuration;
    }
    if (domain == QLatin1String("kAFAssistantErrorDomain")) {
        switch (code) {
        case 1110:
            return Kind::noSpeech;
        case 1100:
            return Kind::conflict;
        case 203:
        case 1101:
        case 1107:
            return Kind::transient;
        default:
            return Kind::unknown;
        }
    }
    if (domain == QLatin1String("quorbelRetry") && code == 1) {
        return Kind::transient;
    }
    return Kind::unknown;
}

}  // namespace

std::optional<SpeechRecognitionFailure> speechRecognitionNotSetUp(const std::exception_ptr& error,
                                                                  const QString& stage) {
    // Rethrowing a null exception_ptr is undefined behaviour, so the case without an error has to
    // leave here.
    if (!error) {
        return std::nullopt;
    }
    try {
        // The type behind an exception_ptr shows only when it is rethrown, so the catch clauses do
        // the sorting. A capability failure of another kind and every foreign exception end at the
        // same empty result below.
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& capability) {
        SpeechRecognitionFailure classified = SpeechRecognitionFailure::fromNativeCode(capability.code(), stage);
        if (classified.kind == SpeechRecognitionFailureKind::configuration) {
            return classified;
        }
    } catch (...) {
    }
    return std::nullopt;
}

QString speechModelInstallCommand(std::int64_t configurationCode) {
    return configurationCode == 201 ? QStringLiteral("sudo apt install pocketsphinx-en-us")
                                    : QStringLiteral("sudo apt install --reinstall pocketsphinx-en-us");
}

QString speechRecognitionFailureKindName(SpeechRecognitionFailureKind kind) {
    switch (kind) {
    case SpeechRecognitionFailureKind::configuration:
        return QStringLiteral("configuration");
    case SpeechRecognitionFailureKind::conflict:
        return QStringLiteral("conflict");
    case SpeechRecognitionFailureKind::noSpeech:
        return QStringLiteral("noSpeech");
    case SpeechRecognitionFailureKind::transient:
        return QStringLiteral("transient");
    // Leaves the switch for the shared return, which also serves a value outside the enumeration.
    // With no default label, compilers can warn when a new kind is not handled here.
    case SpeechRecognitionFailureKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

SpeechRecognitionFailure SpeechRecognitionFailure::fromNativeCode(const QString& code, const QString& stage) {
    SpeechRecognitionFailure failure;
    failure.stage = stage;
    if (code.startsWith(timeoutPrefix)) {
        failure.domain = QStringLiteral("speech_recognition_timeout");
        failure.kind = SpeechRecognitionFailureKind::transient;
        // "speech_recognition_timeout.tts_handoff" gives the reason "tts_handoff"; the numeric
        // code stays 0.
        failure.reason = code.mid(timeoutPrefix.size());
        return failure;
    }
    if (!code.startsWith(nativePrefix)) {
        return failure;
    }
    // split() returns at least one piece, so first() is valid even when nothing follows the
    // prefix. "speech_native_error.kLSRErrorDomain.201" gives two pieces and ends as
    // configuration; a domain with a dot in it gives three, so only its first part is kept and the
    // code stays 0.
    const QStringList pieces = code.mid(nativePrefix.size()).split(QLatin1Char('.'));
    failure.domain = pieces.first();
    if (pieces.size() == 2) {
        bool valid = false;
        const qlonglong number = pieces[1].toLongLong(&valid);
        // Text that is not a number becomes 0, which kindOf() matches in no domain, so the failure
        // ends as unknown.
        failure.code = valid ? number : 0;
    }
    failure.kind = kindOf(failure.domain, failure.code);
    if (failure.domain == QLatin1String("quorbelRetry") && failure.code == 1) {
        failure.reason = QStringLiteral("retry_attempt_ceiling");
    }
    return failure;
}

std::chrono::microseconds SpeechRecognitionRetryAllowance::forRecording(std::chrono::microseconds recording) const {
    // Rounded up, so that a fraction of a microsecond never makes the attempt shorter than the
    // scaled recording.
    const auto scaled = static_cast<std::int64_t>(std::ceil(static_cast<double>(recording.count()) * recordingFactor));
    const std::chrono::microseconds attempt =
        scaled <= minimumAttemptDuration.count() ? minimumAttemptDuration : std::chrono::microseconds(scaled);
    // The delay counts once for each attempt: a 10 s recording gives (10 + 2) x 3 = 36 s, and a 1
    // s recording, raised to the 3 s minimum, gives (3 + 2) x 3 = 15 s.
    return (attempt + attemptDelay) * attempts;
}

std::chrono::microseconds SpeechRecognitionLimits::finalizationFor(std::chrono::microseconds recording) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(finalizationTimeout) +
           retryAllowance.forRecording(recording);
}

const SpeechRecognitionLimits& SpeechRecognitionLimits::standard() {
    // Built once on the first call and kept until the program ends, so the returned reference can
    // be held and used as a default argument.
    static const SpeechRecognitionLimits limits;
    return limits;
}

}  // namespace quorbel
