/*
 * Records voice selection events as JSON objects with a timestamp and a fixed set of fields.
 * record copies the known fields out of a channel map, converting each with jsonOf, and adds the
 * event to file_ if it has a text "event". Without an output path there is no file_ and the event
 * is dropped.
 */
#include "host/bridges/voice_selection_diagnostics.h"

#include "foundation/async/scheduler.h"
#include "foundation/files/diagnostic_writes.h"
#include "host/bridges/diagnostic_data_folder.h"

#include <QDir>

#include <nlohmann/json.hpp>


namespace quorbel {

const QString VoiceSelectionDiagnostics::fileName = QStringLiteral("voice-selection-diagnostics.json");
const QString VoiceSelectionDiagnostics::schema = QStringLiteral("voice-selection-diagnostics-v1");

namespace {

// Calls itself for the items of lists and maps, so nested values keep their structure; a map's
// keys come out sorted.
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

}  // namespace

std::shared_ptr<VoiceSelectionDiagnostics> VoiceSelectionDiagnostics::production() {
    const auto folder = diagnosticDataFolder();
    // Callers get an object even without a folder, so they need no null check.
    if (!folder) {
        return std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    }
    return std::make_shared<VoiceSelectionDiagnostics>(QDir(*folder).filePath(fileName));
}

VoiceSelectionDiagnostics::VoiceSelectionDiagnostics(std::optional<QString> outputPath)
    : outputPath_(std::move(outputPath)) {
    if (outputPath_) {
        file_.emplace(*outputPath_, schema, maximumEvents);
    }
}

VoiceSelectionDiagnostics::~VoiceSelectionDiagnostics() = default;

void VoiceSelectionDiagnostics::record(const ChannelMap& values) {
    nlohmann::json event = nlohmann::json::object();
    // Converted to UTC first, so the text ends in "Z": 14:30:00 at +02:00 is written as 12:30:00Z,
    // in whole seconds.
    event["timestamp"] = Scheduler::current().now().toUTC().toString(Qt::ISODate).toStdString();
    // Other keys in `values` are left out, and a missing key is omitted, not written as null.
    for (const char* key : {"event", "voice_id", "catalog_count", "outcome", "error_code"}) {
        if (const ChannelValue* value = values.find(QString::fromLatin1(key))) {
            event[key] = jsonOf(*value);
        }
    }
    // contains comes first because operator[] would insert a null "event". Only this field's type
    // is checked.
    if (!event.contains("event") || !event["event"].is_string() || !file_) {
        return;
    }
    file_->add(std::move(event));
}

void VoiceSelectionDiagnostics::flush() {
    DiagnosticWriteQueue::shared().waitUntilWritten();
}

}  // namespace quorbel
