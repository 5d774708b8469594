/*
 * Builds the texts of the failure types and turns a captured exception into a type name or display
 * text. what() goes through the virtual text(), so overriding text() changes both. The two free
 * functions rethrow the pointer to learn the exception's type and catch Failure before its base,
 * std::exception.
 */
#include "foundation/errors/errors.h"

namespace quorbel {

Failure::Failure(QString message) : message_(std::move(message)) {}

QString Failure::text() const {
    return message_.isEmpty() ? typeName() : typeName() + QStringLiteral(": ") + message_;
}

// Building the text can throw, which a noexcept function must not let out, hence the fixed
// fallback. The cache owns the returned characters; the next what() call on this object rewrites
// them.
const char* Failure::what() const noexcept {
    try {
        whatCache_ = text().toStdString();
    } catch (...) {
        return "Failure";
    }
    return whatCache_.c_str();
}

QString StateError::text() const {
    return QStringLiteral("Bad state: ") + message();
}

ArgumentError::ArgumentError(QString name, QString message, QVariant invalidValue)
    : Failure(std::move(message)), name_(std::move(name)), invalidValue_(std::move(invalidValue)) {}

// Name "rate", message "must be positive" and value -1 give "Invalid argument (rate): must be
// positive: -1"; empty parts are left out.
QString ArgumentError::text() const {
    QString result = invalidValue_.isValid() ? QStringLiteral("Invalid argument")
                                             : QStringLiteral("Invalid argument(s)");
    if (!name_.isEmpty()) {
        result += QStringLiteral(" (") + name_ + QStringLiteral(")");
    }
    if (!message().isEmpty()) {
        result += QStringLiteral(": ") + message();
    }
    if (invalidValue_.isValid()) {
        result += QStringLiteral(": ") + invalidValue_.toString();
    }
    return result;
}

FormatError::FormatError(QString message, QByteArray source, std::optional<qint64> offset)
    : Failure(std::move(message)), source_(std::move(source)), offset_(offset) {}

QString FormatError::text() const {
    return message().isEmpty() ? QStringLiteral("FormatException")
                               : QStringLiteral("FormatException: ") + message();
}

QString failureTypeName(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered first.
    if (!error) {
        return QStringLiteral("UnknownError");
    }
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.typeName();
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

QString failureText(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("Unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.text();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace quorbel
