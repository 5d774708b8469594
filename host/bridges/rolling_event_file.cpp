#include "host/bridges/rolling_event_file.h"

#include "foundation/files/file_operations.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorbel {

namespace {

// The events kept in the file, or none when it cannot be read or is not of this form.
nlohmann::json storedEvents(const QString& path) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileBytes(path);
    } catch (...) {
        return nlohmann::json::array();
    }
    if (!bytes) {
        return nlohmann::json::array();
    }
    const nlohmann::json stored =
        nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (!stored.is_object()) {
        return nlohmann::json::array();
    }
    const auto events = stored.find("events");
    if (events == stored.end() || !events->is_array() ||
        !std::all_of(events->begin(), events->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        return nlohmann::json::array();
    }
    return *events;
}

}  // namespace

void appendRollingEvent(const QString& path, const nlohmann::json& event, const QString& schema, int capacity) {
    nlohmann::json events = storedEvents(path);
    events.push_back(event);
    if (events.size() > static_cast<std::size_t>(capacity)) {
        events.erase(events.begin(), events.end() - capacity);
    }
    // nlohmann::json keeps object keys sorted.
    const nlohmann::json document{{"events", std::move(events)}, {"schema", schema.toStdString()}};
    const QByteArray bytes = QByteArray::fromStdString(document.dump());
    try {
        createDirectories(QFileInfo(path).absolutePath());
    } catch (...) {
        // The write below says whether the folder is usable.
    }
    replaceFileAtomically(path, bytes);
}

}  // namespace quorbel
