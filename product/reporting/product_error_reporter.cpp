#include "product/reporting/product_error_reporter.h"

#include "foundation/errors/errors.h"

#include <QDebug>

namespace quorbel {
namespace {

struct ReporterState {
    std::shared_ptr<ProductErrorJournal> journal;
    std::shared_ptr<QualityEventSink> qualityEventSink;
    std::optional<QString> screen;
    bool journalRequested = false;
    // The last append failed: the console has said so, and says nothing more until one succeeds.
    bool journalFailing = false;
    // Counts runs, so a journal that opens after a reset does not join the new run.
    int run = 0;
};

ReporterState& state() {
    static ReporterState instance;
    return instance;
}

void printFailure(const char* prefix, const std::exception_ptr& error) {
    qWarning().noquote() << QString::fromLatin1(prefix) + failureText(error);
}

Future<void> openJournal(ProductErrorReporter::JournalOpener open, int run) {
    try {
        std::shared_ptr<ProductErrorJournal> journal = co_await open();
        if (state().run != run) {
            co_return;
        }
        // Screens shown before the journal opened are not replayed: it stays on the start-up
        // screen until the next change.
        state().journal = std::move(journal);
    } catch (...) {
        printFailure("Quorbel error journal unavailable: ", std::current_exception());
    }
}

// The end of one append. A journal that cannot be written is said on the console once, until a
// line gets through again: one cause (a full disk, a folder in its place) fails every line, and
// the failure is the journal's, whatever the line was about (a handled failure, a permission line).
void appendEnded(const std::exception_ptr& failure, int run) {
    if (state().run != run) {
        return;
    }
    if (!failure) {
        state().journalFailing = false;
        return;
    }
    if (!state().journalFailing) {
        state().journalFailing = true;
        printFailure("Quorbel: the error journal cannot be written: ", failure);
    }
}

}  // namespace

Future<void> ProductErrorReporter::initialize(JournalOpener open) {
    if (state().journalRequested) {
        return makeReadyFuture();
    }
    state().journalRequested = true;
    return openJournal(std::move(open), state().run);
}

void ProductErrorReporter::setQualityEventSink(std::shared_ptr<QualityEventSink> sink) {
    state().qualityEventSink = std::move(sink);
}

void ProductErrorReporter::record(std::exception_ptr error, const QString& stackTrace) {
    recordError(std::move(error), stackTrace, QStringLiteral("unhandled_exception"), true);
}

void ProductErrorReporter::recordVisibleError(std::exception_ptr error, const std::optional<QString>& stackTrace) {
    recordError(std::move(error), stackTrace.value_or(QString()), QStringLiteral("visible_error_widget"), true);
}

void ProductErrorReporter::recordHandled(std::exception_ptr error, const QString& stackTrace) {
    recordError(std::move(error), stackTrace, QStringLiteral("voice_settings_open_failed"), false);
}

void ProductErrorReporter::recordError(std::exception_ptr error, const QString& stackTrace, const QString& event,
                                       bool withQualityEvent) {
    if (withQualityEvent && state().qualityEventSink) {
        try {
            state().qualityEventSink->report(QualityEvent(QualityEventKind::unhandledUiError, failureTypeName(error)));
        } catch (...) {
            // A quality event never stands in the way of the journal line.
        }
    }
    if (!state().journal) {
        return;
    }
    const int run = state().run;
    try {
        state().journal->record(error, stackTrace, event).onComplete([run](std::exception_ptr failure, const auto*) {
            appendEnded(failure, run);
        });
    } catch (...) {
        appendEnded(std::current_exception(), run);
    }
}

Future<void> ProductErrorReporter::recordPermissionRecovery(const QString& category, const QString& source,
                                                            const QString& stage, const QString& macosStatus) {
    const auto journal = state().journal;
    if (!journal) {
        co_return;
    }
    const int run = state().run;
    try {
        co_await journal->recordPermissionRecovery(category, source, stage, macosStatus);
        appendEnded(nullptr, run);
    } catch (...) {
        // A lost permission line is not worth a message of its own: the next error line says more.
    }
}

void ProductErrorReporter::setScreen(const QString& screenId) {
    state().screen = screenId;
    if (state().journal) {
        state().journal->setScreen(screenId);
    }
}

std::optional<QString> ProductErrorReporter::currentScreen() {
    return state().screen;
}

std::optional<QString> ProductErrorReporter::setLastPublicAction(const QString& actionId) {
    if (!state().journal) {
        return std::nullopt;
    }
    state().journal->setLastPublicAction(actionId);
    return actionId;
}

std::shared_ptr<ProductErrorJournal> ProductErrorReporter::journal() {
    return state().journal;
}

void ProductErrorReporter::resetForNewRun() {
    const int run = state().run + 1;
    state() = ReporterState();
    state().run = run;
}

}  // namespace quorbel
