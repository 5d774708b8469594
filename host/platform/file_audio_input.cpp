#include "host/platform/file_audio_input.h"

#include "foundation/async/background_work.h"
#include "foundation/async/monotonic_clock.h"
#include "foundation/files/file_system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <variant>

#include <fcntl.h>

namespace quorbel {

const QString FileAudioInput::wavErrorDomain = QStringLiteral("quorbel.wav");
const QString FileAudioInput::posixErrorDomain = QStringLiteral("posix");
const QString FileAudioInput::folderFileName = QStringLiteral("input.wav");
const QString FileAudioInput::folderJournalName = QStringLiteral("captures.jsonl");
const QString FileAudioInput::fileEndedEvent = QStringLiteral("fileEnded");

struct FileAudioInput::Capture {
    // The file's first channel at `rate`; none while the microphone is silent.
    std::vector<float> samples;
    double rate = 0.0;
    // Whether the samples are a decoded file's.
    bool decoded = false;
    // Why the start fails: a file path that does not read or decode.
    std::optional<AudioInputError> error;
};

namespace {

// The files are read and decoded on a thread of their own: a start neither waits for the
// program's file writes nor holds them up.
BackgroundQueue& wavFiles() {
    return ApplicationWorkQueues::queue("quorbel-wavfile");
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// At most the first `maxBytes` of the regular file at `path`, and its size; none when it cannot be read.
std::optional<ControlDirectory::FileStart> readFileStart(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 size = file.size();
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return ControlDirectory::FileStart{std::move(bytes), size};
}

// At most `maxBytes` of the regular file at `path` from `offset` on; none when it cannot be read.
std::optional<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

// The format of a WAV file whose format chunk lies beyond the start that was read, after long
// chunks of other kinds: the chunk headers are read one at a time, never what the chunks hold, up
// to the format chunk, which is then checked as a document of its own. So the cost does not grow
// with the file, and a file of countless small chunks gives up after a few. None when the format
// is not found (or the data comes first); a FormatError for a format chunk that cannot be read.
using ReadAt = std::function<std::optional<QByteArray>(qint64 offset, qint64 size)>;
constexpr int maximumChunkHeaders = 64;
constexpr qint64 maximumFormatChunkBytes = 4096;
std::optional<AudioInputFormat> formatFurtherIn(const ReadAt& readAt, qint64 fileSize) {
    const std::optional<QByteArray> riff = readAt(0, 12);
    if (!riff || riff->size() < 12) {
        return std::nullopt;
    }
    qint64 offset = 12;
    for (int chunk = 0; chunk < maximumChunkHeaders && offset + 8 <= fileSize; ++chunk) {
        const std::optional<QByteArray> header = readAt(offset, 8);
        if (!header || header->size() < 8) {
            return std::nullopt;
        }
        const qint64 declared = qFromLittleEndian<quint32>(header->constData() + 4);
        if (header->startsWith("data")) {
            return std::nullopt;
        }
        if (header->startsWith("fmt ")) {
            const std::optional<QByteArray> body = readAt(offset + 8, std::min(declared, maximumFormatChunkBytes));
            if (!body) {
                return std::nullopt;
            }
            const QByteArray document = *riff + *header + *body;
            return readWavFormat(bytesOf(document), WavExtent::start);
        }
        offset += 8 + declared + (declared % 2);
    }
    return std::nullopt;
}

// The whole of the source a test names by its path: a file, or a named pipe that the test fills
// when it wants the read to end (the program's folder input refuses anything but a file). None
// when it is missing. On the WAV thread, never the loop's.
std::optional<QByteArray> readPathSource(const QString& path) {
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return std::nullopt;
        }
        throw FileSystemError(QStringLiteral("Cannot open file"), path, error);
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(QStringLiteral("Cannot read file"), path, EIO);
    }
    return bytes;
}

// The whole file a start plays, or why it cannot be read. On any thread.
std::variant<QByteArray, AudioInputError> readWholeFile(const QString& path, const std::optional<ControlDirectory>& folder) {
    try {
        std::optional<QByteArray> bytes;
        if (folder) {
            bytes = folder->readFile(FileAudioInput::folderFileName, FileAudioInput::maximumFolderFileBytes);
        } else {
            bytes = readPathSource(path);
        }
        if (!bytes && folder && folder->exists(FileAudioInput::folderFileName)) {
            return AudioInputError{FileAudioInput::posixErrorDomain, EINVAL,
                                   QStringLiteral("not a plain readable file of at most %1 MiB")
                                       .arg(FileAudioInput::maximumFolderFileBytes / (1024 * 1024))};
        }
        if (!bytes) {
            return AudioInputError{FileAudioInput::posixErrorDomain, ENOENT, QStringLiteral("No such file: ") + path};
        }
        return std::move(*bytes);
    } catch (const FileSystemError& error) {
        return AudioInputError{FileAudioInput::posixErrorDomain, error.osErrorCode(), error.text()};
    }
}

// What a start plays: the file read, decoded and converted to `tapRate` (0: the file's own). Runs
// off the loop and touches nothing of the input's.
std::shared_ptr<const FileAudioInput::Capture> prepareCapture(const QString& path,
                                                              const std::optional<ControlDirectory>& folder,
                                                              double tapRate) {
    auto capture = std::make_shared<FileAudioInput::Capture>();
    std::optional<WavAudio> audio;
    std::variant<QByteArray, AudioInputError> read = readWholeFile(path, folder);
    if (auto* bytes = std::get_if<QByteArray>(&read)) {
        try {
            audio = decodeWav(bytesOf(*bytes));
        } catch (const FormatError& error) {
            read = AudioInputError{FileAudioInput::wavErrorDomain, 1, error.message()};
        }
    }
    if (const auto* error = std::get_if<AudioInputError>(&read)) {
        if (!folder) {
            capture->error = *error;
            return capture;
        }
        if (error->domain == FileAudioInput::wavErrorDomain || error->code != ENOENT) {
            std::fprintf(stderr, "Quorbel: %s cannot be played as the microphone (%s); the microphone is silent.\n",
                         qUtf8Printable(path), qUtf8Printable(error->description));
            std::fflush(stderr);
        }
    }
    const double fileRate = audio ? audio->format.sampleRate : FileAudioInput::folderDefaultSampleRate;
    capture->rate = tapRate > 0.0 ? tapRate : fileRate;
    if (audio) {
        capture->decoded = true;
        capture->samples = fileRate == capture->rate ? std::move(audio->channelZero)
                                                     : convertSampleRate(audio->channelZero, fileRate, capture->rate);
    }
    return capture;
}

// A start whose preparation failed in a way it did not foresee (out of memory) fails.
AudioInputError unforeseenError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return {FileAudioInput::posixErrorDomain, EIO, QString::fromLocal8Bit(error.what())};
    } catch (...) {
        return {FileAudioInput::posixErrorDomain, EIO, QStringLiteral("the file could not be prepared")};
    }
}

}  // namespace

FileAudioInput::FileAudioInput(QString path)
    : path_(std::move(path)), self_(std::make_shared<FileAudioInput*>(this)) {}

FileAudioInput::FileAudioInput(ControlDirectory folder)
    : path_(folder.filePath(folderFileName)), folder_(std::move(folder)),
      self_(std::make_shared<FileAudioInput*>(this)) {}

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
    const std::optional<AudioInputFormat> format = readFormat();
    if (folder_) {
        return {format ? format->sampleRate : folderDefaultSampleRate, 1};
    }
    return format.value_or(AudioInputFormat{});
}

std::optional<AudioInputFormat> FileAudioInput::readFormat() const {
    const std::optional<ControlDirectory::FileStart> start =
        folder_ ? folder_->readFileStart(folderFileName, formatReadBytes) : readFileStart(path_, formatReadBytes);
    if (!start || (folder_ && start->fileSize > maximumFolderFileBytes)) {
        return std::nullopt;
    }
    try {
        const bool whole = start->bytes.size() >= start->fileSize;
        if (auto format = readWavFormat(bytesOf(start->bytes), whole ? WavExtent::whole : WavExtent::start)) {
            return format;
        }
        // The format chunk lies beyond the start, after long chunks of other kinds: the rare file
        // whose chunk headers are walked further in.
        const ReadAt readAt = [this](qint64 offset, qint64 size) {
            return folder_ ? folder_->readFileRange(folderFileName, offset, size) : readFileRange(path_, offset, size);
        };
        return formatFurtherIn(readAt, start->fileSize);
    } catch (const FormatError&) {
        return std::nullopt;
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
    if (running_) {
        Scheduler::current().scheduleMicrotask([answered = std::move(answered)] { answered(std::nullopt); });
        return;
    }
    running_ = true;
    const std::uint64_t attempt = ++starts_;
    // The capture is prepared from the file as it is now; the loop takes it over once it is made,
    // and only then reads it.
    runInBackground<std::shared_ptr<const Capture>>(
        wavFiles(), [path = path_, folder = folder_, tapRate = tapSampleRate_]() {
            return prepareCapture(path, folder, tapRate);
        })
        .onComplete([self = std::weak_ptr<FileAudioInput*>(self_), attempt, answered = std::move(answered)](
                        std::exception_ptr failure, const std::shared_ptr<const Capture>* capture) {
            const std::optional<AudioInputError> error = failure ? unforeseenError(failure) : (*capture)->error;
            // A start still current (not stopped, not followed by another start) begins or fails.
            if (const auto input = self.lock(); input && (*input)->running_ && (*input)->starts_ == attempt) {
                if (error) {
                    (*input)->running_ = false;
                } else {
                    (*input)->begin(*capture);
                }
            }
            answered(error);
        });
}

void FileAudioInput::begin(std::shared_ptr<const Capture> capture) {
    capture_ = std::move(capture);
    endOfFilePending_ = folder_.has_value() && capture_->decoded;
    startedAtMs_ = monotonicMs();
    blocksDelivered_ = 0;
    // Wake about twice per block; each wake delivers every block whose time has come.
    const double blockMs = 1000.0 * framesPerBuffer_ / capture_->rate;
    const auto tick = Milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(blockMs / 2)));
    timer_ = Scheduler::current().startPeriodicTimer(tick, [this] { deliverDueBlocks(); });
}

void FileAudioInput::stop() {
    timer_.cancel();
    endOfFilePending_ = false;
    running_ = false;
    capture_.reset();
}

void FileAudioInput::deliverDueBlocks() {
    // Held here: a tap may stop the input, which lets the input's hold go.
    const std::shared_ptr<const Capture> capture = capture_;
    const std::vector<float>& samples = capture->samples;
    const auto elapsedMs = static_cast<double>(monotonicMs() - startedAtMs_);
    const auto due = static_cast<std::int64_t>(std::floor(elapsedMs * capture->rate / 1000.0 / framesPerBuffer_));
    const auto frames = static_cast<std::size_t>(framesPerBuffer_);
    std::vector<float> block(frames);
    while (running_ && blocksDelivered_ < due) {
        const std::size_t first = static_cast<std::size_t>(blocksDelivered_) * frames;
        const std::size_t available = first < samples.size() ? std::min(frames, samples.size() - first) : 0;
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(std::min(first, samples.size())), available,
                    block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(available), block.end(), 0.0f);
        ++blocksDelivered_;
        if (tap_) {
            tap_(block);
        }
        if (endOfFilePending_ && first + frames >= samples.size()) {
            endOfFilePending_ = false;
            // One short append in the folder held open: cheap enough for the loop.
            QJsonObject line{{QStringLiteral("event"), fileEndedEvent},
                             {QStringLiteral("file"), folderFileName},
                             {QStringLiteral("frames"), static_cast<qint64>(samples.size())}};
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
