#pragma once

#include "foundation/files/diagnostic_writes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

class LaunchArguments;

// Receipts of the voice-catalogue loads and the App's voice hand-off events of one run, for
// automated runs that check how the voice step behaved. Enabled by the launch argument
// "--catalog-diagnostic-receipt-id=<id>" (the first one given; the id must be letters, marks,
// digits of any script or "-"): the file catalog-diagnostics/<id>.json in the application's data
// folder then holds {"requests": [...], "schema": "voice-catalog-request-diagnostics-v1",
// "voice_handoff_events": [...]}, compact with sorted keys, the newest 16 receipts and 12 events,
// oldest first, rewritten whole after every change.
//
// Receipts are kept (and trimmed) in memory also when disabled; hand-off events only when
// enabled. Used on the loop's thread; the file is replaced on the diagnostic thread with the newest
// document (LatestDiagnosticFile), and every write failure is silent.
class VoiceCatalogRequestDiagnostics {
public:
    static constexpr int maximumReceipts = 16;
    static constexpr int maximumHandoffEvents = 12;
    static const QString schema;
    static const QString folderName;
    // The hand-off events that are recorded; any other name is ignored.
    static const QStringList handoffEventNames;

    enum class Terminal { pending, snapshot, timeout };
    struct Receipt {
        QString requestId;
        QString trigger;
        bool cacheHit = false;
        Terminal terminal = Terminal::pending;
        int voiceCount = 0;
    };
    struct HandoffEvent {
        int sequence = 0;
        QString event;
    };
    struct Request {
        QString id;
    };

    // The receipt id of the arguments (the program path included): the text after the prefix of
    // the first argument that has it, when valid; none otherwise.
    static std::optional<QString> receiptId(const QStringList& arguments);
    // Diagnostics from the launch arguments, writing under `dataDirectory` (disabled without one).
    static VoiceCatalogRequestDiagnostics fromCommandLine(const LaunchArguments& arguments,
                                                          const QString& dataDirectory);
    // The same under the application's data folder; disabled, silently, when it cannot be resolved.
    static VoiceCatalogRequestDiagnostics fromCommandLine(const LaunchArguments& arguments);

    explicit VoiceCatalogRequestDiagnostics(std::optional<QString> outputPath);
    VoiceCatalogRequestDiagnostics(VoiceCatalogRequestDiagnostics&& other) noexcept;
    ~VoiceCatalogRequestDiagnostics();

    bool isEnabled() const { return outputPath_.has_value(); }
    const std::optional<QString>& outputPath() const { return outputPath_; }

    // Opens the receipt of a load ("pending", no voices).
    Request begin(const QString& trigger, bool cacheHit);
    // Settles a receipt; a receipt already trimmed away changes nothing.
    void finish(const Request& request, Terminal terminal, int voiceCount);
    void recordHandoff(const QString& event);

    const std::vector<Receipt>& receipts() const { return receipts_; }
    const std::vector<HandoffEvent>& handoffEvents() const { return handoffEvents_; }
    // Waits until the file shows every change made so far (blocks: for tests and tools).
    void flush();

private:
    void trimAndWrite();

    std::optional<QString> outputPath_;
    int nextRequest_ = 0;
    int nextHandoffEvent_ = 0;
    std::vector<Receipt> receipts_;
    std::vector<HandoffEvent> handoffEvents_;
    std::optional<LatestDiagnosticFile> file_;
};

}  // namespace quorbel
