#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>
#include <optional>
#include <string>

namespace quorbel {

// Base of every failure the product raises. `typeName()` is the fixed name that journals and
// failure views show; `text()` is the full human-readable form ("StateError: ...").
class Failure : public std::exception {
public:
    explicit Failure(QString message);

    virtual QString typeName() const = 0;
    const QString& message() const { return message_; }
    virtual QString text() const;

    const char* what() const noexcept override;

private:
    QString message_;
    mutable std::string whatCache_;
};

// A violated precondition: an operation called in a state that does not allow it.
class StateError : public Failure {
public:
    using Failure::Failure;
    QString typeName() const override { return QStringLiteral("StateError"); }
    QString text() const override;
};

// A bad argument: names the argument, says what is wrong and carries the rejected value.
class ArgumentError : public Failure {
public:
    ArgumentError(QString name, QString message, QVariant invalidValue = {});

    QString typeName() const override { return QStringLiteral("ArgumentError"); }
    const QString& name() const { return name_; }
    const QVariant& invalidValue() const { return invalidValue_; }
    QString text() const override;

private:
    QString name_;
    QVariant invalidValue_;
};

// A document that cannot be read: a bad file, a bad reply. The message carries the JSON path
// where it helps ("$.conversations[2].id must be a string"). A syntax error also keeps the text
// that was read and the byte offset of the fault in it.
class FormatError : public Failure {
public:
    using Failure::Failure;
    FormatError(QString message, QByteArray source, std::optional<qint64> offset);

    QString typeName() const override { return QStringLiteral("FormatError"); }
    QString text() const override;

    // The text that was read (empty when not kept) and the byte offset of the fault in it.
    const QByteArray& source() const { return source_; }
    const std::optional<qint64>& offset() const { return offset_; }

private:
    QByteArray source_;
    std::optional<qint64> offset_;
};

// The fixed type name of any exception, for journals: Failure subclasses name themselves,
// standard exceptions are "Exception", anything else "UnknownError".
QString failureTypeName(const std::exception_ptr& error);
// The display text of any exception.
QString failureText(const std::exception_ptr& error);

// Whether the exception is an E (or derives from one).
template <class E>
bool isFailureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quorbel
