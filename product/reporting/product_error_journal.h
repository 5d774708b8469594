#pragma once

#include "foundation/async/future.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace quorbel {

// The error journal "unhandled-ui-errors.jsonl" in the application's data folder: one JSON object
// per line for each error nothing else handled and for each permission recovery. Appends are
// chained, so lines appear in the order of the calls, each whole; a line's content (time, screen,
// last public action) is fixed when the call is made. Every file operation runs off the loop. The
// journal is bounded: past a few megabytes the file becomes "<name>.1" (replacing the one before)
// and a new file starts (see appendLine).
class ProductErrorJournal : public std::enable_shared_from_this<ProductErrorJournal> {
public:
    static inline const QString kFileName = QStringLiteral("unhandled-ui-errors.jsonl");
    static inline const QString kInitialScreen = QStringLiteral("application_startup");
    static inline const QString kInitialLastPublicAction = QStringLiteral("application_launch");

    // Appends one line (without its line feed) to the file at `path`, creating the file's folder
    // first when `createFolder` is true; completes when the line is flushed.
    using Appender = std::function<Future<void>(const QString& path, const QByteArray& line, bool createFolder)>;
    // Appends with the project's file operations.
    static Appender fileAppender();

    // Opens the journal in the application data folder: creates the folder and an empty file when
    // they are missing; an existing journal is appended to. Fails when the folder cannot be found
    // or created.
    static Future<std::shared_ptr<ProductErrorJournal>> create();
    // The same for a given file.
    static Future<std::shared_ptr<ProductErrorJournal>> openAt(QString filePath,
                                                               Appender appender = fileAppender());

    ProductErrorJournal(QString filePath, Appender appender);

    const QString& filePath() const { return filePath_; }
    const QString& screen() const { return screen_; }
    void setScreen(QString screen) { screen_ = std::move(screen); }
    const QString& lastPublicAction() const { return lastPublicAction_; }
    void setLastPublicAction(QString action) { lastPublicAction_ = std::move(action); }

    // Appends an error line ("unhandled_exception", "visible_error_widget" or
    // "voice_settings_open_failed"). It starts once the previous append has finished, whether that
    // one succeeded or not, and recreates the folder when it is gone. Fails with the append's
    // failure.
    Future<void> record(std::exception_ptr error, const QString& stackTrace, const QString& event);
    // Appends a permission recovery line. It is written only after the previous append succeeded;
    // after a failed append it fails with that failure until an error line is written again. It
    // does not create the folder.
    Future<void> recordPermissionRecovery(const QString& category, const QString& source, const QString& stage,
                                          const QString& macosStatus);

private:
    QString filePath_;
    Appender appender_;
    QString screen_ = kInitialScreen;
    QString lastPublicAction_ = kInitialLastPublicAction;
    Future<void> appendChain_;
};

}  // namespace quorbel
