#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/interfaces/audio_permissions.h"
#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/models/speech_recognition_values.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/bounded_speech_recognition.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorbel {

enum class ProfileSpeechInputStatus {
    idle,
    recording,
    processing,
    disposed,
};

// The member's name ("recording"), for logs and test names.
QString profileSpeechInputStatusName(ProfileSpeechInputStatus status);

// One published state of the profile dictation: where it stands and the input level to show.
struct ProfileSpeechInputState {
    ProfileSpeechInputStatus status = ProfileSpeechInputStatus::idle;
    MicrophoneReading reading = MicrophoneReading::silent();

    bool operator==(const ProfileSpeechInputState&) const = default;
};

// The small dictation of the profile answers (the learner's name, typed or spoken) and the voice
// of the tutor's profile questions. A screen gets one from SpeechInputService::startProfileInput
// (or ConversationService::startProfileInput), listens to `states` and disposes it when it leaves.
//
//   idle --start--> recording (again with every live snapshot's level) --stop--> processing --> idle
//   any --cancel--> idle;  any --dispose--> idle, then disposed (the stream then closes)
//
// A refused permission leaves the session idle without a state or a failure: the screen learns of
// it from the permissions themselves. Refusals (StateError) are thrown by the call itself; failures
// of the recognizer or of the tutor-speech hand-off come through the returned future, after `idle`
// with the silent level has been published. Recording start and stop run under the bounds of
// BoundedSpeechRecognition, so every call ends.
//
// Start, cancel and dispose move a generation on; a start or stop overtaken by them publishes
// nothing more (a stop then fails with "Profile speech input was cancelled.", so a stale
// transcript is never applied). Loop thread only; owned by a shared pointer.
class ProfileSpeechInputSession final : public std::enable_shared_from_this<ProfileSpeechInputSession> {
public:
    // Silences the tutor before listening; may fail with the hand-off time-out.
    using InterruptTutorSpeech = std::function<Future<void>()>;

    static std::shared_ptr<ProfileSpeechInputSession> create(std::shared_ptr<AudioPermissions> permissions,
                                                             std::shared_ptr<BoundedSpeechRecognition> recognition,
                                                             std::shared_ptr<SpeechOutputService> speechOutput,
                                                             InterruptTutorSpeech interruptTutorSpeech);

    // Every published state, in order; closed after `disposed`.
    BroadcastStream<ProfileSpeechInputState>& states() { return states_; }
    // The last published state; `idle` with the silent reading before any.
    const ProfileSpeechInputState& currentState() const { return state_; }
    bool isDisposed() const { return disposed_; }

    // Asks for the microphone, then for speech recognition, silences the tutor and starts
    // recognising in `dialect`; publishes `recording`. Does nothing unless `idle`. Throws
    // "Profile speech input is disposed." after dispose.
    Future<void> start(EnglishDialect dialect);
    // Ends the recording and answers what was recognised (also an empty transcript: the screen
    // decides). Publishes `processing`, then `idle` with the result's reading. Throws "Profile speech
    // input is not recording." unless `recording`, and the disposed refusal after dispose.
    Future<SpeechRecognitionResult> stop();
    // Abandons a recording or its processing and publishes `idle`. Nothing after dispose. A
    // recognizer that fails to cancel still leaves the session `idle`; its failure is rethrown.
    Future<void> cancel();
    // Cancels, publishes `disposed` and closes `states`; a failure of the cancel is rethrown after.
    Future<void> dispose();

    // The tutor's voice for the profile questions; these pass through to the speech output and
    // are not refused after dispose.
    // Appends one text to the speech queue; completes when it has been spoken.
    Future<void> speak(QString text, QString voiceId);
    // Speaks one text in place of everything queued.
    Future<void> replay(QString text, QString voiceId);
    // Plays the current question again as a plan of that one text, in place of everything queued.
    Future<void> replayCurrentQuestion(QString text, QString voiceId);

private:
    ProfileSpeechInputSession() = default;

    bool isCurrent(std::uint64_t token) const { return !disposed_ && generation_ == token; }
    void throwIfDisposed() const;
    void publish(ProfileSpeechInputStatus status, const MicrophoneReading& reading);
    void cancelSnapshots();
    // The work of a start after its checks and of a stop after `processing`; `token` is the
    // generation they belong to.
    Future<void> startRecording(EnglishDialect dialect, std::uint64_t token);
    Future<SpeechRecognitionResult> finishRecording(std::uint64_t token);

    std::shared_ptr<AudioPermissions> permissions_;
    std::shared_ptr<BoundedSpeechRecognition> recognition_;
    std::shared_ptr<SpeechOutputService> speechOutput_;
    InterruptTutorSpeech interruptTutorSpeech_;
    BroadcastStream<ProfileSpeechInputState> states_;
    StreamSubscription snapshots_;
    ProfileSpeechInputState state_;
    bool disposed_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace quorbel
