#include "host/platform/pocketsphinx_recognizer.h"

#include "host/platform/loop_post.h"
#include "host/platform/pocketsphinx_library.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifndef QUORBEL_POCKETSPHINX_MODEL_DIR
#define QUORBEL_POCKETSPHINX_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

namespace quorbel {

const QString PocketsphinxRecognizer::errorDomain = QStringLiteral("pocketsphinx");

struct PocketsphinxRecognizer::Decoder {
    std::unique_ptr<const PocketsphinxLibrary> library;
    // The configuration's command line; pocketsphinx may keep pointers into it.
    std::vector<std::string> arguments;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    // The id of the task whose utterance is open on the decoder; 0: none.
    std::uint64_t utteranceOwner = 0;
    std::string lastHypothesis;

    ~Decoder() {
        if (decoder != nullptr) {
            library->free(decoder);
        }
        if (config != nullptr) {
            library->freeArguments(config);
        }
    }
};

// The models' load, shared by the recognizer and the thread that loads them. The thread may
// outlive the recognizer: once the recognizer has gone (abandoned), what it loads is freed there.
struct PocketsphinxRecognizer::Loading {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    // The loading thread has ended: `decoder` holds what it loaded, or `failure` says why not.
    bool finished = false;
    // The recognizer has gone; nobody waits for the load any more.
    bool abandoned = false;
    // Until the worker takes it over.
    std::unique_ptr<Decoder> decoder;
    QString failure;
    // Set with `failure`; read without the lock by isAvailable().
    std::atomic<bool> failed{false};
};

namespace {

std::mutex loadGateLock;
std::function<void()> loadGate;

// The decoder over the models with the options; none, with the reason in `failure`, when the models
// are damaged or refused. Runs on the loading thread.
std::unique_ptr<PocketsphinxRecognizer::Decoder> setUpDecoder(const PocketsphinxRecognizer::Models& models,
                                                              const PocketsphinxRecognizer::DecoderOptions& options,
                                                              QString& failure) {
    // pocketsphinx ends the process (or crashes) on damaged models: they are checked first.
    const QString dataFolder = QFileInfo(models.languageModel).absolutePath();
    const QDir data(dataFolder);
    const SpeechDataCheck check(
        dataFolder,
        {data.relativeFilePath(models.acousticModel + QStringLiteral("/mdef")),
         data.relativeFilePath(models.acousticModel + QStringLiteral("/means")),
         data.relativeFilePath(models.languageModel), data.relativeFilePath(models.dictionary)},
        models.package);
    if (const auto problem = check.problem()) {
        qWarning().noquote() << "Speech recognition is unavailable:" << *problem;
        failure = *problem;
        return nullptr;
    }
    QString libraryFailure;
    auto library = PocketsphinxLibrary::load({models.pocketsphinxLibrary, models.sphinxbaseLibrary}, libraryFailure);
    if (!library) {
        qWarning().noquote() << "Speech recognition is unavailable:" << libraryFailure;
        failure = libraryFailure;
        return nullptr;
    }
    // pocketsphinx logs every setting and every utterance to stderr by default.
    library->setLogFile(nullptr);
    auto decoder = std::make_unique<PocketsphinxRecognizer::Decoder>();
    decoder->library = std::move(library);
    decoder->arguments = {"-hmm", models.acousticModel.toLocal8Bit().toStdString(),
                          "-lm", models.languageModel.toLocal8Bit().toStdString(),
                          "-dict", models.dictionary.toLocal8Bit().toStdString()};
    for (const auto& [name, value] : options) {
        decoder->arguments.push_back(name);
        decoder->arguments.push_back(value);
    }
    std::vector<char*> argv;
    for (std::string& argument : decoder->arguments) {
        argv.push_back(argument.data());
    }
    const PocketsphinxLibrary& calls = *decoder->library;
    decoder->config = calls.parseArguments(nullptr, calls.decoderArguments(), static_cast<std::int32_t>(argv.size()),
                                           argv.data(), TRUE);
    if (decoder->config != nullptr) {
        decoder->decoder = calls.init(decoder->config);
    }
    if (decoder->decoder == nullptr) {
        failure = QStringLiteral("The speech recognizer could not load its models from %1.").arg(dataFolder);
        return nullptr;
    }
    return decoder;
}

void load(const std::shared_ptr<PocketsphinxRecognizer::Loading>& loading, const PocketsphinxRecognizer::Models& models,
          const PocketsphinxRecognizer::DecoderOptions& options) {
    std::function<void()> gate;
    {
        std::lock_guard lock(loadGateLock);
        gate = loadGate;
    }
    if (gate) {
        gate();
    }
    bool abandoned = false;
    {
        std::lock_guard lock(loading->lock);
        abandoned = loading->abandoned;
    }
    QString failure;
    std::unique_ptr<PocketsphinxRecognizer::Decoder> decoder;
    if (!abandoned) {
        decoder = setUpDecoder(models, options, failure);
    }
    std::unique_ptr<PocketsphinxRecognizer::Decoder> unwanted;
    {
        std::lock_guard lock(loading->lock);
        if (loading->abandoned) {
            unwanted = std::move(decoder);
        } else if (decoder) {
            loading->decoder = std::move(decoder);
        } else {
            loading->failure = failure;
            loading->failed = true;
        }
        loading->finished = true;
    }
    loading->changed.notify_all();
    // `unwanted` is freed here, on this thread, outside the lock.
}

}  // namespace

// Shared by a task (loop and capture sides) and its queued jobs (worker side).
struct PocketsphinxRecognizer::TaskState {
    explicit TaskState(SpeechRecognitionHandler reportTo) : handler(std::move(reportTo)) {}

    inline static std::atomic<std::uint64_t> lastId{0};
    const std::uint64_t id = ++lastId;

    // Set by cancel() or the task's end; read by the worker to skip the work of an abandoned task.
    std::atomic<bool> cancelled{false};
    // Worker thread only: a last report has been posted.
    bool ended = false;
    // Loop thread only.
    SpeechRecognitionHandler handler;

    // Guards the members below: the capture thread queues, the loop ends, the worker takes.
    std::mutex lock;
    std::vector<std::int16_t> queued;
    // Samples taken into the utterance so far (queued or decoded).
    std::int64_t acceptedSamples = 0;
    bool drainPosted = false;
    bool audioEnded = false;
    bool overrun = false;

    // Worker thread: posts a report; the loop drops it when the task was cancelled meanwhile.
    void post(SpeechRecognitionReport report, const std::shared_ptr<TaskState>& self) {
        postToLoop([self, report = std::move(report)] {
            if (self->cancelled) {
                self->handler = nullptr;
                return;
            }
            if (!self->handler) {
                return;
            }
            SpeechRecognitionHandler handler = self->handler;
            if (report.isLast()) {
                self->handler = nullptr;
            }
            handler(report);
        });
    }
};

class PocketsphinxRecognizer::Task final : public SpeechRecognitionTask {
public:
    Task(std::shared_ptr<PocketsphinxRecognizer> recognizer, std::shared_ptr<TaskState> state)
        : recognizer_(std::move(recognizer)), state_(std::move(state)) {}

    // The last reference may go on any thread (the capture thread's tap holds one): only the flag
    // is set here, and the handler is let go on the loop's thread.
    ~Task() override {
        abandon();
        postToLoop([state = state_] { state->handler = nullptr; });
    }

    void appendAudio(std::span<const std::int16_t> samples) override {
        std::lock_guard lock(state_->lock);
        if (state_->audioEnded || state_->cancelled || state_->overrun || samples.empty()) {
            return;
        }
        const PocketsphinxRecognizer::Limits& limits = recognizer_->limits_;
        const std::int64_t room = limits.maximumUtteranceSamples - state_->acceptedSamples;
        if (room <= 0) {
            // Past the length of an utterance: not decoded.
            return;
        }
        const auto taken = samples.first(static_cast<std::size_t>(std::min<std::int64_t>(room, samples.size())));
        if (static_cast<std::int64_t>(state_->queued.size() + taken.size()) > limits.maximumQueuedSamples) {
            state_->overrun = true;
            std::vector<std::int16_t>().swap(state_->queued);
            postDrainLocked();
            return;
        }
        state_->queued.insert(state_->queued.end(), taken.begin(), taken.end());
        state_->acceptedSamples += static_cast<std::int64_t>(taken.size());
        postDrainLocked();
    }

    void endAudio() override {
        std::lock_guard lock(state_->lock);
        if (state_->audioEnded || state_->cancelled) {
            return;
        }
        state_->audioEnded = true;
        postDrainLocked();
    }

    void cancel() override {
        abandon();
        state_->handler = nullptr;
    }

private:
    void abandon() {
        std::lock_guard lock(state_->lock);
        state_->cancelled = true;
        std::vector<std::int16_t>().swap(state_->queued);
    }

    void postDrainLocked() {
        if (state_->drainPosted) {
            return;
        }
        state_->drainPosted = true;
        recognizer_->worker_.post([recognizer = recognizer_.get(), state = state_] { recognizer->drain(state); });
    }

    std::shared_ptr<PocketsphinxRecognizer> recognizer_;
    std::shared_ptr<TaskState> state_;
};

PocketsphinxRecognizer::Models PocketsphinxRecognizer::debianEnglishModels(const QString& folder) {
    const QString installed = QStringLiteral(QUORBEL_POCKETSPHINX_MODEL_DIR "/en-us");
    const QString models = folder.isEmpty() ? installed : folder;
    return Models{models + QStringLiteral("/en-us"), models + QStringLiteral("/en-us.lm.bin"),
                  models + QStringLiteral("/cmudict-en-us.dict"),
                  SpeechDataPackage{QStringLiteral("/var/lib/dpkg/info/pocketsphinx-en-us.md5sums"), installed,
                                    QStringLiteral("sudo apt-get install --reinstall pocketsphinx-en-us")},
                  PocketsphinxLibrary::builtAgainst().pocketsphinx, PocketsphinxLibrary::builtAgainst().sphinxbase};
}

std::shared_ptr<PocketsphinxRecognizer> PocketsphinxRecognizer::shared() {
    static const std::shared_ptr<PocketsphinxRecognizer> recognizer = create(debianEnglishModels());
    return recognizer;
}

PocketsphinxRecognizer::DecoderOptions PocketsphinxRecognizer::applicationDecoderOptions() {
    // pocketsphinx's own settings. A learner's words matter more than a tenth of a second: narrower
    // second-pass bounds (-fwdflatbeam 1e-48 -fwdflatefwid 8 -fwdflatsfwin 10) halved the wait after
    // the audio's end (about 290 to 190 ms on 27 s of recorded English), but lost words on real
    // speech: 38.0 % word errors there against 31.0 % with these (benchmarks/speech_recognition_accuracy.cpp,
    // tests/host/fixtures/recorded_english). A setting changed here must keep at least as many words
    // on recorded speech it was not chosen on.
    return {};
}

std::shared_ptr<PocketsphinxRecognizer> PocketsphinxRecognizer::create(Models models, DecoderOptions options) {
    return create(std::move(models), std::move(options), Limits{});
}

std::shared_ptr<PocketsphinxRecognizer> PocketsphinxRecognizer::create(Models models, DecoderOptions options,
                                                                       Limits limits) {
    return std::shared_ptr<PocketsphinxRecognizer>(
        new PocketsphinxRecognizer(std::move(models), std::move(options), limits));
}

PocketsphinxRecognizer::PocketsphinxRecognizer(Models models, DecoderOptions options, Limits limits)
    : models_(std::move(models)), options_(std::move(options)), limits_(limits), loading_(std::make_shared<Loading>()) {}

PocketsphinxRecognizer::~PocketsphinxRecognizer() {
    // A load in progress is left behind: nobody waits for it, the worker included.
    {
        std::lock_guard lock(loading_->lock);
        loading_->abandoned = true;
    }
    loading_->changed.notify_all();
    // Every task is gone (each holds the recognizer), so what is queued is abandoned work and is
    // skipped. The decoder goes on the thread that owns it, without the final pass over an
    // utterance left open.
    worker_.post([this] {
        std::unique_ptr<Decoder> loaded;
        {
            std::lock_guard lock(loading_->lock);
            loaded = std::move(loading_->decoder);
        }
        decoder_.reset();
    });
    worker_.waitUntilIdle();
}

void PocketsphinxRecognizer::setLoadGateForTesting(std::function<void()> gate) {
    std::lock_guard lock(loadGateLock);
    loadGate = std::move(gate);
}

void PocketsphinxRecognizer::prepare() {
    {
        std::lock_guard lock(loading_->lock);
        if (loading_->started) {
            return;
        }
        loading_->started = true;
    }
    try {
        std::thread(load, loading_, models_, options_).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(loading_->lock);
            loading_->failure = QStringLiteral("The speech recognizer could not start loading its models.");
            loading_->failed = true;
            loading_->finished = true;
        }
        loading_->changed.notify_all();
    }
}

bool PocketsphinxRecognizer::isLoadStarted() const {
    std::lock_guard lock(loading_->lock);
    return loading_->started;
}

void PocketsphinxRecognizer::waitUntilIdle() {
    worker_.waitUntilIdle();
    std::unique_lock lock(loading_->lock);
    loading_->changed.wait(lock, [this] { return !loading_->started || loading_->finished; });
}

QString PocketsphinxRecognizer::unavailableReason() {
    if (!loading_->failed) {
        return {};
    }
    std::lock_guard lock(loading_->lock);
    return loading_->failure;
}

bool PocketsphinxRecognizer::isAvailable() {
    if (loading_->failed) {
        return false;
    }
    // Cheap checks only: the decoder itself may not be loaded yet.
    return QFileInfo(models_.acousticModel + QStringLiteral("/mdef")).isFile() &&
           QFileInfo(models_.languageModel).isFile() && QFileInfo(models_.dictionary).isFile();
}

std::shared_ptr<SpeechRecognitionTask> PocketsphinxRecognizer::startTask(SpeechRecognitionHandler handler) {
    return std::make_shared<Task>(shared_from_this(), std::make_shared<TaskState>(std::move(handler)));
}

bool PocketsphinxRecognizer::ensureDecoder() {
    if (decoder_) {
        return true;
    }
    prepare();
    std::unique_lock lock(loading_->lock);
    loading_->changed.wait(lock, [this] { return loading_->finished || loading_->abandoned; });
    if (!loading_->decoder) {
        return false;
    }
    decoder_ = std::move(loading_->decoder);
    return true;
}

void PocketsphinxRecognizer::fail(const std::shared_ptr<TaskState>& task, int code) {
    if (task->ended) {
        return;
    }
    task->ended = true;
    task->post(SpeechRecognitionReport{QString(), false, SpeechRecognizerError{errorDomain, code}}, task);
}

bool PocketsphinxRecognizer::beginUtteranceFor(const std::shared_ptr<TaskState>& task) {
    if (!ensureDecoder()) {
        fail(task, setUpFailed);
        return false;
    }
    if (decoder_->utteranceOwner == task->id) {
        return true;
    }
    if (decoder_->utteranceOwner != 0) {
        // An abandoned task's utterance; nobody wants its result.
        decoder_->library->endUtterance(decoder_->decoder);
        decoder_->utteranceOwner = 0;
    }
    if (decoder_->library->startUtterance(decoder_->decoder) < 0) {
        fail(task, decodingFailed);
        return false;
    }
    decoder_->utteranceOwner = task->id;
    decoder_->lastHypothesis.clear();
    return true;
}

void PocketsphinxRecognizer::drain(const std::shared_ptr<TaskState>& task) {
    bool overrun = false;
    bool audioEnded = false;
    for (;;) {
        std::vector<std::int16_t> batch;
        {
            std::lock_guard lock(task->lock);
            if (task->cancelled || task->overrun || task->queued.empty()) {
                overrun = task->overrun;
                audioEnded = task->audioEnded;
                task->drainPosted = false;
                break;
            }
            batch.swap(task->queued);
        }
        const std::span<const std::int16_t> all(batch);
        for (std::size_t offset = 0; offset < all.size(); offset += static_cast<std::size_t>(limits_.pieceSamples)) {
            if (task->cancelled) {
                break;
            }
            decode(task, all.subspan(offset, std::min(all.size() - offset, static_cast<std::size_t>(limits_.pieceSamples))));
        }
    }
    if (task->cancelled) {
        return;
    }
    if (overrun) {
        fail(task, audioOverrun);
    } else if (audioEnded) {
        finish(task);
    }
}

void PocketsphinxRecognizer::decode(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples) {
    if (task->cancelled || task->ended || !beginUtteranceFor(task)) {
        return;
    }
    if (decoder_->library->processRaw(decoder_->decoder, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        decoder_->library->endUtterance(decoder_->decoder);
        decoder_->utteranceOwner = 0;
        fail(task, decodingFailed);
        return;
    }
    decodedSamples_ += static_cast<std::int64_t>(samples.size());
    std::int32_t score = 0;
    const char* hypothesis = decoder_->library->hypothesis(decoder_->decoder, &score);
    const std::string text = hypothesis != nullptr ? hypothesis : "";
    if (text != decoder_->lastHypothesis) {
        decoder_->lastHypothesis = text;
        task->post(SpeechRecognitionReport{QString::fromUtf8(text), false, std::nullopt}, task);
    }
}

void PocketsphinxRecognizer::finish(const std::shared_ptr<TaskState>& task) {
    if (task->cancelled || task->ended || !beginUtteranceFor(task)) {
        if (decoder_ && decoder_->utteranceOwner == task->id) {
            decoder_->library->endUtterance(decoder_->decoder);
            decoder_->utteranceOwner = 0;
        }
        return;
    }
    const bool ended = decoder_->library->endUtterance(decoder_->decoder) >= 0;
    decoder_->utteranceOwner = 0;
    if (!ended) {
        fail(task, decodingFailed);
        return;
    }
    std::int32_t score = 0;
    const char* hypothesis = decoder_->library->hypothesis(decoder_->decoder, &score);
    task->ended = true;
    task->post(SpeechRecognitionReport{QString::fromUtf8(hypothesis != nullptr ? hypothesis : ""), true, std::nullopt},
               task);
}

}  // namespace quorbel
