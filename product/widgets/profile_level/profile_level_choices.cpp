/*
 * Draws the row of level buttons and the legend that explains the levels. Both go through
 * allEnglishLevels and take the level names from profileLevelEnglishLabel, so a button and its
 * legend line always show the same name. The choices turn a press into a call of the owner's
 * onSelect with that button's level; the selected look is fixed at construction, so a new
 * selection needs new widgets. The legend formats each translated line twice, once with the real
 * name for accessibility and once with a marker to find where the bold name goes.
 */
#include "product/widgets/profile_level/profile_level_choices.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr QRgb hoverBorder = 0xFF877F74;
constexpr QRgb selectedBorder = 0xFF787066;
constexpr QRgb legendSurface = R12Palette::hoverSurface;  // FFF8F4ED
// Stands in for the level name when a legend line is formatted, so the line can be split there
// whatever the word order of the translation. The translated text itself must not contain this
// character.
const QChar objectReplacement(0xFFFC);
constexpr int focusRingReach = 4;

// The name is an argument, so callers can pass either the real level name or the marker.
QString legendLine(const AppLocalizations& t, EnglishLevel level, const QString& name) {
    switch (level) {
    case EnglishLevel::beginner: return t.profileLevelLegendBeginner(name);
    case EnglishLevel::elementary: return t.profileLevelLegendElementary(name);
    case EnglishLevel::intermediate: return t.profileLevelLegendIntermediate(name);
    case EnglishLevel::advanced: return t.profileLevelLegendAdvanced(name);
    }
    return {};
}

TextStyle legendStyle() { return TextStyle().withSize(13).withColor(c(R12Palette::secondaryInk)).withHeight(1.6); }

}  // namespace

QString profileLevelEnglishLabel(EnglishLevel level) {
    switch (level) {
    case EnglishLevel::beginner: return sharedText(SharedText::englishLevelBeginner);
    case EnglishLevel::elementary: return sharedText(SharedText::englishLevelElementary);
    case EnglishLevel::intermediate: return sharedText(SharedText::englishLevelIntermediate);
    case EnglishLevel::advanced: return sharedText(SharedText::englishLevelAdvanced);
    }
    return {};
}

qreal profileLevelChoiceWidth(EnglishLevel level) {
    switch (level) {
    case EnglishLevel::beginner: return 109;
    case EnglishLevel::elementary: return 126;
    case EnglishLevel::intermediate: return 135;
    case EnglishLevel::advanced: return 116;
    }
    // Reached only by a value that matches no case; it gets the beginner width.
    return 109;
}

QString profileLevelLegendLabel(const AppLocalizations& t) {
    QStringList lines{t.profileLevelLegendIntro()};
    for (const EnglishLevel level : allEnglishLevels) {
        lines << legendLine(t, level, profileLevelEnglishLabel(level));
    }
    return lines.join(QLatin1Char('\n'));
}

ProfileLevelChoiceButton::ProfileLevelChoiceButton(EnglishLevel level, bool selected, qreal width, QColor selectedColor,
                                                   Action onSelect, QWidget* parent)
    : ProductButton(parent, profileLevelEnglishLabel(level)), level_(level), selected_(selected), width_(width),
      selectedColor_(std::move(selectedColor)) {
    // One key serves as element id, semantic id and accessibility identifier, so a renamed level
    // changes all three together.
    const QString key = QStringLiteral("profile-level-") + englishLevelName(level);
    VisualElement element;
    element.id = key;
    element.kind = QStringLiteral("button");
    element.semanticPublicId = key;
    element.exposeSemanticsIdentifier = false;
    applyVisualElement(*this, element);
    setProperty(VisualElementProperties::accessibilityIdentifier, key);
    setShapeRadii(BorderRadii::stadium());
    text_.set(label(), R12Typography::of().english(
                           TextStyle().withSize(14.5).withWeight(700).withHeight(1.4).withColor(c(R12Palette::ink))));
    // sizeHint reads width_, which the initialiser list has already set.
    setFixedSize(sizeHint());
    setAction(std::move(onSelect));
    refreshLook();
}

QSize ProfileLevelChoiceButton::sizeHint() const { return layoutSize(QSizeF(width_, buttonHeight)); }

// Hover wins over selection for the border, while both share the same fill. A selected button
// under the pointer therefore changes only its border, from selectedBorder to hoverBorder.
ControlLook ProfileLevelChoiceButton::look() const {
    ControlLook look;
    BoxDecoration box;
    box.radii = BorderRadii::stadium();
    const bool hovered = isHovered();
    box.border = BoxBorder{c(hovered ? hoverBorder : selected_ ? selectedBorder : R12Palette::controlBorder), 1.5};
    box.color = hovered || selected_ ? selectedColor_ : c(R12Palette::paper);
    look.layers = {box};
    look.label = c(R12Palette::ink);
    return look;
}

// Reading the front layer and dereferencing its colour relies on look() always giving one layer
// with both fill and border set.
std::vector<VisualPaintPart> ProfileLevelChoiceButton::visualPaintParts() const {
    // The look is a value: held here while its first layer is read.
    const ControlLook current = look();
    const BoxDecoration& box = current.layers.front();
    return {VisualPaintPart{QStringLiteral("container"),
                            {{VisualPaintAspect::surface, *box.color}, {VisualPaintAspect::border, box.border->color},
                             {VisualPaintAspect::foreground, c(R12Palette::ink)}},
                            {},
                            std::nullopt}};
}

void ProfileLevelChoiceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    paintLayers(painter, box, look());
    const QRectF inner = box.adjusted(10, 2, -10, -2);
    const qreal natural = text_.naturalWidth();
    // The second test keeps an empty label from dividing by zero when the button is too narrow to
    // leave any inner width.
    if (natural > inner.width() && natural > 0) {
        // Scaled down (never up) to fit the button.
        const qreal scale = inner.width() / natural;
        painter.save();
        painter.translate(inner.center());
        painter.scale(scale, scale);
        // The rectangle is in unscaled units around the origin, which now lies at the centre of
        // the inner box. With an inner box of 89 x 46 and a text 100 wide, the scale is 0.89 and
        // the rectangle about 100 x 51.7, which lands on 89 x 46 again.
        text_.paint(painter, QRectF(-natural / 2, -inner.height() / (2 * scale), natural, inner.height() / scale), true);
        painter.restore();
    } else {
        text_.paint(painter, inner, true);
    }
}

ProfileLevelChoices::ProfileLevelChoices(ProfileLevelChoicesInputs inputs, QWidget* parent) : QWidget(parent) {
    row_ = new WrapRow(8, 8, WrapRow::RunAlignment::center, this);
    // Room for the focus ring (2 outside a 2-wide gap) around the buttons.
    row_->setInset(focusRingReach);
    VisualElement element;
    element.id = QStringLiteral("profile-level-options");
    element.kind = QStringLiteral("list");
    applyVisualElement(*row_, element);
    for (const EnglishLevel level : allEnglishLevels) {
        ProductButton::Action action;
        // When disabled or without a handler the button gets an empty action. The handler is
        // copied into each lambda, since every button needs its own.
        if (inputs.enabled && inputs.onSelect) {
            action = [onSelect = inputs.onSelect, level] { onSelect(level); };
        }
        // An empty selection equals no level, so no button is marked. inputs.width must hold a
        // function: calling an empty one throws.
        row_->addWidget(new ProfileLevelChoiceButton(level, inputs.selected == level, inputs.width(level),
                                                     inputs.selectedColor, std::move(action)));
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Uses the level's numeric value as an index, so the enum must count from 0 in the same order as
// allEnglishLevels, the order in which the buttons were added.
ProfileLevelChoiceButton* ProfileLevelChoices::button(EnglishLevel level) const {
    return static_cast<ProfileLevelChoiceButton*>(row_->items()[static_cast<std::size_t>(level)]);
}

QSize ProfileLevelChoices::sizeHint() const { return row_->sizeHint(); }
int ProfileLevelChoices::heightForWidth(int width) const { return row_->heightForWidth(width); }
// The row is in no layout, so it's resized by hand to fill this widget.
void ProfileLevelChoices::resizeEvent(QResizeEvent*) { row_->setGeometry(rect()); }

// Splits at the marker and leaves empty sides unset. A line with the marker first has only an
// after part; a line without a marker comes back whole as before, so the constructor puts the name
// at its end.
ProfileLevelLegend::LineParts ProfileLevelLegend::lineParts(const QString& formatted) {
    const QStringList split = formatted.split(objectReplacement);
    LineParts parts;
    if (!split.value(0).isEmpty()) {
        parts.before = split[0];
    }
    if (split.size() >= 2 && !split[1].isEmpty()) {
        parts.after = split[1];
    }
    return parts;
}

ProfileLevelLegend::ProfileLevelLegend(QWidget* parent) : QWidget(parent) {
    AccessibleNode::registerFactory();
    const auto t = AppLocalizations::of();
    label_ = profileLevelLegendLabel(*t);
    text_ = new QWidget(this);
    text_->setObjectName(QStringLiteral("profile-level-legend"));
    auto* column = new QVBoxLayout(text_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new Text(t->profileLevelLegendIntro(), legendStyle()));
    column->addSpacing(4);  // 8 below the intro: 4 here and the column's 4
    for (const EnglishLevel level : allEnglishLevels) {
        const LineParts parts = lineParts(legendLine(*t, level, QString(objectReplacement)));
        std::vector<TextSpan> spans;
        if (parts.before) {
            spans.push_back(TextSpan::plain(*parts.before));
        }
        spans.push_back(TextSpan::plain(
            profileLevelEnglishLabel(level),
            R12Typography::of().english(TextStyle().withSize(13).withWeight(700).withColor(c(R12Palette::ink)).withHeight(1.6))));
        if (parts.after) {
            spans.push_back(TextSpan::plain(*parts.after));
        }
        column->addWidget(new Text(TextSpan::of(std::move(spans), legendStyle())));
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The one source of the card's geometry for measuring, layout and painting. At a width of 1000 the
// card is 900 wide at x = 50, and its text is measured at 868. The 32 and 28 are the side and
// top-and-bottom margins that resizeEvent takes off again, so they must change together.
QRect ProfileLevelLegend::cardRect(int width) const {
    const int w = std::min(width, maxWidth);
    const int textHeight = text_->layout()->heightForWidth(w - 32);
    return {(width - w) / 2, 0, w, textHeight + 28};
}

QSize ProfileLevelLegend::sizeHint() const { return {maxWidth, heightForWidth(maxWidth)}; }
int ProfileLevelLegend::heightForWidth(int width) const { return cardRect(width).height(); }

void ProfileLevelLegend::resizeEvent(QResizeEvent*) {
    const QRect card = cardRect(width());
    text_->setGeometry(card.adjusted(16, 14, -16, -14));
}

// Paints only the card; the texts are child widgets and so appear on top of it.
void ProfileLevelLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxFill(painter, QRectF(cardRect(width())), BorderRadii::all(14), c(legendSurface), std::nullopt);
}

}  // namespace quorbel
