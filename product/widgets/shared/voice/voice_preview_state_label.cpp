/*
 * Shows whether a voice sample is playing by swapping a play circle for three painted bars and
 * changing the words beside them. The circle, bars and text are built once and stay in the row;
 * apply() hides one, shows the other and sets the words, for the constructor and setPlaying()
 * alike. The accessible name is taken from the text widget, so it follows that same switch.
 */
#include "product/widgets/shared/voice/voice_preview_state_label.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>

namespace quorbel {

VoicePreviewIndicator::VoicePreviewIndicator(QWidget* parent) : QWidget(parent) {
    // Mouse events over the bars go to the widget beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void VoicePreviewIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    qreal x = 0;
    for (const int barHeight : barHeights) {
        BoxDecoration bar;
        bar.color = QColor::fromRgba(R12Palette::ink);
        bar.radii = BorderRadii::all(2);
        // Measuring down from the box's foot puts the bars at (0, 6), (5, 0) and (10, 4); the last
        // ends at 13, the box's width.
        paintBoxDecoration(painter, QRectF(x, boxHeight - barHeight, barWidth, barHeight), bar);
        x += barWidth + barGap;
    }
}

VoicePreviewStateLabel::VoicePreviewStateLabel(bool playing, QWidget* parent)
    : QWidget(parent),
      texts_(AppLocalizations::of()),
      playing_(playing),
      circle_(new R12SoundCircle(R11Glyph::play, 14, this)),
      indicator_(new VoicePreviewIndicator(this)),
      text_(new Text(QString(), R12Tokens::replayLabel().withColor(QColor::fromRgba(R12Palette::ink)),
                     TextLayoutOptions{.softWrap = false}, this)) {
    AccessibleNode::registerFactory();
    circle_->setObjectName(circleKey);
    // The row is no taller than the circle: its shadow is cast in the row's parent.
    circle_->setShadowHostLevels(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    row->addWidget(circle_, 0, Qt::AlignVCenter);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Called directly, since setPlaying() returns early for the state playing_ already holds.
    apply();
}

void VoicePreviewStateLabel::setPlaying(bool playing) {
    if (playing == playing_) {
        return;
    }
    playing_ = playing;
    apply();
}

void VoicePreviewStateLabel::apply() {
    circle_->setVisible(!playing_);
    indicator_->setVisible(playing_);
    text_->setData(playing_ ? texts_->voicePreviewPlaying() : texts_->commonListen());
    // Sent after the text is set, because a client that answers by asking for the name reaches
    // text_.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    updateGeometry();
    // updateGeometry() only informs an enclosing layout; adjustSize() also resizes the widget
    // where there is none.
    adjustSize();
}

QString VoicePreviewStateLabel::accessibleNodeLabel() const { return text_->accessibilityLabel(); }

}  // namespace quorbel
