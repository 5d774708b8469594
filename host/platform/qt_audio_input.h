#pragma once

#include "host/platform/audio_input.h"

#include <QThread>

#include <memory>

namespace quorbel {

// The machine's default audio input through Qt Multimedia (QMediaDevices, QAudioSource). Capture
// runs on a thread of its own: the audio source lives there and its data are cut into blocks of
// the first channel there, so the tap runs on that thread. start() waits until the capture thread
// has opened the device (its answer is the device's). stop() and removeTap() do not wait for the
// capture thread: they close the tap's gate, which waits at most for a block being handed over,
// so the tap is never called once they return; the device is closed on the capture thread after.
//
// The device's preferred format is used as it is: its sample rate, its channel count and its
// sample encoding (unsigned 8-bit, 16- or 32-bit integers, or floats; any other encoding makes the
// format unusable). A start that Qt refuses fails with the domain "QAudio" and the number of
// QAudio::Error (1 open error, 2 I/O error, 3 underrun, 4 fatal error).
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    bool hasDefaultDevice() override;
    AudioInputFormat inputFormat() override;
    void installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) override;
    void removeTap() override;
    std::optional<AudioInputError> start() override;
    void stop() override;
    bool isRunning() const override { return running_; }

    static const QString errorDomain;

    struct TapGate;

private:
    class Capture;
    // Stops the capture and ends its thread; a later start begins a new thread.
    void shutDown();

    QThread thread_;
    std::unique_ptr<Capture> capture_;
    AudioInputFormat tapFormat_;
    int framesPerBuffer_ = 1024;
    AudioInputTap tap_;
    // The gate of the capture started last.
    std::shared_ptr<TapGate> gate_;
    bool running_ = false;
};

}  // namespace quorbel
