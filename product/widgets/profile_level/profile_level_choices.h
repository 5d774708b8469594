#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorbel {

class AppLocalizations;
class WrapRow;

// The English name of a level ("Beginner"): English teaching text in every interface language.
QString profileLevelEnglishLabel(EnglishLevel level);
// The fixed width of a level button: beginner 109, elementary 126, intermediate 135, advanced 116.
qreal profileLevelChoiceWidth(EnglishLevel level);
// The legend's accessibility text: the intro and the four level lines, with the plain English
// level names, one per line.
QString profileLevelLegendLabel(const AppLocalizations& localizations);

// One level button: width(L) x 50, outlined, the English name centred (scaled down, never up).
class ProfileLevelChoiceButton final : public ProductButton {
public:
    static constexpr qreal buttonHeight = 50;

    ProfileLevelChoiceButton(EnglishLevel level, bool selected, qreal width, QColor selectedColor, Action onSelect,
                             QWidget* parent = nullptr);

    EnglishLevel level() const { return level_; }
    bool isSelected() const { return selected_; }

    ControlLook look() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EnglishLevel level_;
    bool selected_;
    qreal width_;
    QColor selectedColor_;
    SingleLineLabel text_;
};

struct ProfileLevelChoicesInputs {
    std::optional<EnglishLevel> selected = {};
    bool enabled = true;
    std::function<void(EnglishLevel)> onSelect = {};
    std::function<qreal(EnglishLevel)> width = profileLevelChoiceWidth;
    QColor selectedColor = QColor::fromRgba(0xFFF1EBE0);
};

// The four level buttons in level order, in a centred wrap 8 apart; it keeps no state.
class ProfileLevelChoices final : public QWidget {
public:
    explicit ProfileLevelChoices(ProfileLevelChoicesInputs inputs, QWidget* parent = nullptr);

    ProfileLevelChoiceButton* button(EnglishLevel level) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    WrapRow* row_;
};

// The legend under the level choices: at most 900 wide, centred, on a pale card; the intro and one
// line per level with the English level name in bold. Read as one text.
class ProfileLevelLegend final : public QWidget, public AccessibleNode {
public:
    static constexpr int maxWidth = 900;

    explicit ProfileLevelLegend(QWidget* parent = nullptr);

    // The parts of a legend line around the bold level name (the line made with U+FFFC as the level).
    struct LineParts {
        std::optional<QString> before;
        std::optional<QString> after;
    };
    static LineParts lineParts(const QString& formattedWithMarker);

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return label_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect cardRect(int width) const;

    QString label_;
    QWidget* text_;
};

}  // namespace quorbel
