#pragma once

#include "foundation/errors/errors.h"

namespace quorbel {

// A file or folder operation failed. Carries the path it failed on and the operating system's
// error (errno and its text; 0 and empty when the failure did not come from a system call).
// Text: "FileSystemException: Cannot open file, path = '/x/y' (OS Error: Permission denied,
// errno = 13)".
class FileSystemError : public Failure {
public:
    FileSystemError(QString message, QString path, int osErrorCode = 0);

    QString typeName() const override { return QStringLiteral("FileSystemException"); }
    const QString& path() const { return path_; }
    int osErrorCode() const { return osErrorCode_; }
    const QString& osErrorMessage() const { return osErrorMessage_; }
    QString text() const override;

private:
    QString path_;
    int osErrorCode_;
    QString osErrorMessage_;
};

}  // namespace quorbel
