#include "host/platform/file_audio_input.h"

#include "foundation/async/monotonic_clock.h"
#include "foundation/files/file_operations.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace quorbel {

const QString FileAudioInput::wavErrorDomain = QStringLiteral("quorbel.wav");
const QString FileAudioInput::posixErrorDomain = QStringLiteral("posix");
const QString FileAudioInput::folderFileName = QStringLiteral("input.wav");
const QString FileAudioInput::folderJournalName = QStringLiteral("captures.jsonl");
const QString FileAudioInput::fileEndedEvent = QStringLiteral("fileEnded");

FileAudioInput::FileAudioInput(QString path) : path_(std::move(path)) {}

FileAudioInput::FileAudioInput(ControlDirectory folder)
    : path_(folder.filePath(folderFileName)), folder_(std::move(folder)) {}

FileAudioInput::~FileAudioInput() {
    stop();
}

bool FileAudioInput::hasDefaultDevice() {
    if (folder_) {
        return true;
    }
    const QFileInfo file(path_);
    return file.isFile() && file.isReadable();
}

AudioInputFormat FileAudioInput::inputFormat() {
    const bool failed = load().has_value();
    if (folder_) {
        return failed ? AudioInputFormat{folderDefaultSampleRate, 1} : AudioInputFormat{audio_->format.sampleRate, 1};
    }
    return failed ? AudioInputFormat{} : audio_->format;
}

std::optional<AudioInputError> FileAudioInput::load() {
    audio_.reset();
    try {
        std::optional<QByteArray> bytes;
        if (folder_) {
            bytes = folder_->readFile(folderFileName, maximumFolderFileBytes);
        } else {
            bytes = readFileBytes(path_);
        }
        if (!bytes && folder_ && folder_->exists(folderFileName)) {
            return AudioInputError{posixErrorDomain, EINVAL,
                                   QStringLiteral("not a plain readable file of at most %1 MiB")
                                       .arg(maximumFolderFileBytes / (1024 * 1024))};
        }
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

void FileAudioInput::installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) {
    framesPerBuffer_ = std::max(framesPerBuffer, 1);
    tapSampleRate_ = std::isfinite(format.sampleRate) && format.sampleRate > 0.0 ? format.sampleRate : 0.0;
    tap_ = std::move(tap);
}

void FileAudioInput::removeTap() {
    tap_ = {};
}

void FileAudioInput::start(AudioInputStartAnswer answered) {
    Scheduler::current().scheduleMicrotask([answered = std::move(answered), error = begin()] { answered(error); });
}

std::optional<AudioInputError> FileAudioInput::begin() {
    if (running_) {
        return std::nullopt;
    }
    // The bridges read the format just before they start; whatever they read is what plays.
    if (!audio_) {
        if (auto error = load()) {
            if (!folder_) {
                return error;
            }
            if (error->domain == wavErrorDomain || error->code != ENOENT) {
                std::fprintf(stderr, "Quorbel: %s cannot be played as the microphone (%s); the microphone is silent.\n",
                             qUtf8Printable(path_), qUtf8Printable(error->description));
                std::fflush(stderr);
            }
        }
    }
    const double fileRate = audio_ ? audio_->format.sampleRate : folderDefaultSampleRate;
    const double rate = tapSampleRate_ > 0.0 ? tapSampleRate_ : fileRate;
    samples_ = audio_ ? convertSampleRate(audio_->channelZero, fileRate, rate) : std::vector<float>();
    playRate_ = rate;
    endOfFilePending_ = folder_.has_value() && audio_ != nullptr;
    // The next start reads the file again.
    audio_.reset();
    running_ = true;
    startedAtMs_ = monotonicMs();
    blocksDelivered_ = 0;
    // Wake about twice per block; each wake delivers every block whose time has come.
    const double blockMs = 1000.0 * framesPerBuffer_ / rate;
    const auto tick = Milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(blockMs / 2)));
    timer_ = Scheduler::current().startPeriodicTimer(tick, [this] { deliverDueBlocks(); });
    return std::nullopt;
}

void FileAudioInput::stop() {
    timer_.cancel();
    endOfFilePending_ = false;
    running_ = false;
}

void FileAudioInput::deliverDueBlocks() {
    const auto elapsedMs = static_cast<double>(monotonicMs() - startedAtMs_);
    const auto due = static_cast<std::int64_t>(std::floor(elapsedMs * playRate_ / 1000.0 / framesPerBuffer_));
    const auto frames = static_cast<std::size_t>(framesPerBuffer_);
    std::vector<float> block(frames);
    while (running_ && blocksDelivered_ < due) {
        const std::size_t first = static_cast<std::size_t>(blocksDelivered_) * frames;
        const std::size_t available = first < samples_.size() ? std::min(frames, samples_.size() - first) : 0;
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(std::min(first, samples_.size())), available,
                    block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(available), block.end(), 0.0f);
        ++blocksDelivered_;
        if (tap_) {
            tap_(block);
        }
        if (endOfFilePending_ && first + frames >= samples_.size()) {
            endOfFilePending_ = false;
            // One short append in the folder held open: cheap enough for the loop.
            QJsonObject line{{QStringLiteral("event"), fileEndedEvent},
                             {QStringLiteral("file"), folderFileName},
                             {QStringLiteral("frames"), static_cast<qint64>(samples_.size())}};
            folder_->appendLine(folderJournalName, QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
    }
}

std::vector<float> convertSampleRate(const std::vector<float>& samples, double fromRate, double toRate) {
    if (fromRate == toRate || samples.empty()) {
        return samples;
    }
    const double step = fromRate / toRate;
    const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(samples.size() - 1) / step)) + 1;
    std::vector<float> converted(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double position = static_cast<double>(i) * step;
        const auto before = static_cast<std::size_t>(position);
        const std::size_t after = std::min(before + 1, samples.size() - 1);
        const auto fraction = static_cast<float>(position - static_cast<double>(before));
        converted[i] = samples[before] + (samples[after] - samples[before]) * fraction;
    }
    return converted;
}

}  // namespace quorbel
