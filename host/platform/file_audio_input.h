#pragma once

#include "foundation/async/scheduler.h"
#include "host/control_directory.h"
#include "host/platform/audio_input.h"
#include "host/platform/wav_audio.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// An audio input that plays a WAV file as if it were the default microphone: for tests, and for
// end-to-end runs and demonstrations of the program (QUORBEL_AUDIO_INPUT_FOLDER).
//
// The file's first channel reaches the tap in blocks of the tap's size, converted to the tap's
// sample rate, on the loop's thread, paced in real time by the monotonic clock (monotonic_clock.h:
// the virtual clock in tests) from the moment the capture begins; every start plays the file from
// its beginning. A loop that was busy gets every block that fell due meanwhile at its next turn,
// so no audio is ever skipped, however loaded the machine. After the end of the file the input goes
// on delivering silent blocks, as a microphone does in a quiet room, until it is stopped.
//
// Nothing that grows with the file runs on the loop. inputFormat() reads only the start of the
// file (formatReadBytes) and its chunk headers, no sample (readWavFormat); when its format chunk
// lies further in, the chunk headers up to it one by one (a few dozen at most), never the whole
// file. A start reads, decodes and converts the file on a thread of its own and begins the capture
// on the loop once that is done, as a device opens: the start answers then, and the input counts
// as running from start() on. A stop() before the answer ends the capture before it begins (the
// answer still comes, once); a later start plays anew, and what an earlier start prepared never
// plays nor answers for it.
//
// Two sources:
// - a file path (tests): the "device" is present while the file exists. The format is read from
//   the file at every inputFormat(); a file that does not read as a WAV document gives an unusable
//   format (0 Hz, no channels), and a start without a decodable file fails with the error that
//   reading or decoding it gave (domain "posix" with the errno, or "quorbel.wav" with code 1);
// - a folder (the program): "input.wav" in it, read anew at every inputFormat() and every start, by
//   plain name without following links and at most maximumFolderFileBytes. The device is always
//   present; its format is the file's rate, mono, or 48 kHz mono while there is no readable file.
//   No file, or one that does not decode, is a silent microphone (the latter also said once per
//   start on stderr). Once a capture has delivered the whole file to the tap, the input appends one
//   line {"event":"fileEnded","file":"input.wav","frames":n} to "captures.jsonl" in the folder (n:
//   the frames delivered, at the capture's rate), so that a harness knows when the speaker is done
//   without guessing from the file's length. A capture stopped before the end writes nothing.
class FileAudioInput final : public AudioInput {
public:
    explicit FileAudioInput(QString path);
    explicit FileAudioInput(ControlDirectory folder);
    ~FileAudioInput() override;

    const QString& path() const { return path_; }

    bool hasDefaultDevice() override;
    AudioInputFormat inputFormat() override;
    void installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) override;
    void removeTap() override;
    void start(AudioInputStartAnswer answered) override;
    void stop() override;
    bool isRunning() const override { return running_; }

    static const QString wavErrorDomain;
    static const QString posixErrorDomain;
    // The file a folder input plays.
    static const QString folderFileName;
    // The journal of a folder input, and the event of a file played to its end.
    static const QString folderJournalName;
    static const QString fileEndedEvent;
    static constexpr qint64 maximumFolderFileBytes = 16 * 1024 * 1024;
    // How much of the file's start inputFormat() reads for the format.
    static constexpr qint64 formatReadBytes = 64 * 1024;
    // A folder input's format while it has no decodable file.
    static constexpr double folderDefaultSampleRate = 48000.0;

    // What a start plays, made off the loop and never changed once the loop has it.
    struct Capture;

private:
    std::optional<AudioInputFormat> readFormat() const;
    // Begins the capture a start prepared.
    void begin(std::shared_ptr<const Capture> capture);
    void deliverDueBlocks();

    QString path_;
    std::optional<ControlDirectory> folder_;
    std::shared_ptr<const Capture> capture_;
    AudioInputTap tap_;
    // The rate the tap asked for (0: the file's own).
    double tapSampleRate_ = 0.0;
    int framesPerBuffer_ = 1024;
    bool running_ = false;
    // Counts the starts, so that an answer arriving after a stop and a new start is known as an
    // earlier start's.
    std::uint64_t starts_ = 0;
    std::int64_t startedAtMs_ = 0;
    std::int64_t blocksDelivered_ = 0;
    // A folder capture that plays a decoded file and has not yet said that it reached its end.
    bool endOfFilePending_ = false;
    TimerHandle timer_;
    // How a start's answer finds this input, while it exists.
    std::shared_ptr<FileAudioInput*> self_;
};

// `samples` at `fromRate` as they sound at `toRate` (linear interpolation; the same samples when
// the rates are equal). Both rates must be above 0.
std::vector<float> convertSampleRate(const std::vector<float>& samples, double fromRate, double toRate);

}  // namespace quorbel
