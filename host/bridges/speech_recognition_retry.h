#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/speech_recognizer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorbel {

// Which recognizer errors are worth another attempt over the recorded audio, and how a recognizer
// error becomes the code the App reads.
namespace SpeechRecognitionRetryPolicy {

// The area of every recognizer error code sent to the App.
inline const QString nativeErrorArea = QStringLiteral("speech_native_error");
// The error domain of the recognition errors the App classifies by number (no speech 1110, in use
// elsewhere 1100, transient 203, 1101 and 1107).
inline const QString assistantErrorDomain = QStringLiteral("kAFAssistantErrorDomain");
inline constexpr std::int64_t noSpeechCode = 1110;
inline constexpr std::int64_t conflictCode = 1100;
inline constexpr std::int64_t lostConnectionCode = 1107;
// The error of an attempt that gave no final result within its time limit; not transient.
inline const QString retryDomain = QStringLiteral("quorbelRetry");
inline constexpr std::int64_t attemptCeilingCode = 1;

// The error the App reads as "the speech model of this language is not installed": it asks the
// learner to install or reinstall the model's package, then check again. A recognizer whose
// installation is damaged or missing is reported with it, since only a reinstall repairs it.
inline const QString languageModelDomain = QStringLiteral("kLSRErrorDomain");
inline constexpr std::int64_t languageModelMissingCode = 102;

// "speech_native_error." + the domain with every character other than an ASCII letter, digit,
// "_" or "-" replaced by "_" + "." + the decimal code; a recognizer that could not be set up from
// its installation is the missing language model.
QString nativeErrorCode(const SpeechRecognizerError& error);
// 203, 1101 and 1107 of the assistant domain, and a decoding failure of pocketsphinx (a fresh
// utterance over the same audio may well succeed).
bool isTransient(const SpeechRecognizerError& error);

}  // namespace SpeechRecognitionRetryPolicy

// The audio of one recording, as the recognizer takes it (16 kHz, 16-bit), kept so that a failed
// recognition can be run again without the learner speaking again. The capture thread appends
// while the loop counts, copies or empties it; each of these is one step under the lock.
//
// Bounded: a recording longer than `capacitySamples` is not kept at all (what was kept is freed
// and later blocks are refused until the next clear()), because a retry over the first part only
// would hand back a transcript that silently lacks the rest.
class RecordedAudioBuffer {
public:
    using Block = std::shared_ptr<const std::vector<std::int16_t>>;

    // Five minutes of 16 kHz audio: 9.6 MB.
    static constexpr std::int64_t defaultCapacitySamples = 5LL * 60 * 16000;

    explicit RecordedAudioBuffer(std::int64_t capacitySamples = defaultCapacitySamples)
        : capacitySamples_(capacitySamples) {}

    // Copies the samples in; nothing when empty or when the recording outgrew the capacity.
    void append(std::span<const std::int16_t> samples);
    std::vector<Block> copy() const;
    std::size_t blockCount() const;
    std::int64_t sampleCount() const;
    // The recording outgrew the capacity since the last clear().
    bool overflowed() const;
    void clear();

private:
    const std::int64_t capacitySamples_;
    mutable std::mutex lock_;
    std::vector<Block> blocks_;
    std::int64_t samples_ = 0;
    bool overflowed_ = false;
};

// How one attempt ended: a transcript (possibly empty), or a recognizer error.
struct SpeechRecognitionAttemptOutcome {
    QString transcript;
    std::optional<SpeechRecognizerError> failure;

    static SpeechRecognitionAttemptOutcome recognized(QString text) { return {std::move(text), std::nullopt}; }
    static SpeechRecognitionAttemptOutcome failed(SpeechRecognizerError error) { return {QString(), std::move(error)}; }
};

// One recognition attempt over recorded audio.
class SpeechRecognitionAttemptRunning {
public:
    using Completion = std::function<void(const SpeechRecognitionAttemptOutcome& outcome)>;

    virtual ~SpeechRecognitionAttemptRunning() = default;
    // Starts an attempt, abandoning any earlier one; `completion` is called at most once, on the
    // loop.
    virtual void run(int attempt, std::vector<RecordedAudioBuffer::Block> blocks, Completion completion) = 0;
    // Abandons the running attempt; its completion is then never called.
    virtual void cancel() = 0;
};

// The attempt runner over a speech recognizer: one recognition task fed the whole recording at
// once, bounded in time by `ceiling` of the recording's length (by default the larger of the
// length and 3 s); no final result by then fails the attempt with quorbelRetry 1.
class RecognizerAttemptRunner final : public SpeechRecognitionAttemptRunning,
                                      public std::enable_shared_from_this<RecognizerAttemptRunner> {
public:
    using Ceiling = std::function<Milliseconds(double secondsOfAudio)>;
    static Milliseconds defaultCeiling(double secondsOfAudio);

    static std::shared_ptr<RecognizerAttemptRunner> create(std::shared_ptr<SpeechRecognizer> recognizer,
                                                           Ceiling ceiling = defaultCeiling);

    void run(int attempt, std::vector<RecordedAudioBuffer::Block> blocks, Completion completion) override;
    void cancel() override;

private:
    RecognizerAttemptRunner(std::shared_ptr<SpeechRecognizer> recognizer, Ceiling ceiling)
        : recognizer_(std::move(recognizer)), ceiling_(std::move(ceiling)) {}

    void end(std::uint64_t token, const SpeechRecognitionAttemptOutcome& outcome);
    // Drops the attempt's task, time limit and completion.
    void releaseAttempt();

    std::shared_ptr<SpeechRecognizer> recognizer_;
    Ceiling ceiling_;
    std::shared_ptr<SpeechRecognitionTask> task_;
    std::optional<TimerHandle> ceilingTimer_;
    Completion completion_;
    std::uint64_t token_ = 0;
};

// What a retry sequence hands back: a transcript or the code of the failure that ended it, the
// attempt that ended it, and one {"attempt", "code"} entry per attempt that failed transiently and
// was followed by another.
struct SpeechRecognitionRetryResult {
    struct AttemptRecord {
        int attempt = 0;
        QString code;
        bool operator==(const AttemptRecord&) const = default;
    };

    std::optional<QString> transcript;
    // Set when the sequence failed.
    QString failureCode;
    int finalAttempt = 0;
    std::vector<AttemptRecord> retriedAttempts;
};

// The retry sequence of one stop: the live recognition (attempt 1) failed transiently; attempts 2
// to 4 run over the recorded audio, each started 2.0 s after the previous failure. A transcript, a
// failure that is not transient, a transient failure of attempt 4 or an attempt's time limit ends
// it; the completion is then called once. Cancel ends it silently. Loop thread only.
class SpeechRecognitionRetryCoordinator final : public std::enable_shared_from_this<SpeechRecognitionRetryCoordinator> {
public:
    static constexpr int maximumAttempts = 4;
    static constexpr Milliseconds attemptDelay{2000};

    using Completion = std::function<void(const SpeechRecognitionRetryResult& result)>;

    static std::shared_ptr<SpeechRecognitionRetryCoordinator> create(
        std::shared_ptr<SpeechRecognitionAttemptRunning> runner, std::shared_ptr<RecordedAudioBuffer> audio);

    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // Attempt `attempt` failed with `error`; how the owner starts the sequence (with attempt 1).
    void failed(int attempt, const SpeechRecognizerError& error);
    void cancel();

    bool isFinished() const { return finished_; }
    int currentAttempt() const { return currentAttempt_; }

private:
    SpeechRecognitionRetryCoordinator(std::shared_ptr<SpeechRecognitionAttemptRunning> runner,
                                      std::shared_ptr<RecordedAudioBuffer> audio)
        : runner_(std::move(runner)), audio_(std::move(audio)) {}

    void startAttempt(int attempt);
    void finish(std::optional<QString> transcript, QString failureCode, int attempt);

    std::shared_ptr<SpeechRecognitionAttemptRunning> runner_;
    std::shared_ptr<RecordedAudioBuffer> audio_;
    std::optional<TimerHandle> scheduled_;
    std::vector<SpeechRecognitionRetryResult::AttemptRecord> retried_;
    int currentAttempt_ = 1;
    bool finished_ = false;
    Completion completion_;
};

}  // namespace quorbel
