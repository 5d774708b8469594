#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/reporting/product_error_journal.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// The one place where errors that nothing else handled are reported: it keeps the current screen
// and the learner's last public action, sends a quality event for unhandled errors and writes one
// line per error to the error journal. Process-wide; nothing here ever fails for its caller: a
// failing event is dropped, and a journal that cannot be written prints one line to the console
// ("the error journal cannot be written"), until a line gets through again.
class ProductErrorReporter {
public:
    ProductErrorReporter() = delete;

    using JournalOpener = std::function<Future<std::shared_ptr<ProductErrorJournal>>()>;

    // Opens the journal (once per run) and keeps it; never fails. Without a journal the run goes on
    // and errors produce only quality events.
    static Future<void> initialize(JournalOpener open = &ProductErrorJournal::create);

    // Set once by the composition when the quality event client exists.
    static void setQualityEventSink(std::shared_ptr<QualityEventSink> sink);

    // An unhandled error: a journal line "unhandled_exception" and a quality event.
    static void record(std::exception_ptr error, const QString& stackTrace = QString());
    // An error that a view shows in place of its content: "visible_error_widget" and a quality
    // event.
    static void recordVisibleError(std::exception_ptr error, const std::optional<QString>& stackTrace = std::nullopt);
    // A handled failure to open the system's voice settings: "voice_settings_open_failed", no
    // quality event.
    static void recordHandled(std::exception_ptr error, const QString& stackTrace = QString());
    // A permission recovery line; completes when it is written or has failed, never fails.
    static Future<void> recordPermissionRecovery(const QString& category, const QString& source, const QString& stage,
                                                 const QString& macosStatus);

    // The screen shown now; quality events carry it.
    static void setScreen(const QString& screenId);
    static std::optional<QString> currentScreen();
    // Sets the journal's last public action and returns it; without a journal, does nothing and
    // returns none.
    static std::optional<QString> setLastPublicAction(const QString& actionId);

    static std::shared_ptr<ProductErrorJournal> journal();

    // Forgets the journal, the quality event sink and the screen, as at the start of a run.
    static void resetForNewRun();

private:
    static void recordError(std::exception_ptr error, const QString& stackTrace, const QString& event,
                            bool withQualityEvent);
};

}  // namespace quorbel
