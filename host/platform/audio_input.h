#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace quorbel {

// The sample rate and channel count of an audio input as its device delivers it.
struct AudioInputFormat {
    double sampleRate = 0.0;
    int channelCount = 0;

    bool operator==(const AudioInputFormat&) const = default;
};

// Why an audio input could not start, in the platform's own terms: the area that reported it (the
// backend's error domain) and its numeric code. `description` is for logs only.
struct AudioInputError {
    QString domain;
    std::int64_t code = 0;
    QString description;
};

// Receives the captured audio, one block of `framesPerBuffer` frames at a time: the samples of the
// first channel only, as floats in -1..1. Called on the backend's capture thread (which may or may
// not be the loop's), one call at a time; the span is valid for the call only. A tap must touch
// only state that is safe to use from that thread.
using AudioInputTap = std::function<void(std::span<const float> channelZero)>;

// What a start came to: nothing when the device runs, or why it could not start.
using AudioInputStartAnswer = std::function<void(std::optional<AudioInputError> error)>;

// The default audio input of this machine, used the way a capture engine is used: read the format,
// install one tap, start, stop, remove the tap. An input serves one user at a time; the bridges
// that capture share one AudioInputLease, and only the holder touches the input.
//
// Every function is called on the loop's thread.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Whether the machine has a default audio input device now.
    virtual bool hasDefaultDevice() = 0;
    // The default device's format. A format the device cannot give has a sample rate or channel
    // count of 0.
    virtual AudioInputFormat inputFormat() = 0;

    // Installs the one tap, replacing an earlier one; blocks of `framesPerBuffer` frames of the
    // given format reach it while the input runs.
    virtual void installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) = 0;
    // Removes the tap. Once it returns, the tap is never called again.
    virtual void removeTap() = 0;

    // Starts capturing into the installed tap without waiting for the device to open. `answered`
    // runs once, later, on the loop's thread (never inside start): with nothing once the device
    // runs, or with the reason it could not start. An error leaves the input stopped. The input
    // counts as running from start() until stop() or until the start fails; a stop() before the
    // answer ends the capture as soon as it begins, and the answer still comes. Starting an input
    // that runs answers nothing.
    virtual void start(AudioInputStartAnswer answered) = 0;
    // Stops capturing. Once it returns, the tap is never called again until the next start.
    // Stopping an input that does not run does nothing.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace quorbel
