#pragma once

#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace quorbel {

// The one process-wide lease on the audio input. Whoever holds it may run a tap on the audio
// input; everyone else is refused, so microphone capture and speech recognition never run at the
// same time. Not re-entrant: an owner that already holds the lease is refused too.
//
// How a capturing bridge uses it (the microphone bridge does exactly this; speech recognition
// does the same with its own owner id):
//   1. Draw an owner id once, at construction (QUuid::createUuid()).
//   2. At start, after the checks that need nothing set up and before touching the audio input,
//      call acquire(ownerId). False: answer the channel error AudioInputLease::busyCode
//      ("audio_input_busy") and change nothing.
//   3. From then on every failure path and the stop run the bridge's clean-up, whose last step is
//      release(ownerId), after the input is stopped and its tap removed.
// Both bridges capture from the one AudioInput of HostPlatform, installing their own tap while they
// hold the lease. The tap receives the first channel at the device's own rate (inputFormat()), so
// a consumer that needs another rate, as the recognizer's 16 kHz, converts in its tap or after it.
// MicrophoneLevelCalibration and MicrophoneLevelSignal serve recognition's levels the same way.
// acquire and release lock for their own duration only and may be called from any thread.
class AudioInputLease {
public:
    static const QString busyCode;

    // The lease of this process, created on first use and never destroyed.
    static const std::shared_ptr<AudioInputLease>& shared();

    // Takes the lease for `owner` if nobody holds it; returns whether it did.
    bool acquire(const QUuid& owner);
    // Frees the lease if `owner` holds it; otherwise changes nothing.
    void release(const QUuid& owner);

    std::optional<QUuid> owner() const;

private:
    mutable std::mutex lock_;
    std::optional<QUuid> owner_;
};

}  // namespace quorbel
