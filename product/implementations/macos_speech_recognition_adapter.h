#pragma once

#include "foundation/channels/channel_registry.h"
#include "product/interfaces/speech_recognition.h"

#include <memory>

namespace quorbel {

// Speech recognition over the host's channels quorbel/speech_recognition ("prepare", "check",
// "start", "stop", "cancel") and quorbel/speech_recognition/updates. Active from the start call, before the host
// answers, until a stop or cancel ends (either way) or a start fails. Each start listens to the
// update stream first and then asks the host to start; whatever ends the recognition cancels the
// listen. Every value from the host is checked (text, finite and non-negative numbers, levels
// clamped to 0..1): a malformed update becomes a format error on the snapshot stream and a
// malformed stop answer fails the stop. A stop error whose details name the final attempt becomes
// SpeechRecognitionAttemptFailure; every other channel error the capability failure with its code.
class MacosSpeechRecognitionAdapter final : public SpeechRecognition {
public:
    static const QString alreadyActiveMessage;
    static const QString notActiveMessage;

    explicit MacosSpeechRecognitionAdapter(ChannelRegistry& registry = ChannelRegistry::shared());
    ~MacosSpeechRecognitionAdapter() override;
    MacosSpeechRecognitionAdapter(const MacosSpeechRecognitionAdapter&) = delete;
    MacosSpeechRecognitionAdapter& operator=(const MacosSpeechRecognitionAdapter&) = delete;

    Future<void> start(EnglishDialect dialect) override;
    Future<SpeechRecognitionResult> stop() override;
    Future<void> cancel() override;
    Future<void> check(EnglishDialect dialect) override;
    // Asks the host to load the dialect's recognizer; the answer and any failure are not waited for.
    void prepare(EnglishDialect dialect) override;
    BroadcastStream<SpeechRecognitionSnapshot>& snapshots() override;

    bool isActive() const;
    const SpeechRecognitionSnapshot& lastSnapshot() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorbel
