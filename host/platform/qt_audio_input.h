#pragma once

#include "host/platform/audio_input.h"

#include <QAudioDevice>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// The machine's default audio input through Qt Multimedia (QMediaDevices, QAudioSource). Capture
// runs on a thread of its own: the audio source lives there and its data are cut into blocks of
// the first channel there, so the tap runs on that thread. start() does not wait for the capture
// thread: the device opens there and its answer comes back to the loop as a background arrival of
// the current scheduler. stop() and removeTap() do not wait for the capture thread either: they close the tap's gate, which waits at most for a block being handed over,
// so the tap is never called once they return; the device is closed on the capture thread after.
//
// The default device is looked up on the capture thread too, from construction on, and again
// whenever Qt reports that the inputs changed or the loop has read it; hasDefaultDevice() and
// inputFormat() read the device last seen, so the loop never waits for the sound server, not even
// for its first answer (the first look-up connects to it). Until that first look-up has ended, the
// device counts as present with provisionalFormat, and a start opens the device that the capture
// thread has found by then (it looks up before it starts), or fails with an open error when there
// is none.
//
// The device's preferred format is used as it is: its sample rate, its channel count and its
// sample encoding (unsigned 8-bit, 16- or 32-bit integers, or floats; any other encoding makes the
// format unusable). A start that Qt refuses fails with the domain "QAudio" and the number of
// QAudio::Error (1 open error, 2 I/O error, 3 underrun, 4 fatal error).
class QtAudioInput final : public AudioInput {
public:
    // Finds the default input device (on the capture thread); by default QMediaDevices does.
    using DeviceLookUp = std::function<QAudioDevice()>;
    // The format told while the first look-up runs: a rate and channel count that every sound
    // server converts to and from.
    static constexpr AudioInputFormat provisionalFormat{48000.0, 1};

    explicit QtAudioInput(DeviceLookUp lookUp = {});
    ~QtAudioInput() override;

    bool hasDefaultDevice() override;
    AudioInputFormat inputFormat() override;
    void installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) override;
    void removeTap() override;
    void start(AudioInputStartAnswer answered) override;
    void stop() override;
    bool isRunning() const override { return running_; }

    static const QString errorDomain;

    struct TapGate;
    struct DefaultDevice;

private:
    class Capture;
    // The default device as last seen on the capture thread; none before the first look-up ended.
    std::optional<QAudioDevice> device() const;
    // Stops the capture and ends its thread; a later start begins a new thread.
    void shutDown();

    QThread thread_;
    std::unique_ptr<Capture> capture_;
    std::shared_ptr<DefaultDevice> defaultDevice_;
    AudioInputFormat tapFormat_;
    int framesPerBuffer_ = 1024;
    AudioInputTap tap_;
    // The gate of the capture started last.
    std::shared_ptr<TapGate> gate_;
    bool running_ = false;
    // Counts the starts, so that the late answer of a start that was stopped and started again
    // leaves the newer capture alone.
    std::uint64_t starts_ = 0;
    // The answers of starts find the input through this, or find it gone.
    std::shared_ptr<QtAudioInput*> self_;
};

}  // namespace quorbel
