#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace quorbel {

// What a recognition failure means for the learner: the recognizer is not set up, is in use
// elsewhere, heard no speech, failed for a moment, or something else.
enum class SpeechRecognitionFailureKind { configuration, conflict, noSpeech, transient, unknown };

// "configuration", "conflict", "noSpeech", "transient" or "unknown": what diagnostics and quality
// events carry.
QString speechRecognitionFailureKindName(SpeechRecognitionFailureKind kind);

// A recognition failure code, classified.
struct SpeechRecognitionFailure {
    QString domain;
    std::int64_t code = 0;
    // "start", "stop", "cancel" or "check".
    QString stage;
    SpeechRecognitionFailureKind kind = SpeechRecognitionFailureKind::unknown;
    std::optional<QString> reason;

    // Time-outs ("speech_recognition_timeout.<label>") are transient with the label as reason;
    // native codes ("speech_native_error.<domain>.<number>") are classified by domain and number
    // (the number is read only when exactly a domain and a number follow the prefix); any other
    // code is unknown with an empty domain.
    static SpeechRecognitionFailure fromNativeCode(const QString& code, const QString& stage);

    bool operator==(const SpeechRecognitionFailure&) const = default;
};

// The failure, classified at `stage`, when `error` is an ExternalCapabilityFailure saying that
// speech recognition is not set up on this computer (its model missing or damaged); none for any
// other error, and without one.
std::optional<SpeechRecognitionFailure> speechRecognitionNotSetUp(const std::exception_ptr& error,
                                                                  const QString& stage);

// The command that sets up the English speech model (the package pocketsphinx-en-us, which serves
// both dialects) for a configuration failure with this native code: 201, recognition that is not
// installed, installs it; any other configuration failure may come from a damaged installation,
// so its command reinstalls the package, which also installs it where it is missing.
QString speechModelInstallCommand(std::int64_t configurationCode);

// The part of a stop's bound that covers the host's retries: three further attempts, each started
// 2 s after the previous failure and lasting up to the recording's length, at least 3 s.
struct SpeechRecognitionRetryAllowance {
    int attempts = 3;
    std::chrono::microseconds attemptDelay{2'000'000};
    double recordingFactor = 1.0;
    std::chrono::microseconds minimumAttemptDuration{3'000'000};

    std::chrono::microseconds forRecording(std::chrono::microseconds recording) const;
};

// The bounds of every native recognition call.
struct SpeechRecognitionLimits {
    std::chrono::milliseconds startTimeout{6000};
    std::chrono::milliseconds cancelTimeout{4000};
    // A check of the speech model may load it (about 100 MB) on a busy machine.
    std::chrono::milliseconds checkTimeout{20000};
    std::chrono::milliseconds finalizationTimeout{4000};
    std::chrono::milliseconds speechOutputHandoff{1000};
    SpeechRecognitionRetryAllowance retryAllowance;

    // 4 s + 3 x (max(recording, 3 s) + 2 s): 19 s up to a 3 s recording, 40 s for 10 s.
    std::chrono::microseconds finalizationFor(std::chrono::microseconds recording) const;

    static const SpeechRecognitionLimits& standard();
};

}  // namespace quorbel
