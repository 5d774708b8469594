#pragma once

#include "foundation/async/future.h"
#include "product/models/system_voice.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// One read of the installed voices.
struct InstalledVoices {
    std::vector<SystemVoice> voices;
    // Voices whose files are on this computer but damaged: none of them can speak until its package
    // is reinstalled, and none is among `voices`.
    std::vector<SystemVoice> damaged;

    bool operator==(const InstalledVoices&) const = default;
};

// A running watch of the installed voices; cancelling stops every later call of its listeners.
class VoiceCatalogWatch {
public:
    virtual ~VoiceCatalogWatch() = default;
    virtual void cancel() = 0;
};

// What a watch calls: every list in turn; on the first failure `onError` and then `onDone`;
// `onDone` alone when the platform stops reporting changes. Nothing follows `onDone`.
struct VoiceCatalogWatchListener {
    std::function<void(const InstalledVoices& voices)> onVoices;
    std::function<void(std::exception_ptr error)> onError;
    std::function<void()> onDone;
};

// The installed system voices.
class SystemVoiceCatalog {
public:
    virtual ~SystemVoiceCatalog() = default;

    // The platform reads its voices again. ExternalCapabilityFailure when it cannot answer or
    // answers a malformed list.
    virtual Future<InstalledVoices> refreshInstalledVoices() = 0;
    // Starts at once: the current list, then a fresh list after every change the platform reports.
    virtual std::shared_ptr<VoiceCatalogWatch> watchInstalledVoices(VoiceCatalogWatchListener listener) = 0;
    // Opens the system's settings where voices are downloaded.
    virtual Future<void> openDownloadSettings() = 0;
};

}  // namespace quorbel
