#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace quorbel {

enum class PcmPlaybackState {
    // Audio is being played or waits for more.
    playing,
    // endOfStream() was called and the last appended frame has been played.
    drained,
    // The device failed; nothing more will be played.
    failed,
};

// One stream of 16-bit mono audio going out to the sound device. Used on the loop's thread.
class PcmPlayback {
public:
    virtual ~PcmPlayback() = default;
    // Queues frames behind those already appended.
    virtual void append(std::span<const std::int16_t> frames) = 0;
    // No more frames come; the playback drains what it has.
    virtual void endOfStream() = 0;
    // Drops everything at once; nothing more is heard.
    virtual void stop() = 0;
    // Frames played so far.
    virtual std::int64_t playedFrames() = 0;
    virtual PcmPlaybackState state() = 0;
};

// The machine's sound output.
class PcmOutput {
public:
    virtual ~PcmOutput() = default;
    // A started playback on the default output device; null when there is no device or it refused.
    virtual std::unique_ptr<PcmPlayback> open(int sampleRate, float volume) = 0;
};

}  // namespace quorbel
