/*
 * Shows a tutor message with its translation, a loading card or a placeholder beneath it, and fits
 * the width of that lower widget to the decorated box inside the message. New options go through
 * update, which swaps the lower widget when needed and lays out both. A layout without a given
 * width queues a measurement for later, and a changed result lays out again. Opening or closing
 * the translation card sends a layout request to its parent, so the new height is taken up there.
 */
#include "product/widgets/chat/tutor_translation_presentation.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <typeinfo>

namespace quorbel {

namespace {

using argb::c;

constexpr qreal globeSize = 14;
constexpr qreal titleGap = 6;

TextStyle headingStyle() {
    return R12Typography::of().sans(TextStyle().withSize(12.5).withWeight(700).withHeight(1.4).withColor(c(R12Palette::deepGreen)));
}

// Centres the globe vertically on the title row: in a row 18 high it starts (18 - 14) / 2 = 2
// below the origin.
QRectF globeBox(const QPointF& origin, const QSizeF& titleSize) {
    return {origin.x(), origin.y() + (titleSize.height() - globeSize) / 2, globeSize, globeSize};
}

// The globe and the heading, side by side; returns the row's size. Paints only with a painter.
QSizeF translationTitle(QPainter* painter, const QPointF& origin) {
    // Measuring and painting run through the same code, so the size hints and the reported globe
    // position agree with what is drawn. Callers that only need the size pass a null painter.
    SingleLineLabel heading(AppLocalizations::of()->translationHeading(), headingStyle());
    const QSizeF size(globeSize + titleGap + heading.naturalWidth(), std::max(globeSize, heading.height()));
    if (painter) {
        GlyphPainter{R11Glyph::globe, c(R12Palette::deepGreen), 2}.paint(*painter, globeBox(origin, size));
        heading.paint(*painter, QRectF(origin.x() + globeSize + titleGap, origin.y(), heading.naturalWidth() + 1, size.height()));
    }
    return size;
}

// The title as a widget of its own, used by the loading card; the toggle paints the same title
// itself. Its hint is rounded up, so 100.4 by 17.5 asks for 101 by 18 and the last fraction is not
// cut off.
class TranslationTitle final : public QWidget, public VisualPaintSource {
public:
    explicit TranslationTitle(QWidget* parent = nullptr) : QWidget(parent) {}
    // The globe, keyed "translation-title-globe".
    std::vector<PaintedVisualElement> paintedVisualElements() const override {
        return {PaintedVisualElement{.key = QStringLiteral("translation-title-globe"),
                                     .rect = globeBox({}, translationTitle(nullptr, {}))}};
    }
    QSize sizeHint() const override {
        const QSizeF size = translationTitle(nullptr, {});
        return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        translationTitle(&painter, {});
    }
};

// What a child asks for: its size hint, or for a widget without one its minimum (fixed) size.
QSize hintOf(const QWidget& widget) {
    const QSize hint = widget.sizeHint();
    // A plain QWidget without a layout returns the invalid hint (-1, -1), which would otherwise
    // enter the width and height sums as a negative size.
    return hint.isValid() ? hint : widget.minimumSize();
}

int heightOf(const QWidget& widget, int width) {
    return widget.hasHeightForWidth() ? widget.heightForWidth(width) : hintOf(widget).height();
}

// The surface shared by the translation card and the loading card. Its corner radius of 14 is also
// the toggle's shape radius, so change them together.
void paintCard(QWidget& widget) {
    QPainter painter(&widget);
    BoxDecoration card;
    card.color = c(R12Palette::translationSurface);
    card.border = BoxBorder{c(R12Palette::translationBorder), 1};
    card.radii = BorderRadii::all(14);
    paintBoxDecoration(painter, QRectF(widget.rect()), card);
}

}  // namespace

// TranslationToggle ----------------------------------------------------------------------------

TranslationToggle::TranslationToggle(QString id, bool open, Action onToggle, QWidget* parent)
    : ProductButton(parent, AppLocalizations::of()->translationHeading()), open_(open) {
    applyVisualElement(*this, VisualElement{id, QStringLiteral("button")});
    setShapeRadii(BorderRadii::all(14));
    setAction(std::move(onToggle));
    refreshLook();
}

void TranslationToggle::setOpen(bool open) {
    // The state is stored first because accessibleNodeValue reads it, and the event must carry the
    // new value. This changes the arrow alone and does not run the action; the card shows or hides
    // the detail.
    open_ = open;
    QAccessibleValueChangeEvent changed(this, accessibleNodeValue());
    QAccessible::updateAccessibility(&changed);
    update();
}

ControlLook TranslationToggle::look() const {
    ControlLook look;
    look.label = c(R12Palette::deepGreen);
    return look;
}

QString TranslationToggle::accessibleNodeValue() const { return open_ ? QStringLiteral("⌃") : QStringLiteral("⌄"); }

std::vector<VisualPaintPart> TranslationToggle::visualPaintParts() const {
    const QColor green = c(R12Palette::deepGreen);
    return {paintPart("label", {{VisualPaintAspect::foreground, green}}), paintPart("indicator", {{VisualPaintAspect::glyph, green}})};
}

QSize TranslationToggle::sizeHint() const {
    const QSizeF title = translationTitle(nullptr, {});
    // Leaves 16 on each side and 16 between the title and the arrow's right edge. A title of 100.4
    // by 18 gives 148.4 by 38, rounded up to 149 by 38; at that height titleOrigin puts the title
    // 10 from the top.
    return {static_cast<int>(std::ceil(16 + title.width() + 16 + 16)), static_cast<int>(std::ceil(10 + title.height() + 10))};
}

QPointF TranslationToggle::titleOrigin() const {
    return {16, (height() - translationTitle(nullptr, {}).height()) / 2};
}

std::vector<PaintedVisualElement> TranslationToggle::paintedVisualElements() const {
    return {PaintedVisualElement{.key = QStringLiteral("translation-title-globe"),
                                 .rect = globeBox(titleOrigin(), translationTitle(nullptr, {}))}};
}

void TranslationToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    translationTitle(&painter, titleOrigin());
    SingleLineLabel indicator(open_ ? QStringLiteral("⌃") : QStringLiteral("⌄"),
                              R12Typography::of().sans(TextStyle().withSize(13).withColor(c(R12Palette::deepGreen))));
    const qreal w = indicator.naturalWidth();
    // Right-aligned, 16 from the edge: in a toggle 200 wide, an arrow 8 wide starts at 176.
    indicator.paint(painter, QRectF(width() - 16 - w, 0, w + 1, height()));
}

// TutorTranslationCard -------------------------------------------------------------------------

TutorTranslationCard::TutorTranslationCard(QString translationId, const QString& translation, bool initiallyOpen, QWidget* parent)
    : QWidget(parent), translationId_(std::move(translationId)), open_(initiallyOpen), column_(new StackColumn(this)) {
    const QString cardId = translationId_ + QStringLiteral("-card");
    applyVisualElement(*this, VisualElement{.id = cardId, .kind = QStringLiteral("translation"), .exposeSemanticsIdentifier = false});
    setProperty(elementKeyProperty, cardId);
    MacosFrameSemantics{cardId, AppLocalizations::of()->translationHeading(), true}.wrap(*this);

    // The action holds a guarded pointer, which becomes null when the card is destroyed, so a late
    // call does nothing.
    QPointer<TutorTranslationCard> self(this);
    toggle_ = new TranslationToggle(translationId_ + QStringLiteral("-toggle"), open_, [self] {
        if (self) {
            self->toggle();
        }
    });
    toggle_->setProperty(elementKeyProperty, translationId_ + QStringLiteral("-toggle-element"));
    column_->add(toggle_);

    auto* paragraphs = new StackColumn();
    // The left spacing of 16 equals the title's x in the toggle, which lines the paragraphs up
    // under the globe.
    paragraphs->setPadding(QMargins(16, 2, 16, 12));
    const TextStyle style = R12Typography::of().sans(TextStyle().withSize(13.5).withHeight(1.55).withColor(c(R12Palette::ink)));
    int number = 1;
    for (const QString& paragraph : tutorReplyParagraphs(translation)) {
        auto* text = new Text(paragraph, style);
        const QString id = translationId_ + QStringLiteral("-paragraph-") + QString::number(number++);
        applyVisualElement(*text, VisualElement{id, QStringLiteral("text"), id});
        paragraphs->add(text, 8);
    }
    auto* detailText = new PaintPartBox(paragraphs, paintPart("detail-text", {{VisualPaintAspect::foreground, c(R12Palette::ink)}}));
    detail_ = detailText;
    applyVisualElement(*detail_, VisualElement{.id = translationId_ + QStringLiteral("-detail"), .kind = QStringLiteral("card"),
                                               .inheritedPaintAspects = {VisualPaintAspect::surface, VisualPaintAspect::border}});
    detail_->setProperty(elementKeyProperty, translationId_ + QStringLiteral("-detail-element"));
    column_->add(detail_);
    // Comes after add has given the detail a parent, since showing a widget without one would open
    // a separate window. A closed detail is hidden, so the column leaves it out of its height.
    detail_->setVisible(open_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TutorTranslationCard::toggle() {
    open_ = !open_;
    toggle_->setOpen(open_);
    detail_->setVisible(open_);
    column_->updateGeometry();
    updateGeometry();
    // The card's own size may not have changed yet, so no resize event can be relied on; the
    // direct call gives the column its new height.
    resizeEvent(nullptr);
    if (parentWidget()) {
        // updateGeometry only posts a request for later. Sending one makes the parent handle it
        // before toggle returns; a TutorTranslationPresentation then places the card again at its
        // new height.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parentWidget(), &request);
    }
}

std::vector<VisualPaintPart> TutorTranslationCard::visualPaintParts() const {
    return {paintPart("translation-container", {{VisualPaintAspect::surface, c(R12Palette::translationSurface)},
                                                {VisualPaintAspect::border, c(R12Palette::translationBorder)}})};
}

QSize TutorTranslationCard::sizeHint() const {
    const int width = std::max(column_->sizeHint().width(), toggle_->sizeHint().width());
    return {width, heightForWidth(width)};
}

int TutorTranslationCard::heightForWidth(int width) const { return column_->heightForWidth(width); }

void TutorTranslationCard::resizeEvent(QResizeEvent*) { column_->setGeometry(0, 0, width(), column_->heightForWidth(width())); }

void TutorTranslationCard::paintEvent(QPaintEvent*) { paintCard(*this); }

// TutorTranslationLoadingCard ------------------------------------------------------------------

TutorTranslationLoadingCard::TutorTranslationLoadingCard(const QString& translationId, QWidget* parent)
    : QWidget(parent), column_(new StackColumn(this)) {
    applyVisualElement(*this, VisualElement{translationId + QStringLiteral("-loading"), QStringLiteral("translation")});
    setProperty(elementKeyProperty, translationId + QStringLiteral("-loading-card"));
    // Left 16 and top 10 put the title where the toggle has it at its hinted height, so it keeps
    // its place when the translation replaces the loading card.
    column_->setPadding(QMargins(16, 10, 16, 14));
    column_->add(new TranslationTitle(), 0, StackColumn::Placement::start);
    column_->add(new Text(AppLocalizations::of()->translationLoadingLabel(),
                          R12Typography::of().sans(TextStyle().withSize(13).withHeight(1.4).withColor(c(R12Palette::deepGreen)))),
                 8, StackColumn::Placement::start);
    setAccessibleName(AppLocalizations::of()->translationLoadingLabel());
}

QSize TutorTranslationLoadingCard::sizeHint() const { return column_->sizeHint(); }
int TutorTranslationLoadingCard::heightForWidth(int width) const { return column_->heightForWidth(width); }
void TutorTranslationLoadingCard::resizeEvent(QResizeEvent*) { column_->setGeometry(rect()); }
void TutorTranslationLoadingCard::paintEvent(QPaintEvent*) { paintCard(*this); }

// TutorTranslationPresentation -----------------------------------------------------------------

TutorTranslationPresentation::TutorTranslationPresentation(QWidget* source, TutorTranslationPresentationOptions options,
                                                           QWidget* parent)
    : QWidget(parent), source_(source), options_(std::move(options)), alive_(std::make_shared<bool>(true)) {
    declareLayoutOnlyWidget<TutorTranslationPresentation>();
    source_->setParent(this);
    rebuildBelow();
}

// The queued measurement checks that the token still exists and that it holds true before it
// touches this object.
TutorTranslationPresentation::~TutorTranslationPresentation() { *alive_ = false; }

void TutorTranslationPresentation::update(TutorTranslationPresentationOptions options) {
    // The comparisons must run before options_ is replaced. A change of width, inset or stretch
    // alone keeps the lower widget and needs just the layout at the end.
    const bool translationChanged = options.translation != options_.translation;
    const bool loadingChanged = options.loading != options_.loading;
    const bool placeholderChanged = options.placeholder != options_.placeholder;
    if (!placeholderChanged && options_.placeholder == below_) {
        options.placeholder = options_.placeholder;
    }
    options_ = std::move(options);
    if (translationChanged || loadingChanged || placeholderChanged) {
        rebuildBelow();
    }
    updateGeometry();
    resizeEvent(nullptr);
}

// A translation wins over loading, and loading over the placeholder; with none of them nothing is
// shown below. Returning early keeps the present widget, and with it whether the user has closed
// the card. This method only swaps widgets, so update lays out afterwards.
void TutorTranslationPresentation::rebuildBelow() {
    QWidget* next = nullptr;
    if (options_.translation) {
        // An open card stays the same card while the same translation is held.
        if (auto* card = dynamic_cast<TutorTranslationCard*>(below_); card && card->property("translationText") == *options_.translation) {
            return;
        }
        next = new TutorTranslationCard(options_.translationId, *options_.translation, true);
        next->setProperty("translationText", *options_.translation);
    } else if (options_.loading) {
        if (dynamic_cast<TutorTranslationLoadingCard*>(below_)) {
            return;
        }
        next = new TutorTranslationLoadingCard(options_.translationId);
    } else {
        next = options_.placeholder;
    }
    if (below_ && below_ != next) {
        // options_ already holds the new options here. A placeholder that is still the current one
        // is only hidden, so it can return once the translation or loading ends; one that has been
        // replaced is deleted like a card.
        if (below_ == options_.placeholder) {
            below_->hide();
        } else {
            // Deletion waits for the event loop, so code of the old widget that is still running
            // can finish; hiding it removes it from view at once.
            below_->deleteLater();
            below_->hide();
        }
    }
    below_ = next;
    if (below_) {
        // The parent comes first, as in the card's detail. Setting a new parent leaves a widget
        // hidden when that parent is already visible, so show is needed.
        below_->setParent(this);
        below_->show();
    }
}

// A given width is used as it stands. A measured one runs from the message's left edge, so the
// inset comes off: 300 measured with an inset of 40 gives 260. Empty until a measurement has found
// a box.
std::optional<qreal> TutorTranslationPresentation::contentWidth() const {
    if (options_.width) {
        return options_.width;
    }
    if (measuredWidth_) {
        return *measuredWidth_ - options_.leftInset;
    }
    return std::nullopt;
}

int TutorTranslationPresentation::sourceWidthFor(int width) const {
    return options_.stretch ? width : std::min(width, hintOf(*source_).width());
}

int TutorTranslationPresentation::belowWidthFor(int width) const {
    const int available = std::max(0, width - static_cast<int>(std::lround(options_.leftInset)));
    // This width is not limited to the room available, but does not go below zero: 30 measured
    // with an inset of 40 gives 0. Without one, the lower widget's hint is read, so callers check
    // below_ first.
    if (const std::optional<qreal> given = contentWidth()) {
        return std::max(0, static_cast<int>(std::lround(*given)));
    }
    return options_.stretch ? available : std::min(available, hintOf(*below_).width());
}

QSize TutorTranslationPresentation::sizeHint() const {
    int width = hintOf(*source_).width();
    if (below_) {
        // Half of Qt's maximum widget size stands for unlimited room; without stretch or a content
        // width, the result is the lower widget's own hint.
        width = std::max(width, static_cast<int>(std::lround(options_.leftInset)) + belowWidthFor(QWIDGETSIZE_MAX / 2));
    }
    return {width, heightForWidth(width)};
}

int TutorTranslationPresentation::heightForWidth(int width) const {
    int height = heightOf(*source_, sourceWidthFor(width));
    if (below_) {
        height += gap + heightOf(*below_, belowWidthFor(width));
    }
    return height;
}

void TutorTranslationPresentation::resizeEvent(QResizeEvent*) {
    const int sourceWidth = sourceWidthFor(width());
    const int sourceHeight = heightOf(*source_, sourceWidth);
    source_->setGeometry(0, 0, sourceWidth, sourceHeight);
    if (below_) {
        const int belowWidth = belowWidthFor(width());
        below_->setGeometry(static_cast<int>(std::lround(options_.leftInset)), sourceHeight + gap, belowWidth, heightOf(*below_, belowWidth));
    }
    if (!options_.width) {
        scheduleMeasurement();
    }
}

bool TutorTranslationPresentation::event(QEvent* event) {
    // Without a Qt layout, a request from the source or the lower widget has to be turned into a
    // new placement here.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

void TutorTranslationPresentation::scheduleMeasurement() {
    if (measurementPending_) {
        return;
    }
    measurementPending_ = true;
    // After the frame: once the layout now pending has been applied. The alive token drops the
    // call when the presentation is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, alive = std::weak_ptr<bool>(alive_)] {
            if (const auto token = alive.lock(); token && *token) {
                // Cleared before measuring, because measureSource may call resizeEvent, which must
                // be able to queue the next measurement.
                measurementPending_ = false;
                measureSource();
            }
        },
        Qt::QueuedConnection);
}

void TutorTranslationPresentation::measureSource() {
    // A width may have been given after the measurement was queued.
    if (options_.width) {
        return;
    }
    ++measurements_;
    const std::optional<qreal> measured = firstDecoratedWidth(*source_);
    // A measured none never clears an earlier width.
    if (!measured || measured == measuredWidth_) {
        return;
    }
    // Only a new width gets this far. The resizeEvent below queues one more measurement, which
    // stops above once it finds the same width, so the cycle of layout and measurement ends.
    measuredWidth_ = measured;
    updateGeometry();
    resizeEvent(nullptr);
    if (parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parentWidget(), &request);
    }
}

// Searches depth first, the widget itself before its children, and returns the first match. The
// typeid test takes exactly DecoratedBox, so a class derived from it does not count, though its
// children are still searched. A message row can be wider than its bubble, which is why the box is
// measured and not the row.
std::optional<qreal> TutorTranslationPresentation::firstDecoratedWidth(const QWidget& root) {
    if (typeid(root) == typeid(DecoratedBox)) {
        return root.width();
    }
    for (QObject* child : root.children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (const std::optional<qreal> found = firstDecoratedWidth(*widget)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// TutorMessageLayout ---------------------------------------------------------------------------

TutorMessageLayout::TutorMessageLayout(TutorTranslationPresentation* presentation, Qt::Alignment alignment, qreal maxWidth,
                                       QWidget* parent)
    : QWidget(parent), presentation_(presentation), alignment_(alignment), maxWidth_(maxWidth) {
    presentation_->setParent(this);
}

int TutorMessageLayout::presentationWidthFor(int width) const {
    // Rounded down, but 0.7 × 700 is 490 however the product comes out in binary.
    return static_cast<int>(std::floor(std::min(share * width, maxWidth_) + 1e-6));
}

QSize TutorMessageLayout::sizeHint() const { return presentation_->sizeHint(); }

int TutorMessageLayout::heightForWidth(int width) const { return presentation_->heightForWidth(presentationWidthFor(width)); }

// Anything but right or centre stays at the left edge. In a row of 700 with a presentation of 490,
// x is 210 for right and 105 for centre.
void TutorMessageLayout::resizeEvent(QResizeEvent*) {
    const int w = presentationWidthFor(width());
    int x = 0;
    if (alignment_ & Qt::AlignRight) {
        x = width() - w;
    } else if (alignment_ & Qt::AlignHCenter) {
        x = (width() - w) / 2;
    }
    presentation_->setGeometry(x, 0, w, presentation_->heightForWidth(w));
}

}  // namespace quorbel
