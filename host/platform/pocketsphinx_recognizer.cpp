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
#include <type_traits>
#include <vector>

#ifndef QUORBEL_POCKETSPHINX_MODEL_DIR
#define QUORBEL_POCKETSPHINX_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

namespace quorbel {

// The recognizer passes cepstral means around as floats (pocketsphinx built without fixed point).
static_assert(std::is_same_v<mfcc_t, float>);

const QString PocketsphinxRecognizer::errorDomain = QStringLiteral("pocketsphinx");

struct PocketsphinxRecognizer::Decoder {
    std::unique_ptr<const PocketsphinxLibrary> library;
    // The configuration's command line; pocketsphinx may keep pointers into it.
    std::vector<std::string> arguments;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    // A front end like the decoder's own, which measures the cepstral mean of the utterance's
    // speech ahead of the decoder.
    fe_t* meter = nullptr;
    // The meter's output, a row of cepstra per frame.
    std::vector<mfcc_t> cepstra;
    std::vector<mfcc_t*> rows;
    // The decoder's starting cepstral mean (the models' own), for what comes before any speech.
    std::vector<mfcc_t> modelMean;
    // The id of the task whose utterance is open on the decoder (and measured by the meter); 0: none.
    std::uint64_t utteranceOwner = 0;
    std::string lastHypothesis;

    ~Decoder() {
        if (meter != nullptr) {
            library->freeFrontEnd(meter);
        }
        if (decoder != nullptr) {
            library->free(decoder);
        }
        if (config != nullptr) {
            library->freeArguments(config);
        }
    }
};

// The models' load, shared by the recognizer, its worker and the thread that loads them.
struct PocketsphinxRecognizer::Loading {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    // The loading thread has ended: `decoder` holds what it loaded, or `failure` says why not.
    bool finished = false;
    // The recognizer is going; nobody waits for the load any more.
    bool abandoned = false;
    // Until the worker takes it over.
    std::unique_ptr<Decoder> decoder;
    QString failure;
    // Set with `failure`; read without the lock by isAvailable().
    std::atomic<bool> failed{false};
    // What waits for the load's end (recheck), posted to the loop when it has ended.
    std::vector<std::function<void()>> waiting;
};

namespace {

std::mutex loadGateLock;
std::function<void(std::stop_token)> loadGate;

// The decoder over the models with the options; none, with the reason in `failure`, when the models
// are damaged or refused, or when the load is stopped (between its steps). Runs on the loading
// thread.
std::unique_ptr<PocketsphinxRecognizer::Decoder> setUpDecoder(const PocketsphinxRecognizer::Models& models,
                                                              const PocketsphinxRecognizer::DecoderOptions& options,
                                                              const std::stop_token& stop, QString& failure) {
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
    if (stop.stop_requested()) {
        return nullptr;
    }
    QString libraryFailure;
    auto library = PocketsphinxLibrary::load({models.pocketsphinxLibrary, models.sphinxbaseLibrary}, libraryFailure);
    if (!library) {
        qWarning().noquote() << "Speech recognition is unavailable:" << libraryFailure;
        failure = libraryFailure;
        return nullptr;
    }
    if (stop.stop_requested()) {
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
    if (decoder->decoder != nullptr) {
        decoder->meter = calls.frontEnd(calls.configuration(decoder->decoder));
    }
    if (decoder->decoder == nullptr || decoder->meter == nullptr) {
        failure = QStringLiteral("The speech recognizer could not load its models from %1.").arg(dataFolder);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(calls.cepstrumSize(decoder->meter));
    decoder->modelMean.resize(size);
    calls.cepstralMean(calls.features(decoder->decoder)->cmn_struct, decoder->modelMean.data());
    constexpr std::size_t rowsPerCall = 64;
    decoder->cepstra.resize(rowsPerCall * size);
    for (std::size_t row = 0; row < rowsPerCall; ++row) {
        decoder->rows.push_back(decoder->cepstra.data() + row * size);
    }
    return decoder;
}

void load(std::stop_token stop, PocketsphinxRecognizer::Loading& loading, const PocketsphinxRecognizer::Models& models,
          const PocketsphinxRecognizer::DecoderOptions& options) {
    std::function<void(std::stop_token)> gate;
    {
        std::lock_guard lock(loadGateLock);
        gate = loadGate;
    }
    if (gate) {
        gate(stop);
    }
    QString failure;
    std::unique_ptr<PocketsphinxRecognizer::Decoder> decoder;
    if (!stop.stop_requested()) {
        decoder = setUpDecoder(models, options, stop, failure);
    }
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(loading.lock);
        if (decoder) {
            loading.decoder = std::move(decoder);
        } else if (!stop.stop_requested()) {
            loading.failure = failure;
            loading.failed = true;
        }
        loading.finished = true;
        waiting.swap(loading.waiting);
    }
    loading.changed.notify_all();
    for (std::function<void()>& ready : waiting) {
        postToLoop(std::move(ready));
    }
}

}  // namespace

// Shared by a task (loop and capture sides) and its queued jobs (worker side).
struct PocketsphinxRecognizer::TaskState {
    explicit TaskState(SpeechRecognitionHandler reportTo) : handler(std::move(reportTo)) {}

    inline static std::atomic<std::uint64_t> lastId{0};
    const std::uint64_t id = ++lastId;

    // Set by cancel() or the task's end; read by the worker to skip the work of an abandoned task.
    std::atomic<bool> cancelled{false};
    // Samples taken into the utterance so far (queued or decoded), and the ones decoded.
    std::atomic<std::int64_t> acceptedSamples{0};
    std::atomic<std::int64_t> decodedSamples{0};
    // The worker works out the final transcript after the audio's end.
    std::atomic<bool> finishing{false};
    // Loop thread only.
    SpeechRecognitionHandler handler;

    // Guards the members below: the capture thread queues, the loop ends, the worker takes.
    std::mutex lock;
    std::vector<std::int16_t> queued;
    bool drainPosted = false;
    bool audioEnded = false;
    bool overrun = false;

    // Worker thread only.
    // A last report has been posted.
    bool ended = false;
    // The utterance has been opened on the decoder.
    bool begun = false;
    // Audio taken from the queue and not decoded yet (decoding goes by whole pieces from the
    // utterance's start); its first `measured` samples have been measured for the cepstral mean, by
    // whole pieces too, and all of it once `measuredToTheEnd`.
    std::vector<std::int16_t> waiting;
    std::size_t measured = 0;
    bool measuredToTheEnd = false;
    // The sums of the utterance's frames of speech measured so far, and their count.
    std::vector<double> meanSum;
    std::int64_t meanFrames = 0;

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

    SpeechRecognitionProgress progress() const override {
        bool preparing = false;
        {
            std::lock_guard lock(recognizer_->loading_->lock);
            preparing = !recognizer_->loading_->finished;
        }
        return {state_->acceptedSamples, state_->decodedSamples, preparing, state_->finishing};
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
    : models_(std::move(models)), options_(std::move(options)), limits_(limits), loading_(std::make_unique<Loading>()) {}

PocketsphinxRecognizer::~PocketsphinxRecognizer() {
    // A load in progress stops at its next step; the worker, should it wait for the load, gives up.
    {
        std::lock_guard lock(loading_->lock);
        loading_->abandoned = true;
    }
    loading_->changed.notify_all();
    if (loader_.joinable()) {
        loader_.request_stop();
        loader_.join();
    }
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

void PocketsphinxRecognizer::setLoadGateForTesting(std::function<void(std::stop_token)> gate) {
    std::lock_guard lock(loadGateLock);
    loadGate = std::move(gate);
}

void PocketsphinxRecognizer::prepare() {
    std::lock_guard lock(loading_->lock);
    startLoad();
}

void PocketsphinxRecognizer::startLoad() {
    if (loading_->started || loading_->abandoned) {
        return;
    }
    loading_->started = true;
    try {
        loader_ = std::jthread(load, std::ref(*loading_), std::cref(models_), std::cref(options_));
    } catch (const std::system_error&) {
        loading_->failure = QStringLiteral("The speech recognizer could not start loading its models.");
        loading_->failed = true;
        loading_->finished = true;
        loading_->changed.notify_all();
        for (std::function<void()>& ready : loading_->waiting) {
            postToLoop(std::move(ready));
        }
        loading_->waiting.clear();
    }
}

void PocketsphinxRecognizer::recheck(std::function<void()> ready) {
    std::lock_guard lock(loading_->lock);
    if (loading_->abandoned) {
        return;
    }
    if (loading_->finished && loading_->failed) {
        // The models (or the libraries) may be in place now: the load runs again. The thread of the
        // last one has ended its work (it takes the lock no more), so it is joined here at once.
        if (loader_.joinable()) {
            loader_.join();
        }
        loading_->started = false;
        loading_->finished = false;
        loading_->failed = false;
        loading_->failure.clear();
    }
    if (loading_->finished) {
        postToLoop(std::move(ready));
        return;
    }
    loading_->waiting.push_back(std::move(ready));
    startLoad();
}

bool PocketsphinxRecognizer::isLoadStarted() const {
    std::lock_guard lock(loading_->lock);
    return loading_->started;
}

void PocketsphinxRecognizer::waitUntilIdle() {
    prepare();
    {
        std::unique_lock lock(loading_->lock);
        loading_->changed.wait(lock, [this] { return loading_->finished; });
    }
    worker_.waitUntilIdle();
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
        if (!begin(task)) {
            continue;
        }
        task->waiting.insert(task->waiting.end(), batch.begin(), batch.end());
        decodeWaiting(task, false);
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

bool PocketsphinxRecognizer::begin(const std::shared_ptr<TaskState>& task) {
    if (task->ended || task->begun) {
        return !task->ended;
    }
    if (!ensureDecoder()) {
        fail(task, setUpFailed);
        return false;
    }
    const PocketsphinxLibrary& calls = *decoder_->library;
    if (decoder_->utteranceOwner != 0) {
        // An abandoned task's utterance; nobody wants its result.
        calls.endUtterance(decoder_->decoder);
        decoder_->utteranceOwner = 0;
    }
    // Nothing of the utterances before stays: a new stream starts the noise estimates anew, and the
    // cepstral mean is measured from this utterance's speech alone.
    calls.startStream(decoder_->decoder);
    calls.setCepstralMean(calls.features(decoder_->decoder)->cmn_struct, decoder_->modelMean.data());
    if (calls.startUtterance(decoder_->decoder) < 0) {
        fail(task, decodingFailed);
        return false;
    }
    calls.startFrontEndStream(decoder_->meter);
    calls.startFrontEndUtterance(decoder_->meter);
    task->meanSum.assign(decoder_->modelMean.size(), 0.0);
    task->meanFrames = 0;
    decoder_->utteranceOwner = task->id;
    decoder_->lastHypothesis.clear();
    task->begun = true;
    return true;
}

void PocketsphinxRecognizer::decodeWaiting(const std::shared_ptr<TaskState>& task, bool audioEnded) {
    if (decoder_->utteranceOwner != task->id) {
        // A newer task has taken the decoder over while this one was still being heard.
        fail(task, decodingFailed);
        return;
    }
    const PocketsphinxLibrary& calls = *decoder_->library;
    const auto piece = static_cast<std::size_t>(limits_.pieceSamples);
    const auto ahead = piece + static_cast<std::size_t>(limits_.lookAheadSamples);
    std::vector<mfcc_t> mean(decoder_->modelMean.size());
    std::size_t offset = 0;
    while (!task->cancelled && !task->ended) {
        const auto rest = std::span<const std::int16_t>(task->waiting).subspan(offset);
        while (task->measured < ahead && rest.size() - task->measured >= piece) {
            measure(task, rest.subspan(task->measured, piece), false);
            task->measured += piece;
        }
        if (task->measured < ahead && audioEnded && !task->measuredToTheEnd) {
            measure(task, rest.subspan(task->measured), true);
            task->measured = rest.size();
            task->measuredToTheEnd = true;
        }
        if (rest.empty() || (task->measured < ahead && !task->measuredToTheEnd)) {
            break;
        }
        for (std::size_t index = 0; index < mean.size(); ++index) {
            mean[index] = task->meanFrames > 0
                              ? static_cast<mfcc_t>(task->meanSum[index] / static_cast<double>(task->meanFrames))
                              : decoder_->modelMean[index];
        }
        calls.setCepstralMean(calls.features(decoder_->decoder)->cmn_struct, mean.data());
        const std::size_t length = std::min(piece, rest.size());
        decode(task, rest.first(length));
        offset += length;
        task->measured -= length;
    }
    task->waiting.erase(task->waiting.begin(), task->waiting.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PocketsphinxRecognizer::measure(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples,
                                     bool audioEnded) {
    const PocketsphinxLibrary& calls = *decoder_->library;
    // The meter's voice activity detection hands over the frames of speech, with a few frames of what
    // came before and after them. Frames without energy (digital silence: a muted or just opened
    // microphone, a file's padding) are left out, as the decoder's own mean leaves them out: they
    // would drag the mean of a short utterance far from its speech.
    const auto add = [&](std::int32_t frames) {
        for (std::int32_t frame = 0; frame < frames; ++frame) {
            const mfcc_t* row = decoder_->rows[static_cast<std::size_t>(frame)];
            if (row[0] < 0) {
                continue;
            }
            for (std::size_t index = 0; index < task->meanSum.size(); ++index) {
                task->meanSum[index] += row[index];
            }
            ++task->meanFrames;
        }
    };
    const std::int16_t* next = samples.data();
    std::size_t left = samples.size();
    while (left > 0) {
        auto frames = static_cast<std::int32_t>(decoder_->rows.size());
        if (calls.processFrames(decoder_->meter, &next, &left, decoder_->rows.data(), &frames, nullptr) < 0) {
            break;
        }
        add(frames);
    }
    if (audioEnded) {
        // The last part of a frame, and what the detection still held back.
        std::int32_t frames = 0;
        calls.endFrontEndUtterance(decoder_->meter, decoder_->rows[0], &frames);
        add(frames);
    }
}

void PocketsphinxRecognizer::decode(const std::shared_ptr<TaskState>& task, std::span<const std::int16_t> samples) {
    const PocketsphinxLibrary& calls = *decoder_->library;
    if (calls.processRaw(decoder_->decoder, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        calls.endUtterance(decoder_->decoder);
        decoder_->utteranceOwner = 0;
        fail(task, decodingFailed);
        return;
    }
    decodedSamples_ += static_cast<std::int64_t>(samples.size());
    task->decodedSamples += static_cast<std::int64_t>(samples.size());
    std::int32_t score = 0;
    const char* hypothesis = calls.hypothesis(decoder_->decoder, &score);
    const std::string text = hypothesis != nullptr ? hypothesis : "";
    if (text != decoder_->lastHypothesis) {
        decoder_->lastHypothesis = text;
        task->post(SpeechRecognitionReport{QString::fromUtf8(text), false, std::nullopt}, task);
    }
}

void PocketsphinxRecognizer::finish(const std::shared_ptr<TaskState>& task) {
    if (begin(task)) {
        decodeWaiting(task, true);
    }
    const bool owner = decoder_ && decoder_->utteranceOwner == task->id;
    if (task->cancelled || task->ended) {
        if (owner) {
            decoder_->library->endUtterance(decoder_->decoder);
            decoder_->utteranceOwner = 0;
        }
        return;
    }
    task->finishing = true;
    const bool ended = decoder_->library->endUtterance(decoder_->decoder) >= 0;
    task->finishing = false;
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
