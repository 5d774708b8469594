#pragma once

#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/models/system_voice.h"
#include "product/screens/onboarding/onboarding_glyph_painters.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace quorbel {

class AdministratorCommands;
class AudioLevelMeter;
class R11Cta;
class R11MicrophoneControl;
class Text;

// The recognised line of the mismatch panel: the unavailable-recognizer detail for that failure,
// else "Recognized: <transcript>", else the nothing-was-heard detail.
QString onboardingSpeechMismatchDetail(const std::exception_ptr& failure, const QString& transcript);
// The transcript without one final full stop.
QString onboardingDisplayTranscript(const QString& text);
// The whole seconds of the time span (fractions cut off) with their unit.
QString onboardingFormatElapsed(std::chrono::milliseconds elapsed);

// The 26 × 26 green check of a passed check ("success-check").
class SuccessCheckView final : public QWidget {
public:
    explicit SuccessCheckView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The 26 × 26 rust warning triangle of a failed check ("warning-triangle").
class WarningTriangleView final : public QWidget {
public:
    explicit WarningTriangleView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The 14 × 14 glyph before the live microphone status ("mic-status-glyph-<kind>").
class MicStatusGlyphView final : public QWidget {
public:
    explicit MicStatusGlyphView(MicStatusGlyphKind kind, QWidget* parent = nullptr);
    MicStatusGlyphKind kind() const { return painter_.kind; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MicStatusGlyphPainter painter_;
};

// The element ids of one result panel; the primary and secondary ids are also the buttons' keys.
struct OnboardingMessageVisualSemantics {
    QString iconId = {};
    QString headingId = {};
    std::optional<QString> bodyId = {};
    QString primaryId = {};
    std::optional<QString> secondaryId = {};
};

struct SystemCheckPanelInputs {
    QString title = {};
    std::optional<QString> body = {};
    QString primaryLabel = {};
    std::function<void()> onPrimary = {};
    OnboardingMessageVisualSemantics semantics = {};
    bool success = false;
    std::optional<QString> secondaryAction = {};
    std::function<void()> onSecondary = {};
    // An error card's terminal command that mends what the body describes (empty: none), shown
    // under the body with its form for a system that refuses sudo; element id `commandId`.
    QString command = {};
    QString commandId = {};
    // An error card's line where a button stood that opened nothing (announced when it shows), with
    // its element id and how many of the buttons come before it.
    std::optional<QString> note = {};
    QString noteId = {};
    std::size_t buttonsBeforeNote = 0;
};

// The result of a check: a success badge with the title, an optional body and one continue
// button; or an error card (warning triangle, title, body, the command when given, the primary
// action and, when both its label and callback are given, a secondary one below it). Centred, with
// side padding of 4 % of the window's width within 20..56.
class SystemCheckPanel final : public QWidget {
public:
    explicit SystemCheckPanel(SystemCheckPanelInputs inputs, QWidget* parent = nullptr);

    R11Cta* primaryButton() const { return primary_; }
    R11Cta* secondaryButton() const { return secondary_; }
    // None without a command.
    AdministratorCommands* commands() const { return commands_; }

    // A line right under `button`, one of the panel's stacked actions (what a check found): shown
    // and announced to screen readers; element id `id`. The focus stays where it is.
    void showLineUnder(R11Cta* button, const QString& text, const QString& id);
    void hideLineUnder();
    // None before the first.
    Text* lineUnder() const { return lineUnder_; }

private:
    R11Cta* primary_ = nullptr;
    R11Cta* secondary_ = nullptr;
    AdministratorCommands* commands_ = nullptr;
    Text* lineUnder_ = nullptr;
};

struct ActiveAudioBodyInputs {
    QString kicker = {};
    MicrophoneReading reading = MicrophoneReading::silent();
    std::optional<std::chrono::milliseconds> elapsed = {};
    std::optional<QString> title = {};
    std::optional<QString> status = {};
    std::optional<MicStatusGlyphKind> statusGlyph = {};
    std::optional<QString> instruction = {};
    std::optional<QString> phrase = {};
    std::function<void()> onStop = {};
    bool busy = false;
    QString stopLabel = {};
    std::optional<QString> hint = {};
    QString meterKey = {};
    QString meterBarId = {};
    QString stopKey = {};
    QString kickerKey = {};
    QString instructionKey = {};
    QString titleKey = {};
    QString statusKey = {};
    QString hintKey = {};
};

// A running audio check: the kicker, the phrase to read (speech), the live level meter, the timer
// (speech), the instruction and status lines (microphone), a hint, and the stop control, which
// shows "Stopping…" and cannot be pressed while the check stops. The reading and the time update
// in place.
class ActiveAudioBody final : public QWidget {
public:
    explicit ActiveAudioBody(ActiveAudioBodyInputs inputs, QWidget* parent = nullptr);

    void setReading(const MicrophoneReading& reading);
    void setElapsed(std::chrono::milliseconds elapsed);

    AudioLevelMeter* meter() const { return meter_; }
    Text* timer() const { return timer_; }
    R11MicrophoneControl* stopControl() const { return stop_; }

private:
    AudioLevelMeter* meter_ = nullptr;
    Text* timer_ = nullptr;
    R11MicrophoneControl* stop_ = nullptr;
};

// The wizard's last page: the title, the description, the four ready rows (microphone, speech
// recognition, the female and the male voice with their quality) and "Start the conversation".
class OnboardingSummaryBody final : public QWidget {
public:
    OnboardingSummaryBody(EnglishDialect dialect, const std::optional<SystemVoice>& femaleVoice,
                          const std::optional<SystemVoice>& maleVoice, std::function<void()> onFinish,
                          QWidget* parent = nullptr);

    R11Cta* finishButton() const { return finish_; }

private:
    R11Cta* finish_ = nullptr;
};

// The side padding of the wizard's centred panels: 4 % of the window's width within 20..56.
int onboardingSidePadding(const QWidget* widget);

}  // namespace quorbel
