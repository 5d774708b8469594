/*
 * Keeps two short lists in memory, catalogue loads and hand-off events, and turns them into one
 * JSON document whenever either changes. A load goes through begin, which returns a Request, and
 * then finish, which finds the entry again by that Request's id. Every change ends in
 * trimAndWrite, which cuts the lists, builds the text and passes it to file_. The factories only
 * decide whether there is an output path.
 */
#include "host/bridges/voice_catalog_request_diagnostics.h"

#include "host/bridges/diagnostic_data_folder.h"

#include "host/launch_arguments.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace quorbel {

const QString VoiceCatalogRequestDiagnostics::schema = QStringLiteral("voice-catalog-request-diagnostics-v1");
const QString VoiceCatalogRequestDiagnostics::folderName = QStringLiteral("catalog-diagnostics");
const QStringList VoiceCatalogRequestDiagnostics::handoffEventNames = {
    QStringLiteral("speech_continue"),      QStringLiteral("sync_queue_completed"), QStringLiteral("sync_queue_rejected"),
    QStringLiteral("sync_enter"),           QStringLiteral("flow_created"),         QStringLiteral("start_called"),
    QStringLiteral("terminal_list"),        QStringLiteral("terminal_settings"),    QStringLiteral("terminal_error"),
};

namespace {

const char* terminalText(VoiceCatalogRequestDiagnostics::Terminal terminal) {
    switch (terminal) {
    case VoiceCatalogRequestDiagnostics::Terminal::snapshot:
        return "snapshot";
    case VoiceCatalogRequestDiagnostics::Terminal::timeout:
        return "timeout";
    // Leaves the switch for the return below, which also answers a value outside the enumerators.
    case VoiceCatalogRequestDiagnostics::Terminal::pending:
        break;
    }
    return "pending";
}

}  // namespace

std::optional<QString> VoiceCatalogRequestDiagnostics::receiptId(const QStringList& arguments) {
    return LaunchArguments(arguments).catalogDiagnosticReceiptId();
}

VoiceCatalogRequestDiagnostics VoiceCatalogRequestDiagnostics::fromCommandLine(const LaunchArguments& arguments,
                                                                               const QString& dataDirectory) {
    const auto id = arguments.catalogDiagnosticReceiptId();
    // An empty directory must stop here: QDir would take it as the working directory and the file
    // would land there.
    if (!id || dataDirectory.isEmpty()) {
        return VoiceCatalogRequestDiagnostics(std::nullopt);
    }
    // With "/data" and the id "run-7" the path is "/data/catalog-diagnostics/run-7.json".
    return VoiceCatalogRequestDiagnostics(QDir(dataDirectory).filePath(folderName + QLatin1Char('/') + *id +
                                                                       QStringLiteral(".json")));
}

VoiceCatalogRequestDiagnostics VoiceCatalogRequestDiagnostics::fromCommandLine(const LaunchArguments& arguments) {
    // An unresolved folder becomes an empty string, which the other overload treats as disabled.
    return fromCommandLine(arguments, diagnosticDataFolder().value_or(QString()));
}

VoiceCatalogRequestDiagnostics::VoiceCatalogRequestDiagnostics(std::optional<QString> outputPath)
    : outputPath_(std::move(outputPath)) {
    // Reads the member, as the parameter has been moved from. file_ is set exactly when
    // outputPath_ is, so either can be tested for "enabled".
    if (outputPath_) {
        file_.emplace(*outputPath_);
    }
}

// A moved-from optional still holds a value, so the source goes on reporting isEnabled and must
// not be used afterwards.
VoiceCatalogRequestDiagnostics::VoiceCatalogRequestDiagnostics(VoiceCatalogRequestDiagnostics&& other) noexcept = default;
VoiceCatalogRequestDiagnostics::~VoiceCatalogRequestDiagnostics() = default;

VoiceCatalogRequestDiagnostics::Request VoiceCatalogRequestDiagnostics::begin(const QString& trigger, bool cacheHit) {
    // Counted up before use, so the first id is "1"; trimming never resets the counter, so finish
    // cannot match a newer receipt by mistake.
    ++nextRequest_;
    Request request{QString::number(nextRequest_)};
    receipts_.push_back(Receipt{request.id, trigger, cacheHit, Terminal::pending, 0});
    trimAndWrite();
    return request;
}

void VoiceCatalogRequestDiagnostics::finish(const Request& request, Terminal terminal, int voiceCount) {
    const auto receipt = std::find_if(receipts_.begin(), receipts_.end(),
                                      [&request](const Receipt& entry) { return entry.requestId == request.id; });
    if (receipt == receipts_.end()) {
        return;
    }
    receipt->terminal = terminal;
    receipt->voiceCount = voiceCount;
    trimAndWrite();
}

void VoiceCatalogRequestDiagnostics::recordHandoff(const QString& event) {
    // Tested before the counter moves, so an ignored event leaves no gap in the sequence numbers.
    if (!handoffEventNames.contains(event) || !outputPath_) {
        return;
    }
    ++nextHandoffEvent_;
    handoffEvents_.push_back(HandoffEvent{nextHandoffEvent_, event});
    trimAndWrite();
}

void VoiceCatalogRequestDiagnostics::flush() {
    if (file_) {
        DiagnosticWriteQueue::shared().waitUntilWritten();
    }
}

void VoiceCatalogRequestDiagnostics::trimAndWrite() {
    // The size test keeps end() - maximumReceipts inside the vector. With 17 receipts the range is
    // the first one alone, so the receipt just appended stays.
    if (receipts_.size() > static_cast<std::size_t>(maximumReceipts)) {
        receipts_.erase(receipts_.begin(), receipts_.end() - maximumReceipts);
    }
    if (handoffEvents_.size() > static_cast<std::size_t>(maximumHandoffEvents)) {
        handoffEvents_.erase(handoffEvents_.begin(), handoffEvents_.end() - maximumHandoffEvents);
    }
    // Comes after the trimming, so that the receipts stay bounded without a file too.
    if (!file_) {
        return;
    }
    // nlohmann::json keeps object keys sorted.
    nlohmann::json requests = nlohmann::json::array();
    for (const auto& receipt : receipts_) {
        // Each inner pair starts with a string, so nlohmann::json builds an object here, not an
        // array of arrays.
        requests.push_back({{"request_id", receipt.requestId.toStdString()},
                            {"trigger", receipt.trigger.toStdString()},
                            {"cache", receipt.cacheHit ? "hit" : "miss"},
                            {"terminal", terminalText(receipt.terminal)},
                            {"voice_count", receipt.voiceCount}});
    }
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : handoffEvents_) {
        events.push_back({{"sequence", event.sequence}, {"event", event.event.toStdString()}});
    }
    const nlohmann::json document{{"requests", std::move(requests)},
                                  {"schema", schema.toStdString()},
                                  {"voice_handoff_events", std::move(events)}};
    QByteArray bytes;
    // If dump throws, the lists keep their change and the next call builds the whole document
    // again.
    try {
        bytes = QByteArray::fromStdString(document.dump());
    } catch (...) {
        return;
    }
    file_->write(std::move(bytes));
}

}  // namespace quorbel
