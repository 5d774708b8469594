/*
 * Draws the onboarding's progress pills and the rows of its summary. The stepper creates one
 * segment per step, with its current and completed state fixed at construction, and hands them to
 * a wrapping row inside a rounded card. Segments measure their label to fix their own size, then
 * paint pill, mark and label by hand. The stepper's size functions and its resize handler share
 * one calculation, so the card's place and the requested height match. Summary rows are built from
 * nested layouts with fixed line heights.
 */
#include "product/widgets/onboarding/onboarding_stepper.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// From left to right a segment is made of this inset, the mark, markGap, the label and
// segmentRight. sizeHint() and paintEvent() both rely on these values, so a change here moves the
// measured and the painted positions together.
constexpr qreal segmentLeft = 6;
constexpr qreal segmentRight = 12;
constexpr qreal markGap = 6;
constexpr int stepperPadding = 6;
constexpr QRgb summarySurface = 0xFFFBF8F4;
constexpr QRgb summaryBorder = 0xFFE6E0D9;

// The segment numbers start at 1. Numbers outside 1 to 5 fall through to the summary label, so a
// new step needs its own case before the default.
QString stepLabel(int number) {
    const auto t = AppLocalizations::of();
    switch (number) {
    case 1: return t->stepperVariant();
    case 2: return t->stepperMicrophone();
    case 3: return t->stepperSpeechRecognition();
    case 4: return t->stepperFemaleVoice();
    case 5: return t->stepperMaleVoice();
    default: return t->stepperSummary();
    }
}

// Used both for the shadows set in the constructor and for the layers in paintEvent(), so the two
// describe the same pill.
GoldSurfaceStyle pillStyle() { return GoldSurfaceStyle{true, true, true, false}; }

// A widget painting one painter: the summary row's check.
class CheckMark final : public QWidget, public VisualPaintSource {
public:
    explicit CheckMark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(22, 22); }
    // Reports the colours that paintEvent() uses; change both together.
    std::vector<VisualPaintPart> visualPaintParts() const override {
        return {VisualPaintPart{QStringLiteral("mark"),
                                {{VisualPaintAspect::surface, c(R12Palette::ink)}, {VisualPaintAspect::glyph, c(R12Palette::paper)}},
                                {},
                                std::nullopt}};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c(R12Palette::ink));
        painter.drawEllipse(QRectF(0, 0, 22, 22));
        // The check's 13 px box is centred in the 22 px disc: (22 - 13) / 2 = 4.5.
        SummaryCheckPainter().paint(painter, QRectF(4.5, 4.5, 13, 13));
    }
};

// A one-line text scaled down to fit its line box, start-aligned and centred vertically.
Text* fittedLine(const QString& text, const TextStyle& style) {
    // Wrapping is off and scaling on, so a long text gets smaller instead of taking a second line,
    // which the fixed line heights of the summary row would have no room for.
    auto* line = new Text(text, style, TextLayoutOptions{.softWrap = false, .scaleDownToFit = true});
    // As wide as its text when there is room, narrower (scaled down) when not.
    line->setMinimumWidth(1);
    return line;
}

}  // namespace

OnboardingStepSegment::OnboardingStepSegment(int number, QString label, bool current, bool completed, QWidget* parent)
    : QWidget(parent), number_(number), current_(current), completed_(completed) {
    const QString id = QStringLiteral("progress-segment-%1").arg(number);
    VisualElement element;
    element.id = id;
    element.kind = QStringLiteral("wizard_stepper_segment");
    applyVisualElement(*this, element);
    // This has to come before the label is moved into label_ below, which leaves the parameter
    // without a dependable value.
    setAccessibleName(label);
    label_.set(std::move(label), TextStyle()
                                     .withSize(12.5)
                                     .withWeight(600)
                                     .withHeight(1.4)
                                     .withColor(c(current ? R12Palette::ink : R12Palette::secondaryInk)));
    // Cream is for the number on the dark disc, which is painted only for a step that is current
    // and not completed; the other numbers stand directly on the surface behind them and need the
    // darker ink.
    numberLabel_.set(QString::number(number), TextStyle()
                                                  .withSize(10.5)
                                                  .withWeight(600)
                                                  .withHeight(1.4)
                                                  .withColor(c(current && !completed ? R12Palette::cream : R12Palette::secondaryInk)));
    // The caster takes the shadows of the first gold layer. paintEvent() removes the shadows from
    // its layers, so they are not drawn twice.
    if (current_) {
        caster_ = new BoxShadowCaster(this);
        const std::vector<BoxDecoration> layers = R12GoldSurface::layersFor(pillStyle());
        caster_->setShadows(layers.front().shadows, BorderRadii::stadium());
    }
    // Must follow the setting of label_, because sizeHint() measures that text. The size is not
    // computed again later, so a segment with a different label has to be a new one.
    setFixedSize(sizeHint());
}

QSize OnboardingStepSegment::sizeHint() const {
    const qreal width = segmentLeft + markSize + markGap + label_.naturalWidth() + segmentRight;
    // Rounds up so that the label is not cut, but ignores a tiny excess: 100.2 becomes 101, while
    // 100.0005 stays 100.
    return {static_cast<int>(std::ceil(width - 0.001)), segmentHeight};
}

QRectF OnboardingStepSegment::markBox() const { return {segmentLeft, (segmentHeight - markSize) / 2, markSize, markSize}; }

// Describes the mark as it is painted: a completed step has a green surface with a white glyph,
// and the others report just the colour of their number.
std::vector<VisualPaintPart> OnboardingStepSegment::visualPaintParts() const {
    VisualPaintPart mark{QStringLiteral("mark"), {}, {}, markBox()};
    if (completed_) {
        mark.explicitStyles = {{VisualPaintAspect::surface, c(R12Palette::deepGreen)}, {VisualPaintAspect::glyph, c(R12Palette::white)}};
    } else {
        mark.explicitStyles = {{VisualPaintAspect::foreground, numberLabel_.style().resolvedColor()}};
    }
    return {mark};
}

// Shares its centre with the mark. Painting and the reported element both take the box from here,
// so they cannot drift apart.
QRectF OnboardingStepSegment::checkBox() const {
    return {markBox().center() - QPointF(checkSize / 2, checkSize / 2), QSizeF(checkSize, checkSize)};
}

// The check exists only in the completed state, so otherwise nothing is reported.
std::vector<PaintedVisualElement> OnboardingStepSegment::paintedVisualElements() const {
    if (!completed_) {
        return {};
    }
    return {PaintedVisualElement{.key = QStringLiteral("wizard-step-check-glyph"), .rect = checkBox()}};
}

void OnboardingStepSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (current_) {
        // Each layer is taken by value, since its shadows and radii are changed for this painting
        // only.
        for (BoxDecoration layer : R12GoldSurface::layersFor(pillStyle())) {
            layer.shadows.clear();
            layer.radii = BorderRadii::stadium();
            paintBoxDecoration(painter, box, layer);
        }
    }
    const QRectF mark = markBox();
    // Completed is tested before current: a step that is both keeps the gold pill but shows the
    // green disc with the check, not its number on the dark disc.
    if (completed_) {
        paintBoxFill(painter, mark, BorderRadii::all(markSize / 2), c(R12Palette::deepGreen), std::nullopt);
        GlyphPainter{R11Glyph::check, c(R12Palette::white), 2.6}.paint(painter, checkBox());
    } else {
        if (current_) {
            paintBoxFill(painter, mark, BorderRadii::all(markSize / 2), std::nullopt, darkDiscGradient());
        }
        numberLabel_.paint(painter, mark, true);
    }
    // The label gets what remains after the mark, its gap and the right inset. As the widget's
    // width comes from sizeHint(), this is the label's natural width plus the rounding.
    label_.paint(painter, QRectF(mark.right() + markGap, 0, box.width() - mark.right() - markGap - segmentRight, box.height()));
}

OnboardingStepper::OnboardingStepper(int currentStep, std::set<int> completedSteps, QWidget* parent) : QWidget(parent) {
    VisualElement element;
    element.id = QStringLiteral("onboarding-stepper");
    element.kind = QStringLiteral("wizard_stepper");
    applyVisualElement(*this, element);
    container_ = new DecoratedBox(this);
    container_->setObjectName(QStringLiteral("onboarding-stepper-container"));
    BoxDecoration card;
    card.color = c(R12Palette::paper);
    card.radii = BorderRadii::all(24);
    // The first shadow lies 10 px lower and has a negative spread, which keeps it under the card;
    // the ring draws a 1 px outline around it.
    card.shadows = {BoxShadow{c(R12Palette::cardShadow), QPointF(0, 10), 20, -16}, BoxShadow::ring(c(R12Palette::cardRing), 1)};
    BoxDecoration highlight;
    highlight.radii = BorderRadii::all(24);
    highlight.border = BoxBorder{c(R12Palette::white), 1, true};
    container_->setLayers({card, highlight});
    container_->setPadding(QMargins(stepperPadding, stepperPadding, stepperPadding, stepperPadding));
    row_ = new WrapRow(4, 4, WrapRow::RunAlignment::center);
    for (int n = 1; n <= stepCount; ++n) {
        // Current and completed are decided independently, so the current step may also be in the
        // completed set. Entries outside 1 to stepCount match no segment and have no effect.
        row_->addWidget(new OnboardingStepSegment(n, stepLabel(n), n == currentStep, completedSteps.contains(n)));
    }
    container_->setContent(row_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Step numbers start at 1 while the list starts at 0, so step 3 is items[2]; a number out of range
// gives null. The cast holds because the constructor puts nothing but segments into the row, and
// it must stay so.
OnboardingStepSegment* OnboardingStepper::segment(int number) const {
    const auto& items = row_->items();
    return number >= 1 && number <= static_cast<int>(items.size()) ? static_cast<OnboardingStepSegment*>(items[number - 1])
                                                                  : nullptr;
}

// Sets aside 20 px on either side of the card plus its padding, then lets the row wrap in the
// rest. At width 400 the row gets 400 - 40 - 12 = 348; if its natural width is 600, it wraps at
// 348 and the card is 360 wide. A row that needs less keeps its natural width.
QSize OnboardingStepper::containerSize(int width) const {
    const int available = std::max(0, width - 40) - 2 * stepperPadding;
    const QSize natural = row_->sizeHint();
    const int rowWidth = std::min(natural.width(), available);
    return {rowWidth + 2 * stepperPadding, row_->heightForWidth(rowWidth) + 2 * stepperPadding};
}

// The size with the whole row on one run: the padding, the 40 px of side margins and the 16 px
// above the card are added to it.
QSize OnboardingStepper::sizeHint() const {
    const QSize natural = row_->sizeHint();
    return {natural.width() + 2 * stepperPadding + 40, natural.height() + 2 * stepperPadding + 16};
}

// The 16 px is the space above the card, the same offset at which resizeEvent() places it. It
// appears in sizeHint() too, and the three must change together.
int OnboardingStepper::heightForWidth(int width) const { return containerSize(width).height() + 16; }

void OnboardingStepper::resizeEvent(QResizeEvent*) {
    const QSize size = containerSize(width());
    // Centred, so the 360 px card in a width of 400 starts at 20.
    container_->setGeometry((width() - size.width()) / 2, 16, size.width(), size.height());
}

qreal OnboardingSummaryRow::contentHeight(bool withQuality) {
    // The 2 px is the spacing that the constructor adds between title and detail when there is a
    // quality badge. Without a badge there is no such gap and the detail line has its other
    // height.
    return titleLineHeight + (withQuality ? 2 + detailLineHeightWithQuality : detailLineHeight);
}

OnboardingSummaryRow::OnboardingSummaryRow(const QString& id, const QString& title, const QString& detail,
                                           std::optional<VoiceQuality> quality, QWidget* parent)
    : DecoratedBox(parent) {
    BoxDecoration card;
    card.color = c(summarySurface);
    card.border = BoxBorder{c(summaryBorder), 1};
    card.radii = BorderRadii::all(12);
    setLayers({card});
    setPadding(QMargins(16, 12, 16, 12));
    setPaintParts({VisualPaintPart{QStringLiteral("primary"),
                                   {{VisualPaintAspect::surface, c(summarySurface)}, {VisualPaintAspect::border, c(summaryBorder)}},
                                   {},
                                   std::nullopt}});
    VisualElement element;
    element.id = id;
    element.kind = QStringLiteral("card");
    element.paintNotApplicable = {VisualPaintAspect::foreground};
    element.explicitSemanticChildren = quality.has_value();
    applyVisualElement(*this, element);

    auto* body = new QWidget();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* mark = new CheckMark();
    VisualElement markElement;
    markElement.id = id + QStringLiteral("-mark");
    markElement.kind = QStringLiteral("icon_badge");
    markElement.paintNotApplicable = {VisualPaintAspect::border, VisualPaintAspect::foreground};
    applyVisualElement(*mark, markElement);
    row->addWidget(mark, 0, Qt::AlignVCenter);

    auto* content = new QWidget();
    content->setObjectName(id + QStringLiteral("-content"));
    // The height is fixed from the line heights and not from the texts, so rows of the same kind
    // are equally high whatever their wording or scaling.
    content->setFixedHeight(static_cast<int>(std::ceil(contentHeight(quality.has_value()) - 0.001)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleLine = new QWidget();
    titleLine->setObjectName(id + QStringLiteral("-title-line"));
    titleLine->setFixedHeight(static_cast<int>(std::ceil(titleLineHeight - 0.001)));
    auto* titleLayout = new QHBoxLayout(titleLine);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    Text* titleText = fittedLine(title, TextStyle().withSize(13.5).withWeight(600).withColor(c(R12Palette::ink)).withHeight(1.4));
    VisualElement titleElement;
    titleElement.id = id + QStringLiteral("-title");
    titleElement.kind = QStringLiteral("text");
    applyVisualElement(*titleText, titleElement);
    // With stretch 1 the title takes the full width of its line and scales down only when that is
    // too narrow.
    titleLayout->addWidget(titleText, 1, Qt::AlignVCenter);
    column->addWidget(titleLine);
    if (quality) {
        column->addSpacing(2);
    }
    auto* detailLine = new QWidget();
    detailLine->setObjectName(id + QStringLiteral("-detail-line"));
    detailLine->setFixedHeight(static_cast<int>(std::ceil((quality ? detailLineHeightWithQuality : detailLineHeight) - 0.001)));
    auto* detailLayout = new QHBoxLayout(detailLine);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(6);
    Text* detailText = fittedLine(detail, TextStyle().withSize(12).withColor(c(R12Palette::mutedText)).withHeight(1.4));
    VisualElement detailElement;
    detailElement.id = id + QStringLiteral("-detail");
    detailElement.kind = QStringLiteral("text");
    applyVisualElement(*detailText, detailElement);
    // Without stretch the detail takes no more than its text needs, so the badge follows it 6 px
    // later; the stretch added last collects the free space on the right.
    detailLayout->addWidget(detailText, 0, Qt::AlignVCenter);
    if (quality) {
        VoiceQualityBadgeOptions options;
        options.fixedHeight = true;
        // The parts of the row derive their ids from the row's own, so that id must be unique for
        // these to be unique as well.
        options.elementId = id + QStringLiteral("-quality");
        options.semanticsIdentifier = id + QStringLiteral("-quality");
        detailLayout->addWidget(new VoiceQualityBadge(*quality, options), 0, Qt::AlignVCenter);
    }
    detailLayout->addStretch(1);
    column->addWidget(detailLine);
    row->addWidget(content, 1);
    // The body gets its parent only here, after the whole tree has been put together.
    setContent(body);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace quorbel
