#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/voice_catalog_request_diagnostics.h"
#include "host/bridges/voice_selection_diagnostics.h"
#include "host/platform/serial_queue.h"
#include "host/platform/settings_panes.h"
#include "host/platform/system_voices.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// One voice as the catalogue channel sends it: {"id", "name", "locale", "gender", "quality"}, and
// "damaged": true for a voice whose files are on this computer but damaged.
struct VoiceCatalogRecord {
    QString id;
    QString name;
    // "-" between the parts; always begins with "en-".
    QString locale;
    // "male" or "female".
    QString gender;
    // "premium", "enhanced" or "default".
    QString quality;
    // The voice cannot speak until its package is reinstalled (SystemVoiceSource::damagedVoices).
    bool damaged = false;

    ChannelValue toChannelValue() const;
    bool operator==(const VoiceCatalogRecord&) const = default;
};

// Voices that a scripted run puts into the catalogue, in addition to the system's or instead of
// them. Read on the catalogue's reading thread; the change callback is called on the loop.
class ControlledVoiceCatalogExtras {
public:
    struct Items {
        bool present = false;
        bool replaceSystemVoices = false;
    };
    virtual ~ControlledVoiceCatalogExtras() = default;
    // Called once, when the catalogue is registered.
    virtual void watch(std::function<void()> onChange) = 0;
    virtual Items rawItems() = 0;
    virtual std::vector<VoiceCatalogRecord> voices() = 0;
};

// Why the catalogue is loaded.
enum class VoiceCatalogRequestTrigger { initial, didBecomeActive, availableVoicesDidChange, manualRefresh };
QString voiceCatalogRequestTriggerName(VoiceCatalogRequestTrigger trigger);
std::optional<VoiceCatalogRequestTrigger> parseVoiceCatalogRequestTrigger(const QString& name);

// The channels quorbel/system_voice_catalog and quorbel/system_voice_catalog/changes: the installed
// English voices of a male or female gender, then those found damaged (marked so), the
// voice-catalogue diagnostics and the link to the voice download settings.
//
// The first list is read while the host starts, on the reading thread, and kept; "loadInstalledVoices"
// answers it from memory once it is there, and one asked for while that first read runs waits for
// it and answers its list: one read in all. A refresh ("refreshInstalledVoices" with a trigger)
// reads the voices again on a reading thread of its own, one read at a time. Every wait, for a read
// or for the first read, lasts at most 5 s: one that takes longer is answered with the kept list
// (or "system_voice_catalog_timeout" when there is none), and a refresh's late result is thrown
// away. Every fresh list replaces the kept one. Each load opens and settles a receipt of the
// request diagnostics.
//
// The change channel sends "didBecomeActive" whenever the application becomes active (one of its
// windows gets the focus), and "availableVoicesDidChange" when a scripted run's extra voices
// change. The installed voice data is not watched: voices installed while the application runs are
// listed at the next activation, as the App refreshes then.
//
// Linux has no settings pane for downloading voices (new espeak-ng voices come with system
// packages): "openDownloadSettings" records the request with the settings panes and answers
// "voice_settings_open_failed", so the App tells the learner that the settings could not be opened.
//
// Everything but the reads runs on the loop's thread.
class SystemVoiceCatalogBridge final : public std::enable_shared_from_this<SystemVoiceCatalogBridge> {
public:
    static const QString channelName;
    static const QString changesChannelName;
    static const QString timeoutCode;
    static const QString timeoutMessage;
    static const QString invalidRefreshTriggerCode;
    static const QString invalidRefreshTriggerMessage;
    static const QString invalidHandoffDiagnosticCode;
    static const QString invalidHandoffDiagnosticMessage;
    static const QString invalidSelectionDiagnosticCode;
    static const QString invalidSelectionDiagnosticMessage;
    static const QString settingsOpenFailedCode;
    static const QString settingsOpenFailedMessage;
    static constexpr Milliseconds loadTimeout{5000};

    struct Dependencies {
        std::shared_ptr<SystemVoiceSource> voices;
        std::shared_ptr<VoiceCatalogRequestDiagnostics> requestDiagnostics;
        std::shared_ptr<VoiceSelectionDiagnostics> selectionDiagnostics;
        std::shared_ptr<SettingsPanes> settingsPanes;
        // Only in scripted runs.
        std::shared_ptr<ControlledVoiceCatalogExtras> controlledExtras;
    };

    // Starts reading the first list (on the reading thread), then installs both channels' handlers.
    static std::shared_ptr<SystemVoiceCatalogBridge> registerOn(ChannelRegistry& registry, Dependencies dependencies);

    // The English voices of a known gender among `voices`, in their order, then those among
    // `damaged`, marked damaged.
    static std::vector<VoiceCatalogRecord> catalogRecords(const std::vector<PlatformVoice>& voices,
                                                          const std::vector<PlatformVoice>& damaged = {});

    ~SystemVoiceCatalogBridge();

    void handleMethodCall(const MethodCall& call, MethodResult result);
    // The list that "loadInstalledVoices" answers; none before the first list.
    const std::optional<std::vector<VoiceCatalogRecord>>& storedSnapshot() const { return storedSnapshot_; }
    // Waits until the reads asked for so far have ended (their results still go through the loop).
    void waitForReads();

    class ChangeStream;

private:
    explicit SystemVoiceCatalogBridge(Dependencies dependencies);

    struct PendingLoad;
    void load(VoiceCatalogRequestTrigger trigger, MethodResult result);
    void firstReadEnded(std::vector<VoiceCatalogRecord> records);
    void settle(const std::shared_ptr<PendingLoad>& pending, std::optional<std::vector<VoiceCatalogRecord>> fresh);
    void openDownloadSettings(const MethodResult& result);

    Dependencies dependencies_;
    std::shared_ptr<ChangeStream> changes_;
    std::optional<std::vector<VoiceCatalogRecord>> storedSnapshot_;
    // While the first read runs: the loads that wait for it. None once it has ended.
    std::optional<std::vector<std::shared_ptr<PendingLoad>>> firstReadWaiters_;
    // Last: it ends (finishing the read in progress) before the members above go.
    SerialQueue reads_;
};

// The stream handler of quorbel/system_voice_catalog/changes.
class SystemVoiceCatalogBridge::ChangeStream final : public StreamHandler {
public:
    static const QString didBecomeActive;
    static const QString availableVoicesDidChange;

    ~ChangeStream() override;
    std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) override;
    void onCancel(const ChannelValue& arguments) override;
    // Sends `event` while the App listens; nothing otherwise.
    void send(const QString& event);
    bool isListening() const { return sink_.has_value(); }

private:
    void cancel();

    std::optional<EventSink> sink_;
    QMetaObject::Connection activation_;
};

}  // namespace quorbel
