#pragma once

#include "foundation/errors/errors.h"
#include "host/platform/permission_authority.h"

#include <deque>
#include <utility>

namespace quorbel {

// A permission authority for tests and the scripted modes: answers the values it is given and
// keeps every request waiting, like an open system prompt, until the caller answers it.
class FakePermissionAuthority final : public PermissionAuthority {
public:
    FakePermissionAuthority(int microphone = authorized, int speechRecognition = authorized)
        : microphone_(microphone), speechRecognition_(speechRecognition) {}

    int microphoneAuthorization() override { return microphone_; }
    int speechRecognitionAuthorization() override { return speechRecognition_; }

    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override {
        microphoneRequests_.push_back(std::move(completion));
    }
    void requestSpeechRecognitionAuthorization(std::function<void(int authorization)> completion) override {
        speechRecognitionRequests_.push_back(std::move(completion));
    }

    void setMicrophone(int value) { microphone_ = value; }
    void setSpeechRecognition(int value) { speechRecognition_ = value; }

    int pendingMicrophoneRequests() const { return static_cast<int>(microphoneRequests_.size()); }
    int pendingSpeechRecognitionRequests() const { return static_cast<int>(speechRecognitionRequests_.size()); }

    // The learner answers the oldest microphone prompt; the status follows the answer.
    void answerMicrophoneRequest(bool granted) {
        auto completion = takeFirst(microphoneRequests_);
        microphone_ = granted ? authorized : 2;
        completion(granted);
    }
    // The oldest speech-recognition prompt ends with `authorization` as the new status.
    void answerSpeechRecognitionRequest(int authorization) {
        auto completion = takeFirst(speechRecognitionRequests_);
        speechRecognition_ = authorization;
        completion(authorization);
    }

private:
    template <class F>
    static F takeFirst(std::deque<F>& queue) {
        if (queue.empty()) {
            throw StateError(QStringLiteral("No permission request is waiting."));
        }
        F first = std::move(queue.front());
        queue.pop_front();
        return first;
    }

    int microphone_;
    int speechRecognition_;
    std::deque<std::function<void(bool)>> microphoneRequests_;
    std::deque<std::function<void(int)>> speechRecognitionRequests_;
};

}  // namespace quorbel
