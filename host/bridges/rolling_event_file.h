#pragma once

#include "foundation/files/diagnostic_writes.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <memory>

namespace quorbel {

// A diagnostic file of the newest events: one JSON object {"events": [...], "schema": schema}
// written compactly with sorted keys, keeping the newest `capacity` events, oldest first. The file
// is read when the first event is written, and its events are kept in memory from then on; it is
// read again only when something else has replaced, changed or removed it since. A file that is
// missing, unreadable or not of this form starts again.
//
// Adding returns at once. The file is replaced on the diagnostic thread (replaceDiagnosticFile, its
// folder made when missing), once for all the events added while an earlier replacement ran: a
// burst of events on a slow disk costs one more write, holding the newest of them. Every failure is
// silent; a file that cannot be written is left as it is and the events stay for the next write.
class RollingEventFile {
public:
    RollingEventFile(QString path, QString schema, int capacity);

    const QString& path() const;
    void add(nlohmann::json event);

private:
    struct Events;
    std::shared_ptr<Events> events_;
    CoalescingDiagnosticWrite write_;
};

}  // namespace quorbel
