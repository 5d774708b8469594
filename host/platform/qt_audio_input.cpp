#include "host/platform/qt_audio_input.h"

#include "foundation/async/scheduler.h"
#include "host/platform/pcm_samples.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <atomic>
#include <condition_variable>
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
    mutable std::mutex lock;
    mutable std::condition_variable seen;
    bool known = false;
    QAudioDevice device;
    // A look-up asked for by the loop and not yet made.
    std::atomic<bool> refreshing = false;

    void set(const QAudioDevice& now) {
        {
            std::lock_guard guard(lock);
            device = now;
            known = true;
        }
        seen.notify_all();
    }
    QAudioDevice get() const {
        std::unique_lock guard(lock);
        seen.wait(guard, [this] { return known; });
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
        defaultDevice.set(QMediaDevices::defaultAudioInput());
    }

    std::optional<AudioInputError> start(const QAudioDevice& device, const QAudioFormat& format, int framesPerBuffer,
                                         std::shared_ptr<TapGate> gate) {
        const auto pcmFormat = pcmFormatOf(format.sampleFormat());
        sink_ = std::make_unique<TapDevice>(pcmFormat.value_or(PcmSampleFormat::float32), format.channelCount(),
                                            framesPerBuffer, std::move(gate));
        sink_->open(QIODevice::WriteOnly);
        source_ = std::make_unique<QAudioSource>(device, format);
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

private:
    std::unique_ptr<TapDevice> sink_;
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<QMediaDevices> devices_;
};

QtAudioInput::QtAudioInput()
    : capture_(std::make_unique<Capture>()),
      defaultDevice_(std::make_shared<DefaultDevice>()),
      self_(std::make_shared<QtAudioInput*>(this)) {
    thread_.setObjectName(QStringLiteral("quorbel-audio-capture"));
    capture_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        capture_.get(), [capture = capture_.get(), device = defaultDevice_] { capture->watchDefaultDevice(device); },
        Qt::QueuedConnection);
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
        QMetaObject::invokeMethod(
            capture_.get(),
            [this] {
                capture_->stop();
                capture_->stopWatching();
            },
            Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
}

QAudioDevice QtAudioInput::device() const {
    // After the quit no look-up comes any more: the device last seen stands.
    if (!thread_.isRunning()) {
        std::lock_guard guard(defaultDevice_->lock);
        return defaultDevice_->device;
    }
    const QAudioDevice seen = defaultDevice_->get();
    // Every read also has the device looked up again, so that the next one is current even where
    // the sound server does not report a change.
    if (!defaultDevice_->refreshing.exchange(true)) {
        QMetaObject::invokeMethod(
            capture_.get(), [device = defaultDevice_] { Capture::lookUp(*device); }, Qt::QueuedConnection);
    }
    return seen;
}

bool QtAudioInput::hasDefaultDevice() { return !device().isNull(); }

AudioInputFormat QtAudioInput::inputFormat() {
    const QAudioDevice device = this->device();
    if (device.isNull()) {
        return {};
    }
    const QAudioFormat preferred = device.preferredFormat();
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
    const QAudioDevice device = this->device();
    QAudioFormat format = device.preferredFormat();
    format.setSampleRate(static_cast<int>(tapFormat_.sampleRate));
    format.setChannelCount(tapFormat_.channelCount);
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
    QMetaObject::invokeMethod(
        capture_.get(),
        [capture = capture_.get(), device, format, frames = framesPerBuffer_, gate = gate_, outcome, arrival] {
            *outcome = capture->start(device, format, frames, gate);
            arrival->arrive();
        },
        Qt::QueuedConnection);
}

void QtAudioInput::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    // The tap is never called again once the gate is closed; the audio backend closes the device
    // on the capture thread afterwards, without the loop waiting for it.
    gate_->close();
    QMetaObject::invokeMethod(capture_.get(), [this] { capture_->stop(); }, Qt::QueuedConnection);
}

}  // namespace quorbel
