#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace quorbel {

// Why a recognition failed, in the recognizer's own terms: the area that reported it (the
// backend's error domain) and its numeric code.
struct SpeechRecognizerError {
    QString domain;
    std::int64_t code = 0;

    bool operator==(const SpeechRecognizerError&) const = default;
};

// One report of a running recognition. Partial reports carry the best transcript so far; the
// last report of a recognition is either final (the transcript of all the audio) or an error. The
// transcript is the recognizer's words as it hears them, lower case and without punctuation.
struct SpeechRecognitionReport {
    QString transcript;
    bool isFinal = false;
    std::optional<SpeechRecognizerError> error;

    bool isLast() const { return isFinal || error.has_value(); }
};

// How far a recognition has come through the audio handed to it.
struct SpeechRecognitionProgress {
    // Samples taken into the recognition so far.
    std::int64_t receivedSamples = 0;
    // Of those, the samples the recognizer has worked through.
    std::int64_t processedSamples = 0;
    // The recognizer is still getting ready (loading its models): it has worked through nothing yet,
    // but it is not stuck.
    bool preparing = false;
    // The recognizer has worked through all the audio and works out the final transcript over the
    // whole utterance (a second pass that takes longer the longer the utterance and the busier the
    // machine): it moves through no audio, but it is not stuck.
    bool finishing = false;

    bool operator==(const SpeechRecognitionProgress&) const = default;
};

// Receives the reports of one recognition on the loop's thread, never from inside the call that
// caused them.
using SpeechRecognitionHandler = std::function<void(const SpeechRecognitionReport& report)>;

// One recognition of a stream of audio: audio goes in while the learner speaks; partial reports
// come back while it decodes; after endAudio() the final report (or an error) comes once.
class SpeechRecognitionTask {
public:
    // The audio a task takes: mono, 16-bit, at this rate.
    static constexpr int sampleRate = 16000;

    virtual ~SpeechRecognitionTask() = default;

    // Hands over the next samples. Safe from any one thread at a time (the capture thread while
    // the loop may end or cancel the task); ignored after endAudio() or cancel(). Never waits for
    // the decoding.
    virtual void appendAudio(std::span<const std::int16_t> samples) = 0;
    // No more audio comes; the final report follows. Loop thread only.
    virtual void endAudio() = 0;
    // How far the recognition has come; from any thread. Audio taken but not yet worked through is
    // still to be heard: the final report covers it.
    virtual SpeechRecognitionProgress progress() const = 0;
    // Abandons the recognition: no report reaches the handler after this call. Loop thread only.
    // Dropping the last reference to a task abandons it too, from whichever thread drops it; the
    // handler is then released on the loop's thread.
    virtual void cancel() = 0;
};

// A speech recognizer for one language. Loop thread only.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // Whether a recognition can start now. Answers at once; a recognizer whose decoder could not be
    // set up is unavailable.
    virtual bool isAvailable() = 0;
    // Why the recognizer is unavailable and how to repair it, for the learner and the logs; empty
    // when it is available or it cannot tell.
    virtual QString unavailableReason() { return {}; }
    // Gets ready for a recognition that may start soon (a recognizer that loads slowly starts
    // loading, off the loop) and returns at once. A recognition started without it works too; it
    // may only take longer to its first words.
    virtual void prepare() {}
    // Looks again at what the recognizer needs, then runs `ready` on the loop's thread, from which
    // on isAvailable() answers for what is there now. A recognizer whose set-up failed tries it
    // anew: the learner may have installed or repaired what it lacked since. By default (nothing
    // to load) `ready` runs at once, inside the call.
    virtual void recheck(std::function<void()> ready) { ready(); }
    // Starts a recognition whose reports go to `handler`.
    virtual std::shared_ptr<SpeechRecognitionTask> startTask(SpeechRecognitionHandler handler) = 0;
};

// The recognizer for a locale ("en-US", "en-GB"); null when no recognizer serves that locale.
using SpeechRecognizerFactory = std::function<std::shared_ptr<SpeechRecognizer>(const QString& locale)>;

}  // namespace quorbel
