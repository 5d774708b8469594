/*
 * Builds two vertical columns for the onboarding: a setup step around a caller's control, and the
 * panel shown after a mismatched speech check. Both do their work in the constructor, where each
 * text or control is created, most are tagged with an id and a kind, and all go into a layout
 * whose own spacing is 0, so the gaps come from the explicit addSpacing calls. The panel sends its
 * two detail texts through line(), which looks for a localized label at the start.
 */
#include "product/widgets/onboarding/step_frames.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

void tag(QWidget& widget, const QString& id, const QString& kind) {
    VisualElement element;
    element.id = id;
    element.kind = kind;
    applyVisualElement(widget, element);
}

// The 60 x 60 round badge with a centred "!" of the mismatch panel.
class ExclamationBadge final : public QWidget {
public:
    ExclamationBadge() {
        setFixedSize(60, 60);
        // The mark is placed once, by hand, which holds because the badge has a fixed size. A mark
        // of 9 x 37 goes to x = (60 - 9) / 2 = 25 and y = (60 - 37) / 2 = 11; the integer division
        // leaves the odd pixel at the right and the bottom.
        auto* mark = new Text(QStringLiteral("!"), TextStyle().withSize(26).withColor(c(0xFFA15D3E)),
                              TextLayoutOptions{.align = TextAlign::center, .softWrap = false}, this);
        const QSize size = mark->sizeHint();
        mark->setGeometry((60 - size.width()) / 2, (60 - size.height()) / 2, size.width(), size.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c(R12Palette::rustTint));
        painter.drawEllipse(QRectF(0, 0, 60, 60));
    }
};

}  // namespace

// The texts are created without a parent: adding them to the layout installed on this frame makes
// them its children, to be deleted with it. The default id stands in only for an unset frameId,
// not for one set to an empty string.
ConfigurationStepFrame::ConfigurationStepFrame(ConfigurationStepFrameInputs inputs, QWidget* parent) : QWidget(parent) {
    tag(*this, inputs.frameId.value_or(defaultFrameId), QStringLiteral("configuration_step"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const TextLayoutOptions centred{.align = TextAlign::center};
    // The minimum height set below is 13 * 1.4 = 18.2, less 0.001, rounded up to 19. The small
    // subtraction keeps a product that floating point puts just above a whole number from costing
    // an extra pixel.
    kicker_ = new Text(inputs.kicker,
                       TextStyle().withSize(13).withWeight(700).withLetterSpacing(0.8).withColor(c(R12Palette::rustAccent)).withHeight(1.4),
                       centred);
    // An empty kicker keeps its line.
    kicker_->setMinimumHeight(static_cast<int>(std::ceil(13 * 1.4 - 0.001)));
    tag(*kicker_, inputs.kickerId, QStringLiteral("text"));
    heading_ = new Text(inputs.heading,
                        R12Typography::of().sans(TextStyle().withSize(22).withWeight(700).withColor(c(R12Palette::ink)).withHeight(1.4)),
                        centred);
    tag(*heading_, inputs.headingId, QStringLiteral("text"));
    body_ = new Text(inputs.body, TextStyle().withSize(14.5).withColor(c(R12Palette::secondaryInk)).withHeight(1.6), centred);
    tag(*body_, inputs.bodyId, QStringLiteral("text"));
    layout->addWidget(kicker_);
    layout->addSpacing(20);
    layout->addWidget(heading_);
    layout->addSpacing(16);
    layout->addWidget(body_);
    layout->addSpacing(28);
    // Without a control the 28 above stays as space at the bottom. With one, the layout reparents
    // it to this frame, which then deletes it; the alignment keeps it from being stretched across
    // the column.
    if (inputs.control) {
        layout->addWidget(inputs.control, 0, Qt::AlignHCenter);
    }
}

// The result has no parent, so it belongs to the caller until a layout takes it. With the label
// "Expected:", the text "Expected: good morning" becomes a bold "Expected:" and a plain " good
// morning" inside one span that carries the common style.
Text* SpeechMismatchResultPanel::line(const QString& text, const QString& key) {
    const auto t = AppLocalizations::of();
    const TextStyle style = TextStyle().withSize(13.5).withColor(c(R12Palette::ink)).withHeight(1.7);
    TextSpan span;
    for (const QString& label : {t->speechMismatchExpectedLabel(), t->speechMismatchRecognizedLabel()}) {
        // An empty label must be skipped: every string starts with the empty string, so it would
        // match at once and keep a later label from being tried.
        if (!label.isEmpty() && text.startsWith(label)) {
            span = TextSpan::of({TextSpan::plain(label, TextStyle().withWeight(700)), TextSpan::plain(text.mid(label.size()))}, style);
            break;
        }
    }
    if (span.children.empty()) {
        span = TextSpan::plain(text, style);
    }
    auto* result = new Text(span);
    result->setFixedWidth(lineWidth);
    if (!key.isEmpty()) {
        result->setObjectName(key);
    }
    return result;
}

SpeechMismatchResultPanel::SpeechMismatchResultPanel(const QString& expected, const QString& recognized,
                                                     std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
    const auto t = AppLocalizations::of();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* badge = new ExclamationBadge();
    tag(*badge, QStringLiteral("stt-result-mismatch-icon"), QStringLiteral("icon_badge"));
    badge->setAccessibleName(QStringLiteral("!"));
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    auto* title = new Text(t->speechMismatchTitle(), R12Typography::of().serif(R12Tokens::serifTitle(28)),
                           TextLayoutOptions{.align = TextAlign::center});
    tag(*title, QStringLiteral("stt-result-mismatch-heading"), QStringLiteral("text"));
    layout->addWidget(title);
    layout->addSpacing(16);

    auto* card = new DecoratedBox();
    BoxDecoration fill;
    fill.color = c(R12Palette::hoverSurface);
    fill.radii = BorderRadii::all(12);
    card->setLayers({fill});
    card->setPadding(QMargins(18, 14, 18, 14));
    tag(*card, QStringLiteral("stt-mismatch-detail"), QStringLiteral("card"));
    auto* lines = new QWidget();
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    Text* expectedLine = line(t->speechMismatchExpectedLine(expected), {});
    tag(*expectedLine, QStringLiteral("stt-expected-text"), QStringLiteral("text"));
    // The expected phrase is first put into a localized sentence, but the recognized text is shown
    // as passed in: its label turns bold only if the caller has already put it at the start.
    Text* recognizedLine = line(recognized, QStringLiteral("speech-recognition-mismatch-transcript"));
    tag(*recognizedLine, QStringLiteral("stt-mismatch-recognized-text"), QStringLiteral("text"));
    linesLayout->addWidget(expectedLine);
    linesLayout->addWidget(recognizedLine);
    card->setContent(lines);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addSpacing(22);

    R11CtaOptions options;
    options.variant = R11CtaVariant::primary;
    options.key = QStringLiteral("retry-speech-recognition");
    options.semanticsIdentifier = QStringLiteral("speech-check-retry");
    options.minimumSize = QSizeF(0, 52);
    options.goldRing = true;
    // The callback is moved into the button; the panel keeps no copy, only the pointer that
    // retryButton() returns.
    retry_ = new R11Cta(t->speechMismatchRetryAction(), std::move(onRetry), options);
    tag(*retry_, QStringLiteral("speech-check-retry"), QStringLiteral("button"));
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
}

}  // namespace quorbel
