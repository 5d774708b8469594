#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/models/speech_recognition_values.h"

namespace quorbel {

// The platform's speech recognition of the learner's English.
class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;

    // Starts native recognition in the dialect. Fails with a StateError while active, with
    // ExternalCapabilityFailure when the host refuses.
    virtual Future<void> start(EnglishDialect dialect) = 0;
    // Ends the recognition with its final transcript. Fails with SpeechRecognitionAttemptFailure
    // when the host's attempts failed, with another ExternalCapabilityFailure otherwise.
    virtual Future<SpeechRecognitionResult> stop() = 0;
    // Abandons the recognition.
    virtual Future<void> cancel() = 0;
    // Looks again at what a recognition in the dialect needs set up on this computer (its speech
    // model), without listening: completes when a start would find it usable, fails with the
    // ExternalCapabilityFailure a start would fail with when not.
    virtual Future<void> check(EnglishDialect dialect) = 0;
    // Lets the recognizer of the dialect get ready (load its models) ahead of a recognition that
    // may come soon, without waiting for it; a recognition that starts cold still works. Never
    // fails: nothing is lost when the recognizer cannot get ready now.
    virtual void prepare(EnglishDialect dialect) { static_cast<void>(dialect); }
    // The live snapshots while a recognition runs; errors are malformed updates and the host's
    // stream errors.
    virtual BroadcastStream<SpeechRecognitionSnapshot>& snapshots() = 0;
};

}  // namespace quorbel
