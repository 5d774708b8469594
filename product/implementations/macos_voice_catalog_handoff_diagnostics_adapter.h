#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/method_channel.h"
#include "product/interfaces/voice_catalog_handoff_diagnostics.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace quorbel {

// The voice hand-off and voice-selection diagnostics over quorbel/system_voice_catalog. The host
// is asked once ("isCatalogDiagnosticEnabled") whether hand-off events are wanted; events recorded
// before it answers wait in a buffer of at most 12 (later ones are dropped) and follow in order
// when it says yes. Selection events always go to the host, which keeps them in its own file.
// Every write waits for the one before it, so the host gets them in recording order; a host
// error or a missing handler is ignored.
class MacosVoiceCatalogHandoffDiagnosticsAdapter final
    : public VoiceCatalogHandoffDiagnostics,
      public std::enable_shared_from_this<MacosVoiceCatalogHandoffDiagnosticsAdapter> {
public:
    static constexpr int bufferCapacity = 12;

    explicit MacosVoiceCatalogHandoffDiagnosticsAdapter(ChannelRegistry& registry = ChannelRegistry::shared());

    void initialize() override;
    void begin() override;
    void record(const QString& event) override;
    void complete() override;
    void recordVoiceSelection(const VoiceSelectionEvent& event) override;

    bool isResolved() const { return resolved_; }
    bool isEnabled() const { return enabled_; }
    // Completes when every write queued so far has been answered.
    Future<void> writesDone() const { return writeChain_; }

private:
    static Future<void> lookUpEnabled(std::shared_ptr<MacosVoiceCatalogHandoffDiagnosticsAdapter> self);
    void write(const QString& method, ChannelValue arguments);

    MethodChannel channel_;
    QStringList buffer_;
    std::optional<Future<void>> enabledLookup_;
    Future<void> writeChain_ = makeReadyFuture();
    bool enabled_ = false;
    bool resolved_ = false;
    bool windowOpen_ = false;
};

}  // namespace quorbel
