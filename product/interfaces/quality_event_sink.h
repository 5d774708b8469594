#pragma once

#include <QString>

namespace quorbel {

// The kinds of failure the worker is told about.
enum class QualityEventKind {
    dailyLimitReached,
    speechRecognitionFailure,
    tutorReplyFailure,
    unhandledUiError,
};

// The kind's wire name: "daily_limit_reached", "speech_recognition_failure",
// "tutor_reply_failure" or "unhandled_ui_error".
inline QString qualityEventKindWireName(QualityEventKind kind) {
    switch (kind) {
    case QualityEventKind::dailyLimitReached:
        return QStringLiteral("daily_limit_reached");
    case QualityEventKind::speechRecognitionFailure:
        return QStringLiteral("speech_recognition_failure");
    case QualityEventKind::tutorReplyFailure:
        return QStringLiteral("tutor_reply_failure");
    case QualityEventKind::unhandledUiError:
        return QStringLiteral("unhandled_ui_error");
    }
    return QStringLiteral("unhandled_ui_error");
}

// A failure of a known kind; `name` says what went wrong (a daily-limit scope, a recognition
// failure kind, a tutor-reply failure class, an error's type name).
class QualityEvent {
public:
    QualityEvent(QualityEventKind kind, QString name) : kind_(kind), name_(std::move(name)) {}

    QualityEventKind kind() const { return kind_; }
    const QString& name() const { return name_; }

    bool operator==(const QualityEvent&) const = default;

private:
    QualityEventKind kind_;
    QString name_;
};

// Takes quality events. Reporting returns at once and never fails for the caller.
class QualityEventSink {
public:
    virtual ~QualityEventSink() = default;
    virtual void report(const QualityEvent& event) = 0;
};

}  // namespace quorbel
