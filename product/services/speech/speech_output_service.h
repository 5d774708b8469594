#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/speech_synthesis.h"
#include "product/services/speech/speech_plan.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

class VoicePreviewSession;

// The one way the application speaks: a serial queue of utterances and voice previews handed one
// at a time to the host's synthesizer. Only one command is active at a time; a stop of the active
// command holds the queue until the host has stopped (at most one second), and every
// replace, plan, preview or explicit stop clears what is queued. Of several replacements waiting
// for a stop, only the latest is spoken.
//
// One instance for the whole run, owned by the composition; everything runs on the loop.
class SpeechOutputService : public std::enable_shared_from_this<SpeechOutputService> {
public:
    static constexpr std::chrono::milliseconds stopTimeout{1000};

    static std::shared_ptr<SpeechOutputService> create(std::shared_ptr<SpeechSynthesis> synthesis);

    // Appends one utterance (with the host's lead-in) and completes when it has ended: spoken,
    // skipped or stopped; fails with the error of speaking it.
    Future<void> enqueue(QString text, QString voiceId);
    // The same with the pause the host keeps after the utterance.
    Future<void> enqueue(QString text, QString voiceId, std::chrono::microseconds postUtteranceDelay);
    // Silences everything, then, unless a later stop overtook it, speaks this one text without
    // lead-in; completes when it has ended, or at once when overtaken.
    Future<void> replace(QString text, QString voiceId);
    // Silences everything, then, unless overtaken, plays every utterance of the plan in order under
    // one operation id. Completes when all have ended; fails with the first error after that.
    Future<void> playPlan(SpeechPlan plan, QString voiceId);
    // Completes when the queue is empty and no command is active any more. A call while a stop is
    // already under way waits for that stop.
    Future<void> stopAndClear();
    // A command is active or queued, or a stop is under way.
    bool isBusy() const;
    // Asks the host to warm each distinct voice id once, trimmed, in first-seen order; missing and
    // blank ids are skipped. Does not wait; failures are ignored.
    void prepareVoices(const std::vector<std::optional<QString>>& voiceIds);
    // A latency mark for the host's speech trace.
    void mark(const QString& name);
    // A preview session whose previews play through this service.
    std::shared_ptr<VoicePreviewSession> startVoicePreviewSession();

    // Called whenever a command becomes active and whenever the active command ends by itself
    // (not when it is stopped). Empty: none.
    void setActivityListener(std::function<void()> listener) { activityListener_ = std::move(listener); }
    // Rises with every stopAndClear (and so with every replace and plan): a speaker that noted it
    // before waiting learns whether another request silenced the speech meanwhile.
    std::uint64_t clearGeneration() const { return clearGeneration_; }
    // Native stops that did not finish within stopTimeout.
    int stopTimeoutCount() const { return stopTimeoutCount_; }

private:
    struct Command;
    using CommandPtr = std::shared_ptr<Command>;

    explicit SpeechOutputService(std::shared_ptr<SpeechSynthesis> synthesis);

    Future<void> enqueueCommand(QString text, QString voiceId,
                                std::optional<std::chrono::microseconds> postUtteranceDelay);
    Future<VoicePreviewPlayback> startPreview(QString text, QString voiceId);
    Future<void> runSpeak(CommandPtr command);
    Future<void> runPreview(CommandPtr command);
    Future<void> stopActive(CommandPtr command);
    // Stops and clears; true when no later stopAndClear ran while this one waited.
    Future<bool> latestIntent();
    void append(CommandPtr command);
    void drain();
    // The active command ended by itself.
    void finishActive(const CommandPtr& command);
    void notifyActivity();
    std::int64_t nextOperationNumber();

    std::shared_ptr<SpeechSynthesis> synthesis_;
    std::function<void()> activityListener_;
    std::deque<CommandPtr> queue_;
    CommandPtr active_;
    std::optional<Future<void>> pendingStop_;
    int stopTimeoutCount_ = 0;
    std::uint64_t clearGeneration_ = 0;
    std::int64_t lastOperationNumber_ = 0;
};

}  // namespace quorbel
