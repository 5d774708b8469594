#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/audio_input.h"
#include "host/platform/wav_audio.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorbel {

// An audio input for tests that plays a WAV file as if it were the default microphone (the program
// itself never uses it). The file's first channel reaches the tap in blocks, paced by the
// current scheduler's clock at the file's own sample rate, on the loop's thread; every start plays
// the file from its beginning. After the end of the file the input goes on delivering silent
// blocks, as a microphone does in a quiet room, until it is stopped.
//
// The "device" is present while the file exists. The format is read from the file at every
// inputFormat(); a file that does not decode gives an unusable format (0 Hz, no channels), and a
// start without a decodable file fails with the error that reading or decoding it gave (domain
// "posix" with the errno, or "quorbel.wav" with code 1).
class FileAudioInput final : public AudioInput {
public:
    explicit FileAudioInput(QString path);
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

private:
    std::optional<AudioInputError> load();
    std::optional<AudioInputError> begin();
    void deliverDueBlocks();

    QString path_;
    std::shared_ptr<const WavAudio> audio_;
    AudioInputTap tap_;
    int framesPerBuffer_ = 1024;
    bool running_ = false;
    std::int64_t startedAtMs_ = 0;
    std::int64_t blocksDelivered_ = 0;
    TimerHandle timer_;
};

}  // namespace quorbel
