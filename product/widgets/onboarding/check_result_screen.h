#pragma once

#include "product/l10n/typography/text_style.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"

#include <QMarginsF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorbel {

class R11Cta;
class Text;

enum class R11Severity { error };

// One action of a result panel.
struct R11ResultAction {
    QString label = {};
    std::function<void()> onPressed = {};
    // The secondary button variant (else primary).
    bool secondary = false;
    QString buttonKey = {};
    QString semanticsId = {};
    std::optional<qreal> height = std::nullopt;
    std::optional<QMarginsF> padding = std::nullopt;
    std::optional<TextStyle> textStyle = std::nullopt;
    bool goldRing = true;
};

enum class CheckResultAlignment { center, start };

// A line among a result panel's actions, standing where an action was that cannot be done here.
struct CheckResultNote {
    QString text = {};
    QString id = {};
    // How many actions come before it (in a row of actions: under the row whatever this says).
    std::size_t actionsBefore = 0;
};

struct CheckResultInputs {
    QString title = {};
    QString body = {};
    R11Severity severity = R11Severity::error;
    // Drawn in the error colour when no icon view is given.
    R11Glyph icon = R11Glyph::info;
    // Shown in the badge instead of the icon (the panel takes it).
    QWidget* iconView = nullptr;
    // Shown under the body, before the actions (the panel takes it).
    QWidget* detail = nullptr;
    std::vector<R11ResultAction> actions = {};
    // Announced to assistive technology when it first shows.
    std::optional<CheckResultNote> note = std::nullopt;
    QString titleKey = {};
    std::optional<QString> titleId = std::nullopt;
    std::optional<QString> bodyId = std::nullopt;
    std::optional<QString> iconBadgeId = std::nullopt;
    QString iconKey = {};
    QString iconBadgeKey = {};
    CheckResultAlignment alignment = CheckResultAlignment::center;
    bool showIcon = true;
    std::optional<TextStyle> titleStyle = std::nullopt;
    std::optional<TextStyle> bodyStyle = std::nullopt;
    qreal actionsGap = 24;
    qreal actionSpacing = 8;
    bool stackActions = false;
    bool compactActions = false;
    std::optional<qreal> actionHeight = std::nullopt;
};

// The result panel: an optional 60-px icon badge, the title, the body (when not empty), a detail
// widget (when given) and the actions, in a row that wraps or in a column, centred or at the start
// edge, with the note among them when given.
class CheckResultScreen final : public QWidget {
public:
    static inline const QString defaultTitleId = QStringLiteral("r11-result-title");
    static inline const QString defaultBodyId = QStringLiteral("r11-result-body");
    static inline const QString defaultIconBadgeId = QStringLiteral("r11-result-icon");

    explicit CheckResultScreen(CheckResultInputs inputs, QWidget* parent = nullptr);

    Text* title() const { return title_; }
    Text* body() const { return body_; }
    const std::vector<R11Cta*>& actionButtons() const { return buttons_; }
    QWidget* actionsBox() const { return actionsBox_; }
    // None without a note.
    Text* note() const { return note_; }

    static R11Cta* actionWidget(const R11ResultAction& action, bool compact, std::optional<qreal> defaultHeight);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Text* title_ = nullptr;
    Text* body_ = nullptr;
    Text* note_ = nullptr;
    bool noteAnnounced_ = false;
    QWidget* actionsBox_ = nullptr;
    std::vector<R11Cta*> buttons_;
};

struct R11ErrorCardInputs {
    CheckResultInputs panel = {};
    std::optional<int> maxWidth = std::nullopt;
    bool framed = false;
    QString cardKey = {};
};

// A result panel of severity error, limited to a width when given, in a pale rust card when framed.
class R11ErrorCard final : public QWidget {
public:
    explicit R11ErrorCard(R11ErrorCardInputs inputs, QWidget* parent = nullptr);
    CheckResultScreen* panel() const { return panel_; }

private:
    CheckResultScreen* panel_;
};

}  // namespace quorbel
