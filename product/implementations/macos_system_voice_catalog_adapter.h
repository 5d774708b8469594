#pragma once

#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "product/interfaces/system_voice_catalog.h"

namespace quorbel {

// The installed voices over the host's channels quorbel/system_voice_catalog ("loadInstalledVoices",
// "refreshInstalledVoices" with a trigger, "openDownloadSettings") and
// quorbel/system_voice_catalog/changes. Every answer is checked whole: a list of maps with
// non-blank "id", "name" and "locale" (used trimmed), "gender" "female" or "male", "quality"
// "premium", "enhanced" or "default" (Basic), optionally "damaged" true or false (a voice whose
// files are damaged: it goes to the damaged voices), and no id twice; anything else fails the whole
// answer with "system_voice_catalog_invalid" (no list at all, such as null, a map or a text:
// "system_voice_catalog_missing"). A channel
// error becomes the capability failure with the host's code.
//
// A watch loads the host's current list, then listens for change events and loads afresh for each
// "didBecomeActive" or "availableVoicesDidChange", one load at a time, in order; any other event
// ends it with "system_voice_catalog_invalid_change", and so does any failure, with its own code.
class MacosSystemVoiceCatalogAdapter final : public SystemVoiceCatalog {
public:
    static const QString missingCode;
    static const QString invalidCode;
    static const QString invalidChangeCode;

    explicit MacosSystemVoiceCatalogAdapter(ChannelRegistry& registry = ChannelRegistry::shared());

    Future<InstalledVoices> refreshInstalledVoices() override;
    std::shared_ptr<VoiceCatalogWatch> watchInstalledVoices(VoiceCatalogWatchListener listener) override;
    Future<void> openDownloadSettings() override;

    // The voices of a host answer; ExternalCapabilityFailure as described above.
    static InstalledVoices parseVoices(const ChannelValue& answer);

private:
    MethodChannel channel_;
    EventChannel changes_;
};

}  // namespace quorbel
