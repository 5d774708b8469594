/*
 * Lays out and paints a one-line localized message with a stop glyph where the key name would
 * stand. The constructor formats the message with a marker character, parts() splits it there, and
 * each side gets its own text layout. Those layouts are built once, and glyphBox(), sizeHint() and
 * paintEvent() all measure from them, so the slot position must be computed alike in the three.
 */
#include "product/widgets/speech_input/r11_recording_hint.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

namespace {

const QChar objectReplacement(0xFFFC);

TextStyle hintStyle() {
    return TextStyle().withSize(12.5).withColor(QColor::fromRgba(R12Palette::secondaryInk)).withHeight(1.4);
}

TextLayout lineOf(const QString& text) {
    TextLayout layout = TextLayout::plain(text, hintStyle(), TextLayoutOptions{.softWrap = false});
    layout.layout();
    return layout;
}

}  // namespace

std::pair<QString, std::optional<QString>> R11RecordingHint::parts(const QString& formatted) {
    const QStringList split = formatted.split(objectReplacement);
    std::optional<QString> after;
    if (split.size() >= 2 && !split[1].isEmpty()) {
        after = split[1];
    }
    return {split.value(0), after};
}

R11RecordingHint::R11RecordingHint(const QString& textKey, QWidget* parent)
    : QWidget(parent), beforeLayout_(TextLayout::plain({})) {
    AccessibleNode::registerFactory();
    setObjectName(textKey);
    const auto catalogue = AppLocalizations::of();
    // The marker goes through the catalogue as the key, so the split follows the word order of
    // each translation.
    auto [before, after] = parts(catalogue->recordingHint(QString(objectReplacement)));
    before_ = std::move(before);
    after_ = std::move(after);
    accessibilityLabel_ = catalogue->recordingHint(QStringLiteral("\u25A0"));
    beforeLayout_ = lineOf(before_);
    if (after_) {
        afterLayout_ = lineOf(*after_);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal R11RecordingHint::lineHeight() const { return 12.5 * 1.4; }

std::vector<PaintedVisualElement> R11RecordingHint::paintedVisualElements() const {
    return {PaintedVisualElement{.key = QStringLiteral("composer-hint-stop-glyph"), .rect = glyphBox()}};
}

// Centred on the slot, not aligned to its left edge: with 40 of text before it, the slot spans 40
// to 48 and the glyph 38 to 50.
QRectF R11RecordingHint::glyphBox() const {
    const qreal slotLeft = beforeLayout_.size().width();
    const qreal centreY = lineHeight() / 2;
    return {slotLeft + slotWidth / 2 - glyphSize / 2, centreY - glyphSize / 2, glyphSize, glyphSize};
}

// The 0.001 keeps floating-point noise just above a whole number from adding a pixel; a real
// fraction still rounds up, so the 17.5 line height gives 18.
QSize R11RecordingHint::sizeHint() const {
    const qreal width = beforeLayout_.size().width() + slotWidth + (afterLayout_ ? afterLayout_->size().width() : 0);
    return {static_cast<int>(std::ceil(width - 0.001)), static_cast<int>(std::ceil(lineHeight() - 0.001))};
}

void R11RecordingHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    beforeLayout_.paint(painter, QPointF(0, 0));
    GlyphPainter{R11Glyph::stop, QColor::fromRgba(R12Palette::error), 2}.paint(painter, glyphBox());
    if (afterLayout_) {
        afterLayout_->paint(painter, QPointF(beforeLayout_.size().width() + slotWidth, 0));
    }
}

}  // namespace quorbel
