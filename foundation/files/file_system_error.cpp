/*
 * Builds a file failure and renders it as one line. The system's wording is looked up once, in the
 * constructor, so text() only joins stored parts and leaves out the empty ones.
 */
#include "foundation/files/file_system_error.h"

#include <system_error>

namespace quorbel {

FileSystemError::FileSystemError(QString message, QString path, int osErrorCode)
    : Failure(std::move(message)), path_(std::move(path)), osErrorCode_(osErrorCode) {
    if (osErrorCode_ != 0) {
        // The generic category reads the code as an errno value.
        osErrorMessage_ = QString::fromStdString(std::error_code(osErrorCode_, std::generic_category()).message());
    }
}

QString FileSystemError::text() const {
    QString result = typeName() + QStringLiteral(": ") + message();
    if (!path_.isEmpty()) {
        result += QStringLiteral(", path = '") + path_ + QLatin1Char('\'');
    }
    if (osErrorCode_ != 0) {
        result += QStringLiteral(" (OS Error: %1, errno = %2)").arg(osErrorMessage_).arg(osErrorCode_);
    }
    return result;
}

}  // namespace quorbel
