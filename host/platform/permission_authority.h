#pragma once

#include <functional>

namespace quorbel {

// The platform's privacy authorizations of the two capabilities that spoken practice needs. Each
// is read as the platform numbers it, and the two numberings differ:
//
//   value   microphone capture   speech recognition
//   0       not determined       not determined
//   1       restricted           denied
//   2       denied               restricted
//   3       authorized           authorized
//
// Any other value is possible and means neither. Requests may show a system prompt; their
// completion runs on the loop's thread (a backend whose platform answers elsewhere posts back
// first), at once or later, exactly once.
class PermissionAuthority {
public:
    static constexpr int notDetermined = 0;
    static constexpr int authorized = 3;

    virtual ~PermissionAuthority() = default;

    virtual int microphoneAuthorization() = 0;
    virtual int speechRecognitionAuthorization() = 0;

    // Asks for microphone access; the completion gets whether it was granted.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
    // Asks for speech-recognition authorization; the completion gets the new authorization value.
    virtual void requestSpeechRecognitionAuthorization(std::function<void(int authorization)> completion) = 0;
};

// Linux has no privacy prompts: an application may use the microphone and recognise speech
// locally, so both capabilities are always authorized and a request is granted at once.
class OpenPermissionAuthority final : public PermissionAuthority {
public:
    int microphoneAuthorization() override { return authorized; }
    int speechRecognitionAuthorization() override { return authorized; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override { completion(true); }
    void requestSpeechRecognitionAuthorization(std::function<void(int authorization)> completion) override {
        completion(authorized);
    }
};

}  // namespace quorbel
