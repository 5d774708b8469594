#pragma once

#include "host/platform/serial_queue.h"
#include "host/platform/speech_recognizer.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorbel {

// Speech recognition on pocketsphinx with the Debian en-us models (acoustic model, trigram
// language model, pronunciation dictionary); the same recognizer serves US and UK English.
//
// The decoder belongs to one worker thread of the recognizer's own: it is set up there on first
// use (loading the models takes a few seconds, so the host asks for it ahead with warmUp()), and
// every utterance is decoded there, so neither the loop nor the capture thread ever waits for it.
// Audio handed to a task is copied and queued for that thread; after each block the best
// hypothesis so far is posted to the loop when it changed, and at the end of the audio the final
// hypothesis is. One utterance is decoded at a time: a task that starts while an abandoned one
// still holds the decoder ends the old utterance first.
//
// When the decoder cannot be set up (missing or unreadable models) the recognizer turns
// unavailable, and a task that was waiting for it ends with the error (errorDomain, setUpFailed).
class PocketsphinxRecognizer final : public SpeechRecognizer,
                                     public std::enable_shared_from_this<PocketsphinxRecognizer> {
public:
    static const QString errorDomain;
    // The decoder could not be set up from the models.
    static constexpr int setUpFailed = 1;
    // The decoder refused to start, take or end an utterance.
    static constexpr int decodingFailed = 2;

    struct Models {
        QString acousticModel;   // folder
        QString languageModel;   // file
        QString dictionary;      // file
    };
    // The models of the pocketsphinx-en-us package.
    static Models debianEnglishModels();

    // Decoder options set on top of pocketsphinx's defaults, each a name and its value
    // ({"-fwdflatbeam", "1e-40"}), each name at most once.
    using DecoderOptions = std::vector<std::pair<std::string, std::string>>;
    // What the application decodes with.
    static DecoderOptions tunedDecoderOptions();

    // The process's recognizer over the Debian models, created on first use.
    static std::shared_ptr<PocketsphinxRecognizer> shared();
    // An unknown or repeated option makes the set-up fail.
    static std::shared_ptr<PocketsphinxRecognizer> create(Models models,
                                                          DecoderOptions options = tunedDecoderOptions());
    ~PocketsphinxRecognizer() override;

    // Sets the decoder up on the worker thread now, so that the first recognition need not wait.
    void warmUp();
    // Waits until every job queued so far (set-up, decoding) has run. For tests and measurements.
    void waitUntilIdle();

    bool isAvailable() override;
    std::shared_ptr<SpeechRecognitionTask> startTask(SpeechRecognitionHandler handler) override;

    const Models& models() const { return models_; }

    struct Decoder;
    struct TaskState;

private:
    PocketsphinxRecognizer(Models models, DecoderOptions options);

    // Worker thread only.
    bool ensureDecoder();
    void decode(const std::shared_ptr<TaskState>& task, const std::vector<std::int16_t>& samples);
    void finish(const std::shared_ptr<TaskState>& task);
    bool beginUtteranceFor(const std::shared_ptr<TaskState>& task);
    void fail(const std::shared_ptr<TaskState>& task, int code);

    class Task;

    Models models_;
    DecoderOptions options_;
    enum class SetUp { pending, ready, failed };
    std::atomic<SetUp> setUp_{SetUp::pending};
    // Worker thread only.
    std::unique_ptr<Decoder> decoder_;
    // Last: it runs what is queued before the members above go.
    SerialQueue worker_;
};

}  // namespace quorbel
