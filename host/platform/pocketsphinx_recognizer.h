#pragma once

#include "host/platform/serial_queue.h"
#include "host/platform/speech_data_check.h"
#include "host/platform/speech_recognizer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbel {

// Speech recognition on pocketsphinx with the Debian en-us models (acoustic model, trigram
// language model, pronunciation dictionary); the same recognizer serves US and UK English.
//
// Nothing is loaded until speech is first needed: the models (about 100 MB) load when prepare() is
// called (a screen that may listen is about to show) or, at the latest, when the first recognition
// takes its first audio. They load on a thread that the recognizer owns: a recognizer destroyed
// while its models load stops the load at the next of its steps (checking the models, opening the
// libraries, reading the models) and waits for the step in progress, so nothing of it outlives the
// recognizer.
// Every utterance is decoded on one worker thread of the recognizer's own, which takes the loaded
// decoder over, so neither the loop nor the capture thread ever waits for the decoding.
// Audio handed to a task is copied into the task's queue, and the worker takes what is queued in
// pieces of Limits::pieceSamples counted from the utterance's start (so that the words never depend
// on how fast the audio came or how busy the machine was); after each piece the best hypothesis so
// far is posted to the loop when it changed, and at the end of the audio the final hypothesis is.
// One utterance is decoded at a time: a task that starts while an abandoned one still holds the
// decoder ends the old utterance first. An abandoned task stops being decoded after the piece in
// progress.
//
// Every utterance starts from the same state, whatever was heard before it in the process: the
// decoder's noise estimate starts anew, and so does its cepstral mean (the average colour of the
// voice and microphone, which the acoustic model expects removed). The mean is the utterance's own:
// a second front end measures the utterance's frames of speech Limits::lookAheadSamples (half a
// second) ahead of the decoder, and each piece is decoded with the mean of all the speech up to half
// a second after it (the models' own mean while no speech has come). So the first partial hypothesis
// comes about a second after the first words, and at the end of the audio the decoder has half a
// second left to decode. The models' own mean fits a learner's microphone badly, and a mean carried over
// from the utterances before made a recording's words depend on them
// (benchmarks/speech_recognition_accuracy.cpp).
//
// Memory stays bounded over any length of recording:
// - an utterance takes at most Limits::maximumUtteranceSamples (five minutes, as long as the
//   recording kept for retries), because the decoder's search grows with the utterance. Audio past
//   it is not decoded: the final transcript holds the words of the first five minutes;
// - a task's queue holds at most Limits::maximumQueuedSamples of audio not yet taken by the worker
//   (by default one whole utterance, 9.6 MB: the models load for about a second, a slow decoder
//   falls behind, and a retry hands over a whole recording at once). Audio past it is dropped and
//   the task ends with the error (errorDomain, audioOverrun), since its transcript would silently
//   lack a part of what was said. The worker holds back half a second more, measured and not yet
//   decoded.
//
// pocketsphinx's libraries are loaded with the models, on the same thread (PocketsphinxLibrary).
// The models are checked (SpeechDataCheck) before they are loaded. When the decoder cannot be set
// up (missing, damaged or unreadable models, a library that cannot be loaded) the recognizer turns
// unavailable and says why, and a task that was waiting for it ends with the error (errorDomain,
// setUpFailed).
class PocketsphinxRecognizer final : public SpeechRecognizer,
                                     public std::enable_shared_from_this<PocketsphinxRecognizer> {
public:
    static const QString errorDomain;
    // The decoder could not be set up from the models.
    static constexpr int setUpFailed = 1;
    // The decoder refused to start, take or end an utterance.
    static constexpr int decodingFailed = 2;
    // Audio came faster than the decoder took it, beyond the task's queue.
    static constexpr int audioOverrun = 3;

    struct Models {
        QString acousticModel;   // folder
        QString languageModel;   // file
        QString dictionary;      // file
        // The package that installed the models, to check them against; none: presence only.
        std::optional<SpeechDataPackage> package;
        // The file names of the decoder's libraries, loaded with the models; empty: the ones the
        // program was built against.
        QString pocketsphinxLibrary{};
        QString sphinxbaseLibrary{};
    };

    struct Limits {
        std::int64_t maximumUtteranceSamples = 5LL * 60 * SpeechRecognitionTask::sampleRate;
        std::int64_t maximumQueuedSamples = maximumUtteranceSamples;
        // The piece the worker decodes between two looks at cancellation (0.1 s).
        std::int64_t pieceSamples = SpeechRecognitionTask::sampleRate / 10;
        // How far ahead of the decoder the utterance's cepstral mean is measured (0.5 s).
        std::int64_t lookAheadSamples = SpeechRecognitionTask::sampleRate / 2;
    };
    // The models of the pocketsphinx-en-us package, checked against the package's record; in
    // `folder` instead of the package's own folder when one is given (a copy).
    static Models debianEnglishModels(const QString& folder = QString());

    // Decoder options set on top of pocketsphinx's defaults, each a name and its value
    // ({"-fwdflatbeam", "1e-40"}), each name at most once.
    using DecoderOptions = std::vector<std::pair<std::string, std::string>>;
    // What the application decodes with, on top of pocketsphinx's defaults.
    static DecoderOptions applicationDecoderOptions();

    // The process's recognizer over the Debian models, created on first use.
    static std::shared_ptr<PocketsphinxRecognizer> shared();
    // An unknown or repeated option makes the set-up fail.
    static std::shared_ptr<PocketsphinxRecognizer> create(Models models,
                                                          DecoderOptions options = applicationDecoderOptions());
    static std::shared_ptr<PocketsphinxRecognizer> create(Models models, DecoderOptions options, Limits limits);
    ~PocketsphinxRecognizer() override;

    // Starts loading the models now, off the calling thread, so that the first recognition need not
    // wait for them; returns at once. Later calls do nothing.
    void prepare() override;
    // Waits until the models' load has ended (started by prepare() when it has not started) and
    // every job queued so far has run. For tests and measurements.
    void waitUntilIdle();
    // Whether the models' load has started. For tests and measurements.
    bool isLoadStarted() const;

    // Runs on the loading thread before the models load, with the load's stop request (made when the
    // recognizer goes); for tests that hold a load in progress.
    static void setLoadGateForTesting(std::function<void(std::stop_token)> gate);

    // After a load that failed, loads the models again (checking them again first); `ready` runs
    // once the load has ended. After a load that succeeded, or while one runs, it waits for that.
    void recheck(std::function<void()> ready) override;

    bool isAvailable() override;
    QString unavailableReason() override;
    std::shared_ptr<SpeechRecognitionTask> startTask(SpeechRecognitionHandler handler) override;

    const Models& models() const { return models_; }
    // Samples the decoder has taken so far, over all tasks. For tests and measurements.
    std::int64_t decodedSampleCount() const { return decodedSamples_; }

    struct Decoder;
    struct TaskState;
    struct Loading;

private:
    PocketsphinxRecognizer(Models models, DecoderOptions options, Limits limits);

    // Starts the models' load on its thread unless it has started; the caller holds the load's lock.
    void startLoad();
    // Worker thread only: waits for the models' load (starting it when needed).
    bool ensureDecoder();
    // Takes what the task has queued and decodes what is ready of it; ends the utterance when the
    // audio has ended.
    void drain(const std::shared_ptr<TaskState>& task);
    // Opens the task's utterance on the decoder at its first audio (loading the models when needed);
    // false when the task has ended or cannot be decoded.
    bool begin(const std::shared_ptr<TaskState>& task);
    // Decodes the task's waiting audio, piece by piece as far as its mean is measured ahead of it, and
    // all of it at the end of the audio.
    void decodeWaiting(const std::shared_ptr<TaskState>& task, bool audioEnded);
    // Adds the frames of speech in the samples to the utterance's cepstral mean; `audioEnded`: the
    // samples are the last ones.
    void measure(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples, bool audioEnded);
    void decode(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples);
    void finish(const std::shared_ptr<TaskState>& task);
    void fail(const std::shared_ptr<TaskState>& task, int code);

    class Task;

    Models models_;
    DecoderOptions options_;
    const Limits limits_;
    std::atomic<std::int64_t> decodedSamples_{0};
    // Shared with the loading thread.
    const std::unique_ptr<Loading> loading_;
    // Worker thread only.
    std::unique_ptr<Decoder> decoder_;
    // The thread that loads the models; joined by the destructor.
    std::jthread loader_;
    // Last: it runs what is queued before the members above go.
    SerialQueue worker_;
};

}  // namespace quorbel
