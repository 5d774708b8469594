#include "host/bridges/speech_synthesis_trace.h"

#include "foundation/async/scheduler.h"
#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_operations.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace quorbel {

const QString SpeechSynthesisTrace::fileName = QStringLiteral("speech-synthesis-trace.json");
const QString SpeechSynthesisTrace::schema = QStringLiteral("speech-synthesis-trace-v1");

namespace {

// The events kept in the file, or none when it cannot be read or is not a trace.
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

void appendToFile(const QString& path, const nlohmann::json& entry) {
    nlohmann::json events = storedEvents(path);
    events.push_back(entry);
    if (events.size() > static_cast<std::size_t>(SpeechSynthesisTrace::capacity)) {
        events.erase(events.begin(), events.end() - SpeechSynthesisTrace::capacity);
    }
    const nlohmann::json document{{"events", std::move(events)},
                                  {"schema", SpeechSynthesisTrace::schema.toStdString()}};
    try {
        createDirectories(QFileInfo(path).absolutePath());
    } catch (...) {
        // The write below says whether the folder is usable.
    }
    replaceFileAtomically(path, QByteArray::fromStdString(document.dump()));
}

}  // namespace

std::shared_ptr<SpeechSynthesisTrace> SpeechSynthesisTrace::production() {
    const QString folder = applicationDataDirectory();
    if (folder.isEmpty()) {
        return std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    }
    return std::make_shared<SpeechSynthesisTrace>(QDir(folder).filePath(fileName));
}

SpeechSynthesisTrace::SpeechSynthesisTrace(std::optional<QString> outputPath) : outputPath_(std::move(outputPath)) {}

SpeechSynthesisTrace::~SpeechSynthesisTrace() = default;

void SpeechSynthesisTrace::record(const QString& event, const std::optional<QString>& operationId,
                                  std::optional<int> partIndex) {
    if (!outputPath_) {
        return;
    }
    // std::map keys: every object comes out with its keys sorted.
    nlohmann::json entry = nlohmann::json::object();
    entry["event"] = event.toStdString();
    // The monotonic clock counts from the machine's start.
    entry["monotonic_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    entry["timestamp"] = Scheduler::current().now().toUTC().toString(Qt::ISODate).toStdString();
    if (operationId) {
        entry["operation_id"] = operationId->toStdString();
    }
    if (partIndex) {
        entry["part_index"] = *partIndex;
    }
    queue_.post([path = *outputPath_, entry = std::move(entry)]() {
        try {
            appendToFile(path, entry);
        } catch (...) {
            // A trace never disturbs speech.
        }
    });
}

void SpeechSynthesisTrace::flush() {
    queue_.waitUntilIdle();
}

}  // namespace quorbel
