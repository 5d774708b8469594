/*
 * Plays 16-bit mono samples through a QAudioSink: append() copies frames into a byte buffer, and
 * pump() moves as much of it into the sink as fits. No timer or callback here drives that
 * transfer, so append(), endOfStream(), playedFrames() and state() each pump, and the caller has
 * to keep polling while state() says playing. The counts of appended and written frames, set
 * against what the sink reports as processed, decide when the stream has drained.
 */
#include "host/platform/qt_pcm_output.h"

#include "foundation/async/scheduler.h"

#include <QAudioSink>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <optional>

namespace quorbel {

namespace {

class QtPcmPlayback final : public PcmPlayback {
public:
    QtPcmPlayback(const QAudioDevice& device, const QAudioFormat& format, float volume)
        : sink_(device, format), format_(format) {
        sink_.setVolume(volume);
        io_ = sink_.start();
    }
    ~QtPcmPlayback() override { stop(); }

    // Any sink error counts here, whereas state() does not take an underrun for a failure.
    bool isOpen() const { return io_ != nullptr && sink_.error() == QAudio::NoError; }

    void append(std::span<const std::int16_t> frames) override {
        pending_.append(reinterpret_cast<const char*>(frames.data()),
                        static_cast<qsizetype>(frames.size_bytes()));
        appendedFrames_ += static_cast<std::int64_t>(frames.size());
        pump();
    }
    void endOfStream() override {
        ended_ = true;
        pump();
    }
    void stop() override {
        if (stopped_) {
            return;
        }
        stopped_ = true;
        pending_.clear();
        // reset() drops what the sink still holds, so nothing more is heard.
        sink_.reset();
        sink_.stop();
        io_ = nullptr;
    }
    std::int64_t playedFrames() override {
        pump();
        // Time becomes frames at the stream's rate, so 500000 µs at 48000 Hz gives 24000; the cap
        // keeps the result within what was written to the sink.
        const std::int64_t processed = format_.framesForDuration(sink_.processedUSecs());
        return std::min(processed, writtenFrames_);
    }
    PcmPlaybackState state() override {
        pump();
        const QAudio::Error error = sink_.error();
        if (!stopped_ && (io_ == nullptr || error == QAudio::OpenError || error == QAudio::IOError ||
                          error == QAudio::FatalError)) {
            return PcmPlaybackState::failed;
        }
        if (!ended_ || !pending_.isEmpty() || playedFrames() < appendedFrames_) {
            return PcmPlaybackState::playing;
        }
        // Processed is not yet heard: the sink still holds up to its buffer's length.
        const std::int64_t now = Scheduler::current().nowMs();
        // The first poll that finds everything processed fixes the moment the wait is measured
        // from; setting it anew at each poll would keep the fallback below from elapsing.
        if (!allProcessedAtMs_) {
            allProcessedAtMs_ = now;
        }
        // At 48000 Hz a 9600-byte buffer holds 4800 frames, so the wait is 100000 µs / 1000 = 100
        // ms.
        const std::int64_t bufferMs = format_.durationForBytes(sink_.bufferSize()) / 1000;
        if (sink_.state() == QAudio::IdleState || now - *allProcessedAtMs_ >= bufferMs) {
            return PcmPlaybackState::drained;
        }
        return PcmPlaybackState::playing;
    }

private:
    void pump() {
        if (io_ == nullptr || stopped_) {
            return;
        }
        while (!pending_.isEmpty()) {
            // With 1001 bytes free and 4000 pending, 1000 bytes are offered, which is 500 frames;
            // a split sample would put the frame count out of step.
            const qsizetype room = std::min<qsizetype>(sink_.bytesFree(), pending_.size());
            // Whole frames only.
            const qsizetype bytes = room - room % static_cast<qsizetype>(sizeof(std::int16_t));
            if (bytes <= 0) {
                return;
            }
            const qint64 written = io_->write(pending_.constData(), bytes);
            if (written <= 0) {
                return;
            }
            pending_.remove(0, static_cast<qsizetype>(written));
            writtenFrames_ += written / static_cast<qint64>(sizeof(std::int16_t));
        }
    }

    QAudioSink sink_;
    QAudioFormat format_;
    QIODevice* io_ = nullptr;
    QByteArray pending_;
    std::int64_t appendedFrames_ = 0;
    std::int64_t writtenFrames_ = 0;
    std::optional<std::int64_t> allProcessedAtMs_;
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace

QtPcmOutput::QtPcmOutput(DeviceSource device) : device_(std::move(device)) {
    if (!device_) {
        device_ = [] { return QMediaDevices::defaultAudioOutput(); };
    }
}

std::unique_ptr<PcmPlayback> QtPcmOutput::open(int sampleRate, float volume) {
    const QAudioDevice device = device_();
    if (device.isNull()) {
        return nullptr;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        return nullptr;
    }
    auto playback = std::make_unique<QtPcmPlayback>(device, format, volume);
    // A sink that did not start is destroyed on return, so the caller gets the same nullptr as for
    // a missing device or an unsupported format.
    if (!playback->isOpen()) {
        return nullptr;
    }
    return playback;
}

}  // namespace quorbel
