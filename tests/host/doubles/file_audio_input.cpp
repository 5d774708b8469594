/*
 * Decodes a WAV file and hands its samples out in fixed-size blocks from a periodic timer. The
 * number of blocks owed comes from the time since the start, not from the count of ticks, so a
 * late tick catches up. inputFormat() reads the file anew, while a start reuses audio that is
 * already loaded. installTap() belongs before start(), which derives the timer's period from the
 * block size.
 */
#include "tests/host/doubles/file_audio_input.h"

#include "foundation/files/file_operations.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace quorbel {

const QString FileAudioInput::wavErrorDomain = QStringLiteral("quorbel.wav");
const QString FileAudioInput::posixErrorDomain = QStringLiteral("posix");

FileAudioInput::FileAudioInput(QString path) : path_(std::move(path)) {}

FileAudioInput::~FileAudioInput() {
    // The timer's callback holds a bare this, so it must be cancelled before the object goes.
    stop();
}

bool FileAudioInput::hasDefaultDevice() {
    const QFileInfo file(path_);
    return file.isFile() && file.isReadable();
}

AudioInputFormat FileAudioInput::inputFormat() {
    if (load()) {
        return {};
    }
    return audio_->format;
}

std::optional<AudioInputError> FileAudioInput::load() {
    // Dropped first, so a failed load leaves no audio from an earlier one.
    audio_.reset();
    try {
        const auto bytes = readFileBytes(path_);
        if (!bytes) {
            return AudioInputError{posixErrorDomain, ENOENT, QStringLiteral("No such file: ") + path_};
        }
        audio_ = std::make_shared<const WavAudio>(decodeWav(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()), static_cast<std::size_t>(bytes->size()))));
        return std::nullopt;
    } catch (const FileSystemError& error) {
        return AudioInputError{posixErrorDomain, error.osErrorCode(), error.text()};
    } catch (const FormatError& error) {
        return AudioInputError{wavErrorDomain, 1, error.message()};
    }
}

void FileAudioInput::installTap(const AudioInputFormat&, int framesPerBuffer, AudioInputTap tap) {
    // The file gives its own format; the bridges ask for exactly that one.
    framesPerBuffer_ = std::max(framesPerBuffer, 1);
    tap_ = std::move(tap);
}

void FileAudioInput::removeTap() {
    // Without a tap a running input still counts its blocks, so a tap installed later joins at the
    // current position.
    tap_ = {};
}

void FileAudioInput::start(AudioInputStartAnswer answered) {
    // begin() runs here, while the capture is built; only the answer waits for the microtask.
    Scheduler::current().scheduleMicrotask([answered = std::move(answered), error = begin()] { answered(error); });
}

std::optional<AudioInputError> FileAudioInput::begin() {
    // A start while running succeeds without rewinding.
    if (running_) {
        return std::nullopt;
    }
    if (!audio_) {
        if (auto error = load()) {
            return error;
        }
    }
    running_ = true;
    auto& scheduler = Scheduler::current();
    startedAtMs_ = scheduler.nowMs();
    blocksDelivered_ = 0;
    // Wake about twice per block; each wake delivers every block whose time has come.
    const double blockMs = 1000.0 * framesPerBuffer_ / audio_->format.sampleRate;
    const auto tick = Milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(blockMs / 2)));
    timer_ = scheduler.startPeriodicTimer(tick, [this] { deliverDueBlocks(); });
    return std::nullopt;
}

void FileAudioInput::stop() {
    timer_.cancel();
    running_ = false;
}

void FileAudioInput::deliverDueBlocks() {
    // Keeps the samples alive through this pass even if the tap calls inputFormat(), which
    // replaces audio_.
    const auto audio = audio_;
    const auto elapsedMs = static_cast<double>(Scheduler::current().nowMs() - startedAtMs_);
    // At 16000 Hz with 1024 frames a block, 100 ms make 1600 frames, so one whole block is due.
    const auto due = static_cast<std::int64_t>(std::floor(elapsedMs * audio->format.sampleRate / 1000.0 / framesPerBuffer_));
    const auto frames = static_cast<std::size_t>(framesPerBuffer_);
    std::vector<float> block(frames);
    // running_ is checked again for each block because the tap may call stop().
    while (running_ && blocksDelivered_ < due) {
        const std::size_t first = static_cast<std::size_t>(blocksDelivered_) * frames;
        const auto& samples = audio->channelZero;
        const std::size_t available = first < samples.size() ? std::min(frames, samples.size() - first) : 0;
        // Past the end, first is clamped to the size and nothing is copied, leaving a block of
        // zeros.
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(std::min(first, samples.size())), available, block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(available), block.end(), 0.0f);
        ++blocksDelivered_;
        if (tap_) {
            tap_(block);
        }
    }
}

}  // namespace quorbel
