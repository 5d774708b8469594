/*
 * Simulates playing against the clock and turns each ended playback into a file. Nothing ticks by
 * itself: a playback works out its position when it is asked for it, given more audio or ended,
 * and its natural end is noticed in state() or the destructor. Ending hands the heard samples to
 * the shared Writer, whose queue does the folder work in the order it was posted. Playbacks hold
 * the Writer too, so one that outlives the output can still write its ending.
 */
#include "host/platform/file_pcm_output.h"

#include "foundation/async/monotonic_clock.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorbel {

struct FilePcmOutput::Writer {
    explicit Writer(ControlDirectory directory) : folder(std::move(directory)) {}

    // Queued on the writer's thread, which alone touches the folder.
    void begin(int number) {
        queue.post([this, number] { folder.writeFile(playingMarkName(number), QByteArray()); });
    }
    void write(int number, int sampleRate, std::vector<std::int16_t> frames, bool finished) {
        queue.post([this, number, sampleRate, frames = std::move(frames), finished] {
            const QString name = playbackFileName(number);
            const QString partial = name + QStringLiteral(".partial");
            // If either step fails there is no WAV and no journal line, but the mark still goes,
            // so a watcher does not take the playback for one still sounding.
            if (!folder.writeFile(partial, wavDocument(frames, sampleRate)) || !folder.rename(partial, name)) {
                folder.remove(partial);
                folder.remove(playingMarkName(number));
                return;
            }
            const QByteArray line = QStringLiteral(R"({"file":"%1","sampleRate":%2,"frames":%3,"ended":"%4"})")
                                        .arg(name)
                                        .arg(sampleRate)
                                        .arg(static_cast<qulonglong>(frames.size()))
                                        .arg(finished ? QStringLiteral("finished") : QStringLiteral("stopped"))
                                        .toUtf8();
            folder.appendLine(journalName, line);
            // Last: a playback without its mark has its file and its line.
            folder.remove(playingMarkName(number));
        });
    }

    ControlDirectory folder;
    // Last: what is queued is written before the folder is let go.
    SerialQueue queue;
};

namespace {

// Until ended_ is set, played_ stays between 0 and frames_.size(). Afterwards frames_ is empty and
// played_ is frozen, so playedFrames() keeps answering with the final count.
class FilePcmPlayback final : public PcmPlayback {
public:
    FilePcmPlayback(std::shared_ptr<FilePcmOutput::Writer> writer, int number, int sampleRate, float volume)
        : writer_(std::move(writer)), number_(number), sampleRate_(sampleRate), volume_(volume),
          lastLookMs_(monotonicMs()) {}
    // Let go before it was stopped: what was heard counts, whole if it had played to its end.
    ~FilePcmPlayback() override {
        advance();
        // Does nothing if the playback has already ended. One that got endOfStream() without any
        // frames counts as whole.
        finish(endOfStream_ && played_ >= static_cast<std::int64_t>(frames_.size()));
    }

    void append(std::span<const std::int16_t> frames) override {
        if (ended_) {
            return;
        }
        // Settles the time gone against the old frames first. Otherwise, after 500 ms of silence
        // at 1000 Hz, 300 new frames would count as played at once.
        advance();
        frames_.insert(frames_.end(), frames.begin(), frames.end());
    }
    void endOfStream() override { endOfStream_ = true; }
    void stop() override {
        advance();
        finish(false);
    }
    std::int64_t playedFrames() override {
        advance();
        return played_;
    }
    PcmPlaybackState state() override {
        advance();
        // Running out of frames before endOfStream() is only a pause, so the playback stays open.
        if (!ended_ && endOfStream_ && played_ >= static_cast<std::int64_t>(frames_.size())) {
            finish(true);
        }
        return finishedWhole_ ? PcmPlaybackState::drained : PcmPlaybackState::playing;
    }

private:
    // Moves the play position by the time gone since the last look, up to what has been appended:
    // time with nothing to play is not made up for later.
    void advance() {
        const std::int64_t now = monotonicMs();
        // finish() has emptied frames_, so going on would pull played_ down to 0.
        if (ended_) {
            lastLookMs_ = now;
            return;
        }
        const std::int64_t elapsedMs = std::max<std::int64_t>(0, now - lastLookMs_);
        // Whole milliseconds, kept as a remainder of frames so that nothing is lost to rounding.
        const std::int64_t owed = elapsedMs * sampleRate_ + carriedMilliFrames_;
        // At 22050 Hz, 3 ms owe 66150 thousandths: 66 frames now and 150 carried into the next
        // look.
        const std::int64_t frames = owed / 1000;
        carriedMilliFrames_ = owed % 1000;
        lastLookMs_ = now;
        const auto appended = static_cast<std::int64_t>(frames_.size());
        played_ = std::min(appended, played_ + frames);
        // Once caught up, the fraction left belongs to idle time and must not speed up audio
        // appended later.
        if (played_ == appended) {
            carriedMilliFrames_ = 0;
        }
    }

    // Callers run advance() first, because played_ decides what is kept. Only the first call
    // writes anything.
    void finish(bool whole) {
        if (ended_) {
            return;
        }
        ended_ = true;
        finishedWhole_ = whole;
        frames_.resize(static_cast<std::size_t>(played_));
        if (volume_ != 1.0f) {
            for (std::int16_t& frame : frames_) {
                // Rounds to the nearest sample, halves away from zero: 3 at volume 0.5 becomes 2.
                frame = static_cast<std::int16_t>(std::clamp(std::lround(frame * volume_), -32768L, 32767L));
            }
        }
        writer_->write(number_, sampleRate_, std::move(frames_), whole);
        // A moved-from vector has no promised content; this makes it surely empty.
        frames_ = {};
    }

    std::shared_ptr<FilePcmOutput::Writer> writer_;
    int number_;
    int sampleRate_;
    float volume_;
    std::vector<std::int16_t> frames_;
    std::int64_t played_ = 0;
    std::int64_t lastLookMs_;
    // Thousandths of a frame, from 0 to 999 between looks.
    std::int64_t carriedMilliFrames_ = 0;
    bool endOfStream_ = false;
    bool ended_ = false;
    bool finishedWhole_ = false;
};

// Lowest byte first: 22050 (0x5622) in 4 bytes gives 22 56 00 00.
void putLittleEndian(QByteArray& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

FilePcmOutput::FilePcmOutput(ControlDirectory folder) : writer_(std::make_shared<Writer>(std::move(folder))) {}

FilePcmOutput::~FilePcmOutput() = default;

std::unique_ptr<PcmPlayback> FilePcmOutput::open(int sampleRate, float volume) {
    if (sampleRate <= 0) {
        return nullptr;
    }
    // Taken after the rate check, so a refused opening leaves no gap in the numbers.
    const int number = ++opened_;
    writer_->begin(number);
    return std::make_unique<FilePcmPlayback>(writer_, number, sampleRate, std::clamp(volume, 0.0f, 1.0f));
}

void FilePcmOutput::waitUntilWritten() {
    writer_->queue.waitUntilIdle();
}

QString FilePcmOutput::playbackFileName(int number) {
    // Four digits are a minimum: 12345 is written in full.
    return QStringLiteral("playback-%1.wav").arg(number, 4, 10, QLatin1Char('0'));
}

QString FilePcmOutput::playingMarkName(int number) {
    return QStringLiteral("playback-%1.playing").arg(number, 4, 10, QLatin1Char('0'));
}

QByteArray FilePcmOutput::wavDocument(std::span<const std::int16_t> frames, int sampleRate) {
    const auto dataBytes = static_cast<std::uint32_t>(frames.size_bytes());
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(44 + dataBytes));
    bytes.append("RIFF");
    // The size leaves out the first 8 of the 44 header bytes: 100 frames are 200 data bytes, so
    // 236 here.
    putLittleEndian(bytes, 36 + dataBytes, 4);
    bytes.append("WAVEfmt ");
    putLittleEndian(bytes, 16, 4);
    putLittleEndian(bytes, 1, 2);   // PCM
    putLittleEndian(bytes, 1, 2);   // mono
    putLittleEndian(bytes, static_cast<std::uint32_t>(sampleRate), 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(sampleRate) * 2, 4);
    putLittleEndian(bytes, 2, 2);   // bytes per frame
    putLittleEndian(bytes, 16, 2);  // bits per sample
    bytes.append("data");
    putLittleEndian(bytes, dataBytes, 4);
    for (const std::int16_t frame : frames) {
        // Keeps the bit pattern of negative samples: -2 becomes 0xFFFE, written FE FF.
        putLittleEndian(bytes, static_cast<std::uint16_t>(frame), 2);
    }
    return bytes;
}

}  // namespace quorbel
