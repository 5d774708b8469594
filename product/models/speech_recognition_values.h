#pragma once

#include "product/models/external_capability_failure.h"
#include "product/models/microphone_reading.h"

#include <QString>

#include <chrono>
#include <vector>

namespace quorbel {

// One failed attempt of the host's recognizer that was followed by another: the host's attempt
// number and the native code of its failure ("speech_native_error.<domain>.<number>").
struct SpeechRecognitionAttemptRecord {
    int attempt = 0;
    QString code;

    bool operator==(const SpeechRecognitionAttemptRecord&) const = default;
};

// A live view of a running recognition: the transcript so far (trimmed), the time since the
// native start and the input level.
struct SpeechRecognitionSnapshot {
    QString transcript;
    std::chrono::milliseconds elapsed{0};
    MicrophoneReading reading = MicrophoneReading::silent();

    // Transcript "", elapsed zero, the silent reading.
    static SpeechRecognitionSnapshot empty() { return {}; }

    bool operator==(const SpeechRecognitionSnapshot&) const = default;
};

// The outcome of a successful stop: the final transcript (trimmed), the reading, and the host's
// retried attempts (empty when it did not retry).
struct SpeechRecognitionResult {
    QString transcript;
    MicrophoneReading reading = MicrophoneReading::silent();
    std::vector<SpeechRecognitionAttemptRecord> retriedAttempts;

    bool operator==(const SpeechRecognitionResult&) const = default;
};

// A native stop that failed after the host's attempts: the final attempt and the earlier failed
// ones.
class SpeechRecognitionAttemptFailure : public ExternalCapabilityFailure {
public:
    SpeechRecognitionAttemptFailure(QString code, std::shared_ptr<const PlatformException> cause, int attempt,
                                    std::vector<SpeechRecognitionAttemptRecord> retriedAttempts)
        : ExternalCapabilityFailure(std::move(code), std::move(cause)),
          attempt_(attempt),
          retriedAttempts_(std::move(retriedAttempts)) {}

    int attempt() const { return attempt_; }
    const std::vector<SpeechRecognitionAttemptRecord>& retriedAttempts() const { return retriedAttempts_; }

    QString typeName() const override { return QStringLiteral("SpeechRecognitionAttemptFailure"); }

private:
    int attempt_;
    std::vector<SpeechRecognitionAttemptRecord> retriedAttempts_;
};

// A native recognition call that did not answer within its bound: code
// "speech_recognition_timeout." + the label ("recognizer_start", "recognizer_stop",
// "recognizer_cancel", "tts_handoff"), and the time that was waited.
class SpeechRecognitionTimeout : public ExternalCapabilityFailure {
public:
    static const QString codePrefix;

    SpeechRecognitionTimeout(const QString& label, std::chrono::milliseconds waited)
        : ExternalCapabilityFailure(codePrefix + label), waited_(waited) {}

    std::chrono::milliseconds waited() const { return waited_; }

    QString typeName() const override { return QStringLiteral("SpeechRecognitionTimeout"); }

private:
    std::chrono::milliseconds waited_;
};

inline const QString SpeechRecognitionTimeout::codePrefix = QStringLiteral("speech_recognition_timeout.");

}  // namespace quorbel
