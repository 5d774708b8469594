#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorbel {

class R11Cta;
class Text;

struct ConfigurationStepFrameInputs {
    QString kicker = {};
    QString heading = {};
    QString body = {};
    // The step's control (the frame takes it).
    QWidget* control = nullptr;
    std::optional<QString> frameId = std::nullopt;
    QString kickerId = {};
    QString headingId = {};
    QString bodyId = {};
};

// A setup step: the rust kicker, the heading, the body and the step's control, centred in a column
// as short as its content. An empty kicker still takes its line and the space after it.
class ConfigurationStepFrame final : public QWidget {
public:
    static inline const QString defaultFrameId = QStringLiteral("configuration-step-frame");

    explicit ConfigurationStepFrame(ConfigurationStepFrameInputs inputs, QWidget* parent = nullptr);

    Text* kicker() const { return kicker_; }
    Text* heading() const { return heading_; }
    Text* body() const { return body_; }

private:
    Text* kicker_;
    Text* heading_;
    Text* body_;
};

// The result of a speech check whose phrase was not confirmed: the "!" badge, the serif title, a
// card with the expected phrase and what was recognised (each line's label in bold), and the gold
// "Try again" button.
class SpeechMismatchResultPanel final : public QWidget {
public:
    static constexpr int lineWidth = 332;

    SpeechMismatchResultPanel(const QString& expected, const QString& recognized, std::function<void()> onRetry,
                              QWidget* parent = nullptr);

    // A detail line: the first of the labels that the text starts with in bold, the rest normal.
    static Text* line(const QString& text, const QString& key);
    R11Cta* retryButton() const { return retry_; }

private:
    R11Cta* retry_;
};

}  // namespace quorbel
