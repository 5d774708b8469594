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
    try {
        state().journal->record(error, stackTrace, event).onComplete([](std::exception_ptr failure, const auto*) {
            if (failure) {
                printFailure("Quorbel could not record UI error: ", failure);
            }
        });
    } catch (...) {
        printFailure("Quorbel could not record UI error: ", std::current_exception());
    }
}

Future<void> ProductErrorReporter::recordPermissionRecovery(const QString& category, const QString& source,
                                                            const QString& stage, const QString& macosStatus) {
    const auto journal = state().journal;
    if (!journal) {
        co_return;
    }
    try {
        co_await journal->recordPermissionRecovery(category, source, stage, macosStatus);
    } catch (...) {
        // A lost permission line is not worth a message: the next error line says more.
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
