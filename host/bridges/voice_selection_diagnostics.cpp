#include "host/bridges/voice_selection_diagnostics.h"

#include "foundation/async/scheduler.h"
#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_operations.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorbel {

const QString VoiceSelectionDiagnostics::fileName = QStringLiteral("voice-selection-diagnostics.json");
const QString VoiceSelectionDiagnostics::schema = QStringLiteral("voice-selection-diagnostics-v1");

namespace {

nlohmann::json jsonOf(const ChannelValue& value) {
    switch (value.type()) {
    case ChannelValueType::null:
        return nullptr;
    case ChannelValueType::boolean:
        return value.asBool();
    case ChannelValueType::integer:
        return value.asInt();
    case ChannelValueType::real:
        return value.asDouble();
    case ChannelValueType::string:
        return value.asString().toStdString();
    case ChannelValueType::list: {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : value.asList()) {
            list.push_back(jsonOf(item));
        }
        return list;
    }
    case ChannelValueType::map: {
        nlohmann::json map = nlohmann::json::object();
        for (const auto& [key, item] : value.asMap()) {
            map[key.toStdString()] = jsonOf(item);
        }
        return map;
    }
    }
    return nullptr;
}

// The stored events, or none when the file is missing, unreadable or not of this form.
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

std::shared_ptr<VoiceSelectionDiagnostics> VoiceSelectionDiagnostics::production() {
    const QString folder = applicationDataDirectory();
    if (folder.isEmpty()) {
        return std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    }
    return std::make_shared<VoiceSelectionDiagnostics>(QDir(folder).filePath(fileName));
}

VoiceSelectionDiagnostics::VoiceSelectionDiagnostics(std::optional<QString> outputPath)
    : outputPath_(std::move(outputPath)) {}

VoiceSelectionDiagnostics::~VoiceSelectionDiagnostics() = default;

void VoiceSelectionDiagnostics::record(const ChannelMap& values) {
    nlohmann::json event = nlohmann::json::object();
    event["timestamp"] = Scheduler::current().now().toUTC().toString(Qt::ISODate).toStdString();
    for (const char* key : {"event", "voice_id", "catalog_count", "outcome", "error_code"}) {
        if (const ChannelValue* value = values.find(QString::fromLatin1(key))) {
            event[key] = jsonOf(*value);
        }
    }
    if (!event.contains("event") || !event["event"].is_string() || !outputPath_) {
        return;
    }
    queue_.post([path = *outputPath_, event = std::move(event)]() {
        try {
            nlohmann::json events = storedEvents(path);
            events.push_back(event);
            if (events.size() > static_cast<std::size_t>(maximumEvents)) {
                events.erase(events.begin(), events.end() - maximumEvents);
            }
            const nlohmann::json document{{"events", std::move(events)}, {"schema", schema.toStdString()}};
            const QByteArray bytes = QByteArray::fromStdString(document.dump());
            try {
                createDirectories(QFileInfo(path).absolutePath());
            } catch (...) {
                // The write below says whether the folder is usable.
            }
            replaceFileAtomically(path, bytes);
        } catch (...) {
            // Diagnostics never change what the channel answers.
        }
    });
}

void VoiceSelectionDiagnostics::flush() {
    queue_.waitUntilIdle();
}

}  // namespace quorbel
