#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/models/microphone_reading.h"

namespace quorbel {

// The microphone and its input level. Between start and stop, every level sample of the host
// becomes a reading; each listening sequence starts from the silent reading.
class Microphone {
public:
    virtual ~Microphone() = default;

    // Fails with a StateError while already active, with ExternalCapabilityFailure when the host
    // refuses.
    virtual Future<void> start() = 0;
    // Does nothing when not active.
    virtual Future<void> stop() = 0;
    // The readings; its errors are format errors of malformed level samples and the errors of the
    // host's level stream.
    virtual BroadcastStream<MicrophoneReading>& readings() = 0;
};

}  // namespace quorbel
