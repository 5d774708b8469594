#pragma once

#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/control_directory.h"
#include "host/platform/file_event_watch.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The extra voices of a scripted run, read from the gate file at every catalogue read: a JSON array
// of voice objects adds them to the system's voices; an object whose "voices" is such an array
// replaces the system's voices with them. A voice object counts when its "id" and "name" are
// non-empty texts, its "locale" (with "_" read as "-") begins with "en-" and its "gender" is "female"
// or "male"; its "quality" is kept when it is "premium" or "enhanced", else read as "default".
// A missing, unreadable or other file means no extra voices.
//
// The file is read inside its folder, opened at launch, without following a link in its place. The
// reads change nothing and may run on any thread (the catalogue reads on its own); watch() runs on
// the loop's thread and observes the folder for entries added, removed or renamed (the harness
// writes a new file and moves it into place).
class GateFileVoiceCatalogExtras final : public ControlledVoiceCatalogExtras {
public:
    // A gate file larger than this is no list of voices.
    static constexpr qint64 readLimit = 1024 * 1024;

    GateFileVoiceCatalogExtras(ControlDirectory folder, QString name)
        : folder_(std::move(folder)), name_(std::move(name)) {}

    void watch(std::function<void()> onChange) override;
    Items rawItems() override;
    std::vector<VoiceCatalogRecord> voices() override;

    bool isWatching() const { return source_ != nullptr; }

    // The voice record of one object of the file; none when it does not count.
    static std::optional<VoiceCatalogRecord> voiceOf(const ChannelMap& item);

private:
    struct Parsed {
        std::vector<ChannelMap> items;
        bool replace = false;
    };
    std::optional<Parsed> parse() const;

    const ControlDirectory folder_;
    const QString name_;
    std::unique_ptr<FileEventWatch> source_;
};

}  // namespace quorbel
