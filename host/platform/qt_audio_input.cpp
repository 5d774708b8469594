#include "host/platform/qt_audio_input.h"

#include "foundation/async/scheduler.h"
#include "foundation/async/thread_hand_over.h"
#include "host/platform/pcm_samples.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

namespace quorbel {
namespace {

std::optional<PcmSampleFormat> pcmFormatOf(QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8:
        return PcmSampleFormat::unsigned8;
    case QAudioFormat::Int16:
        return PcmSampleFormat::signed16;
    case QAudioFormat::Int32:
        return PcmSampleFormat::signed32;
    case QAudioFormat::Float:
        return PcmSampleFormat::float32;
    default:
        return std::nullopt;
    }
}

}  // namespace

// The tap as the capture thread calls it. The loop closes the gate (under its lock) when it stops
// or removes the tap: it waits at most for a block being handed over, never for the audio backend.
struct QtAudioInput::TapGate {
    std::mutex lock;
    AudioInputTap tap;

    void close() {
        std::lock_guard guard(lock);
        tap = {};
    }
};

// The default input as the capture thread last saw it.
struct QtAudioInput::DefaultDevice {
    explicit DefaultDevice(DeviceLookUp lookUp) : lookUp(std::move(lookUp)) {}

    const DeviceLookUp lookUp;
    mutable std::mutex lock;
    std::optional<QAudioDevice> device;
    // A look-up asked for by the loop and not yet made.
    std::atomic<bool> refreshing = false;

    void set(const QAudioDevice& now) {
        std::lock_guard guard(lock);
        device = now;
    }
    // None until the first look-up has ended.
    std::optional<QAudioDevice> seen() const {
        std::lock_guard guard(lock);
        return device;
    }
};

namespace {

// The device the audio source writes into: it cuts the bytes into blocks for the tap.
class TapDevice final : public QIODevice {
public:
    TapDevice(PcmSampleFormat format, int channelCount, int framesPerBlock, std::shared_ptr<QtAudioInput::TapGate> gate)
        : blocks_(format, channelCount, framesPerBlock), gate_(std::move(gate)) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        std::lock_guard guard(gate_->lock);
        if (gate_->tap) {
            blocks_.append(std::span(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)),
                           gate_->tap);
        }
        return length;
    }

private:
    ChannelZeroBlocks blocks_;
    std::shared_ptr<QtAudioInput::TapGate> gate_;
};

}  // namespace

const QString QtAudioInput::errorDomain = QStringLiteral("QAudio");

// Lives on the capture thread; every function runs there.
class QtAudioInput::Capture final : public QObject {
public:
    // Looks the default input up now and whenever the inputs change.
    void watchDefaultDevice(std::shared_ptr<DefaultDevice> defaultDevice) {
        devices_ = std::make_unique<QMediaDevices>();
        QObject::connect(devices_.get(), &QMediaDevices::audioInputsChanged, this,
                         [defaultDevice] { lookUp(*defaultDevice); });
        lookUp(*defaultDevice);
    }
    static void lookUp(DefaultDevice& defaultDevice) {
        defaultDevice.refreshing = false;
        defaultDevice.set(defaultDevice.lookUp());
    }

    // Opens `device`, or the default device as this thread has seen it (its first look-up came
    // before, on this thread), at the tap's rate and channel count in the device's own encoding.
    std::optional<AudioInputError> start(std::optional<QAudioDevice> device, const DefaultDevice& defaultDevice,
                                         const AudioInputFormat& tapFormat, int framesPerBuffer,
                                         std::shared_ptr<TapGate> gate) {
        const QAudioDevice opened = device ? *device : defaultDevice.seen().value_or(QAudioDevice());
        QAudioFormat format = opened.preferredFormat();
        const auto pcmFormat = pcmFormatOf(format.sampleFormat());
        if (opened.isNull() || !pcmFormat) {
            return AudioInputError{errorDomain, static_cast<std::int64_t>(QAudio::OpenError),
                                   opened.isNull() ? QStringLiteral("There is no audio input device")
                                                   : QStringLiteral("The audio input's encoding is not supported")};
        }
        format.setSampleRate(static_cast<int>(tapFormat.sampleRate));
        format.setChannelCount(tapFormat.channelCount);
        sink_ = std::make_unique<TapDevice>(*pcmFormat, format.channelCount(), framesPerBuffer, std::move(gate));
        sink_->open(QIODevice::WriteOnly);
        source_ = std::make_unique<QAudioSource>(opened, format);
        // Delivered a block at a time (about 21 ms at 48 kHz) instead of the default period of
        // about 50 ms; the server keeps what a late read has not taken yet.
        source_->setBufferSize(format.bytesForFrames(framesPerBuffer));
        source_->start(sink_.get());
        if (source_->error() != QAudio::NoError) {
            const auto error = source_->error();
            stop();
            return AudioInputError{errorDomain, static_cast<std::int64_t>(error),
                                   QStringLiteral("The audio source could not start")};
        }
        return std::nullopt;
    }

    void stop() {
        if (source_) {
            source_->stop();
        }
        source_.reset();
        sink_.reset();
    }

    void stopWatching() { devices_.reset(); }

protected:
    bool event(QEvent* event) override { return runPostedTask(event) || QObject::event(event); }

private:
    std::unique_ptr<TapDevice> sink_;
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<QMediaDevices> devices_;
};

QtAudioInput::QtAudioInput(DeviceLookUp lookUp)
    : capture_(std::make_unique<Capture>()),
      defaultDevice_(std::make_shared<DefaultDevice>(lookUp ? std::move(lookUp) : DeviceLookUp([] {
          return QMediaDevices::defaultAudioInput();
      }))),
      self_(std::make_shared<QtAudioInput*>(this)) {
    thread_.setObjectName(QStringLiteral("quorbel-audio-capture"));
    capture_->moveToThread(&thread_);
    thread_.start();
    // Every call to the capture thread is a posted task, its hand-over declared to ThreadSanitizer
    // (thread_hand_over.h).
    postTask(capture_.get(),
             [capture = capture_.get(), device = defaultDevice_] { capture->watchDefaultDevice(device); });
    // The bridges live until the process ends, after the application object; the capture ends
    // while the application still runs.
    if (auto* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, &thread_, [this] { shutDown(); });
    }
}

QtAudioInput::~QtAudioInput() {
    self_.reset();
    shutDown();
}

void QtAudioInput::shutDown() {
    stop();
    // The quit: the capture ends before its thread does.
    if (thread_.isRunning()) {
        // Waited for: a task dropped unrun breaks its promise, which ends the wait too.
        auto stopped = std::make_shared<std::promise<void>>();
        std::future<void> done = stopped->get_future();
        postTask(capture_.get(), [this, stopped] {
            capture_->stop();
            capture_->stopWatching();
            stopped->set_value();
        });
        done.wait();
    }
    thread_.quit();
    thread_.wait();
}

std::optional<QAudioDevice> QtAudioInput::device() const {
    const std::optional<QAudioDevice> seen = defaultDevice_->seen();
    // After the quit no look-up comes any more: the device last seen stands. Before the first
    // look-up has ended, one more would only wait behind it.
    if (!thread_.isRunning() || !seen) {
        return seen;
    }
    // Every read also has the device looked up again, so that the next one is current even where
    // the sound server does not report a change.
    if (!defaultDevice_->refreshing.exchange(true)) {
        postTask(capture_.get(), [device = defaultDevice_] { Capture::lookUp(*device); });
    }
    return seen;
}

bool QtAudioInput::hasDefaultDevice() {
    const std::optional<QAudioDevice> device = this->device();
    return !device || !device->isNull();
}

AudioInputFormat QtAudioInput::inputFormat() {
    const std::optional<QAudioDevice> device = this->device();
    if (!device) {
        return provisionalFormat;
    }
    if (device->isNull()) {
        return {};
    }
    const QAudioFormat preferred = device->preferredFormat();
    if (!pcmFormatOf(preferred.sampleFormat())) {
        return {};
    }
    return {static_cast<double>(preferred.sampleRate()), preferred.channelCount()};
}

void QtAudioInput::installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) {
    tapFormat_ = format;
    framesPerBuffer_ = framesPerBuffer;
    tap_ = std::move(tap);
}

void QtAudioInput::removeTap() {
    tap_ = {};
    if (gate_) {
        gate_->close();
    }
}

void QtAudioInput::start(AudioInputStartAnswer answered) {
    Scheduler& scheduler = Scheduler::current();
    if (running_) {
        scheduler.scheduleMicrotask([answered = std::move(answered)] { answered(std::nullopt); });
        return;
    }
    const std::optional<QAudioDevice> device = this->device();
    if (!thread_.isRunning()) {
        thread_.start();
    }
    // A gate of its own per start: a capture stopped earlier that still delivers finds its gate closed.
    gate_ = std::make_shared<TapGate>();
    gate_->tap = tap_;
    running_ = true;
    const std::uint64_t attempt = ++starts_;
    // The device opens on the capture thread; the loop goes on meanwhile and takes the answer in
    // when it arrives. A stop() meanwhile is queued behind the opening and closes the device again.
    auto outcome = std::make_shared<std::optional<AudioInputError>>();
    auto arrival = std::make_shared<Scheduler::BackgroundArrival>(scheduler.expectFromBackground(
        [self = std::weak_ptr<QtAudioInput*>(self_), attempt, outcome, answered = std::move(answered)] {
            if (const auto input = self.lock(); input && outcome->has_value() && (*input)->starts_ == attempt) {
                (*input)->running_ = false;
            }
            answered(*outcome);
        }));
    postTask(capture_.get(), [capture = capture_.get(), device, defaultDevice = defaultDevice_, format = tapFormat_,
                              frames = framesPerBuffer_, gate = gate_, outcome, arrival] {
        *outcome = capture->start(device, *defaultDevice, format, frames, gate);
        arrival->arrive();
    });
}

void QtAudioInput::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    // The tap is never called again once the gate is closed; the audio backend closes the device
    // on the capture thread afterwards, without the loop waiting for it.
    gate_->close();
    postTask(capture_.get(), [this] { capture_->stop(); });
}

}  // namespace quorbel
