#pragma once

#include "host/platform/pcm_output.h"

#include <QAudioDevice>

#include <functional>

namespace quorbel {

// The default sound output through Qt Multimedia (QMediaDevices, QAudioSink in push mode), on the
// loop's thread. Frames wait in memory until the sink has room; the synthesizer's regular look at
// the playback hands them over. Drained means: every frame written, the sink has reported them
// processed, and it has run dry (or, should it never say so, its buffer's length has passed).
class QtPcmOutput final : public PcmOutput {
public:
    using DeviceSource = std::function<QAudioDevice()>;

    // `device` gives the device to open; by default the system's default output, asked anew for
    // every playback so that a device plugged in later is used.
    explicit QtPcmOutput(DeviceSource device = {});

    std::unique_ptr<PcmPlayback> open(int sampleRate, float volume) override;

private:
    DeviceSource device_;
};

}  // namespace quorbel
