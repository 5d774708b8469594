#pragma once

#include "foundation/async/scheduler.h"
#include "product/models/user_configuration.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

class SpeechOutputService;

// Where the application stands in its lifecycle, as the screen host reports it.
enum class ApplicationLifecycleState { inactive, hidden, paused, resumed, detached };

// Keeps the two voices of the current dialect (the configured female and male voice) warm: the
// host's synthesizer answers the first utterance in a voice late when that voice has not been used
// for a while. Warms when the pair changes, when the application comes back to the foreground, and
// after every 120 seconds without speech activity while the speech output is idle. Speaks nothing;
// warming is a request the host answers at once.
//
// Owned by the screen host, which feeds it the configuration changes and the lifecycle.
class VoiceReadiness : public std::enable_shared_from_this<VoiceReadiness> {
public:
    using ConfigurationSource = std::function<std::optional<UserConfiguration>()>;
    static constexpr std::chrono::milliseconds defaultInterval{120'000};

    static std::shared_ptr<VoiceReadiness> create(std::shared_ptr<SpeechOutputService> speechOutput,
                                                  ConfigurationSource configuration,
                                                  std::chrono::milliseconds interval = defaultInterval);
    ~VoiceReadiness();

    // Listens to the speech output's activity and starts the idle count.
    void start();
    // The state store changed: warms when the current dialect's pair differs from the last one warmed.
    void configurationChanged();
    void didChangeLifecycle(ApplicationLifecycleState state);
    // Stops listening and counting; nothing restarts it.
    void dispose();

    // The pair warmed last, female first, joined by "|" (a missing id reads "null"); none before
    // the first warming.
    const std::optional<QString>& lastPreparedVoices() const { return lastPreparedVoices_; }

private:
    VoiceReadiness(std::shared_ptr<SpeechOutputService> speechOutput, ConfigurationSource configuration,
                   std::chrono::milliseconds interval);

    std::optional<std::vector<std::optional<QString>>> currentVoices() const;
    void prepare();
    void schedule();
    void restartCount();

    std::shared_ptr<SpeechOutputService> speechOutput_;
    ConfigurationSource configuration_;
    std::chrono::milliseconds interval_;
    std::optional<TimerHandle> idleTimer_;
    std::optional<QString> lastPreparedVoices_;
    bool lifecycleSeen_ = false;
};

}  // namespace quorbel
