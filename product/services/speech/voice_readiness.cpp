/*
 * Re-warms the configured voice pair from three triggers: a configuration change, a return to the
 * foreground and an idle timer. All of them end in prepare(), which remembers the pair, sends it
 * to the speech output and restarts the count. Speech activity restarts the count too, and whether
 * idleTimer_ is set tells if counting is on at all.
 */
#include "product/services/speech/voice_readiness.h"

#include "product/services/speech/speech_output_service.h"

#include <QStringList>

namespace quorbel {

namespace {

// The joined form serves as the comparison key, so order and gaps count: a female voice "a"
// without a male one gives "a|null", which differs from "null|a".
QString joinedVoices(const std::vector<std::optional<QString>>& voices) {
    QStringList parts;
    for (const auto& voice : voices) {
        parts.append(voice.value_or(QStringLiteral("null")));
    }
    return parts.join(QLatin1Char('|'));
}

}  // namespace

std::shared_ptr<VoiceReadiness> VoiceReadiness::create(std::shared_ptr<SpeechOutputService> speechOutput,
                                                       ConfigurationSource configuration,
                                                       std::chrono::milliseconds interval) {
    return std::shared_ptr<VoiceReadiness>(
        new VoiceReadiness(std::move(speechOutput), std::move(configuration), interval));
}

VoiceReadiness::VoiceReadiness(std::shared_ptr<SpeechOutputService> speechOutput, ConfigurationSource configuration,
                               std::chrono::milliseconds interval)
    : speechOutput_(std::move(speechOutput)), configuration_(std::move(configuration)), interval_(interval) {}

VoiceReadiness::~VoiceReadiness() {
    if (idleTimer_) {
        idleTimer_->cancel();
    }
}

void VoiceReadiness::start() {
    // The speech output keeps this listener while this object holds the speech output, so a strong
    // capture would make a cycle that frees neither.
    speechOutput_->setActivityListener([weak = weak_from_this()]() {
        if (auto self = weak.lock()) {
            self->restartCount();
        }
    });
    schedule();
}

void VoiceReadiness::configurationChanged() {
    const auto voices = currentVoices();
    if (!voices || joinedVoices(*voices) == lastPreparedVoices_) {
        return;
    }
    prepare();
}

void VoiceReadiness::didChangeLifecycle(ApplicationLifecycleState state) {
    switch (state) {
    case ApplicationLifecycleState::inactive:
        // Leaves the count running, but makes the next resumed report count as a return that warms
        // the voices.
        lifecycleSeen_ = true;
        break;
    case ApplicationLifecycleState::hidden:
    case ApplicationLifecycleState::paused:
        lifecycleSeen_ = true;
        if (idleTimer_) {
            idleTimer_->cancel();
            // Resetting the handle, not just cancelling it, is what stops restartCount() from
            // starting a new count while hidden.
            idleTimer_.reset();
        }
        break;
    case ApplicationLifecycleState::resumed: {
        start();
        // Read before the flag is set, or the first report would look like a return. At launch
        // with a pair already warmed, seenBefore is false and nothing is sent again; without one,
        // prepare() still runs.
        const bool seenBefore = lifecycleSeen_;
        lifecycleSeen_ = true;
        // The first report of a run is the launch itself, which the configuration already covers.
        if (seenBefore || !lastPreparedVoices_) {
            prepare();
        }
        break;
    }
    case ApplicationLifecycleState::detached:
        break;
    }
}

void VoiceReadiness::dispose() {
    speechOutput_->setActivityListener({});
    if (idleTimer_) {
        idleTimer_->cancel();
        idleTimer_.reset();
    }
}

std::optional<std::vector<std::optional<QString>>> VoiceReadiness::currentVoices() const {
    const std::optional<UserConfiguration> configuration = configuration_();
    // Without a configuration there is no pair, so callers skip warming and the remembered pair
    // stays as it was.
    if (!configuration) {
        return std::nullopt;
    }
    const EnglishDialect dialect = configuration->currentEnglishDialect();
    return std::vector<std::optional<QString>>{configuration->voiceId(dialect, TutorVoiceGender::female),
                                               configuration->voiceId(dialect, TutorVoiceGender::male)};
}

void VoiceReadiness::prepare() {
    const auto voices = currentVoices();
    if (!voices) {
        return;
    }
    lastPreparedVoices_ = joinedVoices(*voices);
    speechOutput_->prepareVoices(*voices);
    restartCount();
}

void VoiceReadiness::schedule() {
    if (idleTimer_) {
        idleTimer_->cancel();
    }
    idleTimer_ = Scheduler::current().startTimer(interval_, [weak = weak_from_this()]() {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Speech under way when the count ends skips this warming, and the next chance comes a
        // full interval later.
        if (!self->speechOutput_->isBusy()) {
            self->prepare();
        }
        // Each timer fires once, so the count is renewed here whether or not voices were warmed.
        // After prepare() this replaces the timer it has just started, leaving a single one.
        self->schedule();
    });
}

void VoiceReadiness::restartCount() {
    // Without a running count (the application is hidden) activity restarts nothing.
    if (idleTimer_) {
        schedule();
    }
}

}  // namespace quorbel
