/*
 * Builds the small visual pieces of the conversation header: the product wordmark and the contents
 * of the voice pill. The pill's label sets a waveform glyph, the voice name and, if known, a
 * quality badge in one row; the glyph works out where its bars go and leaves drawing each one to a
 * small value type. The wordmark and the glyph also report their colours through visualPaintParts,
 * apart from the painting itself. Contents are fixed at construction, so a different voice needs a
 * new label.
 */
#include "product/screens/conversation/conversation_header_chrome.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorbel {

namespace {

using argb::c;

}  // namespace

ConversationHeaderWordmark::ConversationHeaderWordmark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app-wordmark"));
    setProperty(elementKeyProperty, QStringLiteral("app-wordmark"));
    VisualElement element;
    element.id = QStringLiteral("app-wordmark");
    element.kind = QStringLiteral("wordmark");
    applyVisualElement(*this, element);
    const TextStyle style = R12Typography::of().serif(
        TextStyle().withSize(21).withLetterSpacing(2.52).withHeight(1.4).withColor(c(R12Palette::ink)));
    text_ = new Text(AppLocalizations::of()->appWordmark(), style, TextLayoutOptions{.softWrap = false}, this);
    text_->setObjectName(QStringLiteral("app-wordmark-text"));
    // A layout keeps the wordmark at its sizeHint, which is the size of the unwrapped text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::vector<VisualPaintPart> ConversationHeaderWordmark::visualPaintParts() const {
    return {VisualPaintPart{QStringLiteral("primary"), {{VisualPaintAspect::foreground, c(R12Palette::secondaryInk)}}, {},
                            QRectF(text_->geometry())}};
}

QSize ConversationHeaderWordmark::sizeHint() const { return text_->sizeHint(); }

// No layout manages the text, so it is stretched over the widget here; the area reported by
// visualPaintParts is this same geometry.
void ConversationHeaderWordmark::resizeEvent(QResizeEvent*) { text_->setGeometry(rect()); }

void ConversationWaveformBar::paint(QPainter& painter, const QRectF& slot) const {
    // Centring uses fractions of a pixel: a bar 7 high in a slot 13 high runs from y = 3 to y =
    // 10.
    const QRectF bar(slot.center().x() - width / 2, slot.center().y() - height / 2, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::ink));
    painter.drawRoundedRect(bar, 2, 2);
}

ConversationVoiceWaveformGlyph::ConversationVoiceWaveformGlyph(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversation-voice-waveform"));
    setProperty(elementKeyProperty, QStringLiteral("conversation-voice-waveform"));
    setFixedSize(glyphSize);
}

std::vector<VisualPaintPart> ConversationVoiceWaveformGlyph::visualPaintParts() const {
    return {VisualPaintPart{QStringLiteral("waveform-glyph"), {{VisualPaintAspect::glyph, c(R12Palette::ink)}}, {}, {}}};
}

void ConversationVoiceWaveformGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The row of bars is centred in the box.
    constexpr int count = std::size(barHeights);
    // Five bars and four gaps take 5 * 2 + 4 * 2 = 18, the full glyph width, so x starts at 0 and
    // the bars' left edges fall at 0, 4, 8, 12 and 16. A change to the bars or the gap needs a
    // matching glyphSize.
    const qreal rowWidth = count * ConversationWaveformBar::width + (count - 1) * barGap;
    qreal x = (width() - rowWidth) / 2;
    for (const qreal height : barHeights) {
        ConversationWaveformBar{height}.paint(painter, QRectF(x, 0, ConversationWaveformBar::width, this->height()));
        x += ConversationWaveformBar::width + barGap;
    }
}

ConversationVoicePillLabel::ConversationVoicePillLabel(const QString& voiceName, std::optional<VoiceQuality> quality,
                                                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The label is held at the row's size hint, so it follows the width of the name and cannot be
    // stretched or squeezed.
    row->setSizeConstraint(QLayout::SetFixedSize);
    // The glyph, name and badge are created without a parent; adding them to the row makes this
    // label their owner.
    row->addWidget(new ConversationVoiceWaveformGlyph(), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    name_ = new Text(voiceName,
                     R12Typography::of().sans(
                         TextStyle().withSize(12.5).withWeight(600).withHeight(1.4).withColor(c(R12Palette::ink))),
                     TextLayoutOptions{.softWrap = false});
    row->addWidget(name_, 0, Qt::AlignVCenter);
    // With no quality, both the gap and the badge are left out and badge_ stays null, which
    // callers of qualityBadge() must expect.
    if (quality) {
        row->addSpacing(6);
        VoiceQualityBadgeOptions options;
        options.elementId = QStringLiteral("voice-change-entry-quality");
        options.semanticsIdentifier = QStringLiteral("voice-change-entry-quality");
        badge_ = new VoiceQualityBadge(*quality, options);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    // Mouse events pass through the label and its children to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace quorbel
