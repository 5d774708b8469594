/*
 * Shows the tutors as a scrolling grid of cards under a heading, building cards only as their rows
 * come near the visible part. New inputs pass through derive(), which orders the tutors, and
 * rebuildGrid(), which puts in an empty grid. layoutBody() then places the texts and the scroll
 * area and works out the row height, and buildVisible() makes the cards. Cards are made from the
 * screen's current inputs, order and line count and are not updated afterwards, so a change to any
 * of these needs a new grid.
 */
#include "product/screens/entry/tutor_selection_screen.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/entry/tutor_presentation.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QAccessible>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr FluidSize sideInset{24, 4, 52};
constexpr FluidSize topInset{20, 3, 40};
constexpr FluidSize gridBottomInset{20, 3, 36};
constexpr FluidSize headingSize{28, 2.6, 38};
constexpr qreal headingGap = 10;
constexpr qreal gridGap = 19;
constexpr qreal saveErrorGap = 8;
// Between the grid's right edge (the cards' shadows) and the scroll bar, in the side inset.
constexpr int scrollBarGap = 12;

// Halves go away from zero, so 2.5 becomes 3.
int round(qreal value) { return static_cast<int>(std::lround(value)); }

TextStyle headingStyle(qreal size) {
    return R12Typography::of().serif(TextStyle().withSize(size).withColor(c(R12Palette::ink)).withHeight(1.4));
}

}  // namespace

// The card's texts, keys and state are all worked out here from the tutor and the inputs. A tutor
// among the recent ids is marked as continuing, but only the one named by lastUsedId is marked as
// last used.
TutorCardOptions tutorSelectionCardOptions(const Tutor& tutor, const TutorSelectionInputs& inputs,
                                           const std::optional<QString>& lastUsedId, int descriptionLines) {
    const TutorTexts texts = TutorTexts::of();
    const QString& id = tutor.id();
    const bool continues = inputs.recentTutorIds.contains(id);
    TutorCardOptions options;
    options.tutorId = id;
    options.tileKey = QStringLiteral("tutor-tile-") + id;
    options.portraitAsset = presentationFor(id).portraitAsset;
    options.name = texts.name(tutor);
    options.personality = texts.perspective(tutor);
    options.descriptionLines = descriptionLines;
    options.styleLabel = texts.style(tutor);
    options.continues = continues;
    options.lastUsed = lastUsedId && *lastUsedId == id;
    // The callback holds its own copies of the handler and the tutor, so it stays valid when the
    // screen's inputs are replaced while it runs. Without a handler onOpen is left unset.
    if (inputs.onSelectTutor) {
        options.onOpen = [onSelect = inputs.onSelectTutor, tutor] { onSelect(tutor); };
    }
    // The index is the tutor's place in the catalogue, not in the displayed order, so moving the
    // last-used tutor to the front does not change it. A tutor outside the catalogue gets its
    // place in the input list, and one found in neither gets that list's size.
    qsizetype index = tutorCatalogIds().indexOf(id);
    if (index < 0) {
        const auto found = std::find_if(inputs.tutors.begin(), inputs.tutors.end(),
                                        [&](const Tutor& other) { return other.id() == id; });
        index = std::distance(inputs.tutors.begin(), found);
    }
    options.catalogIndex = static_cast<int>(index);
    options.partKeyId = id;
    // The key tells the two kinds of action apart: nefira gives continue-conversation-nefira with
    // a saved conversation and select-tutor-nefira without.
    options.actionKey = (continues ? QStringLiteral("continue-conversation-") : QStringLiteral("select-tutor-")) + id;
    options.lastUsedBadgeKey = QStringLiteral("tutor-tile-") + id + QStringLiteral("-last-used-badge");
    options.avatarId = QStringLiteral("tutor-tile-") + id + QStringLiteral("-avatar");
    options.highlighted = false;
    options.hovered = false;
    return options;
}

// ---- Grid ------------------------------------------------------------------------------------

TutorGrid::TutorGrid(int count, CardFactory factory, QWidget* parent)
    : QWidget(parent), count_(count), factory_(std::move(factory)), cards_(static_cast<std::size_t>(count), nullptr) {
    setObjectName(QStringLiteral("tutor-grid"));
}

// Only cards that already exist are moved here; later ones get their place from the stored row
// height when they are built.
void TutorGrid::setGeometryInputs(qreal rowHeight) {
    rowHeight_ = rowHeight;
    place();
}

// Division rounded up: 12 cards take 4 rows, 13 take 5 and 0 take none.
int TutorGrid::rowCount() const { return (count_ + TutorGridMetrics::columns - 1) / TutorGridMetrics::columns; }

// The sum is rounded in the same steps as cardRect(), so the grid ends exactly where the last
// row's cards end, including the room for their lift.
int TutorGrid::contentHeight() const {
    const int rows = rowCount();
    if (rows == 0) {
        return 0;
    }
    return round((rows - 1) * (rowHeight_ + TutorGridMetrics::rowGap)) + round(rowHeight_) +
           static_cast<int>(TutorCard::liftAllowance);
}

// Both edges are rounded, and the width is their difference, so rounding errors do not add up
// across a row. At a width of 800 the columns are 253.33 wide and the cards run from 0 to 253, 273
// to 527 and 547 to 800.
QRect TutorGrid::cardRect(int index) const {
    const int row = index / TutorGridMetrics::columns;
    const int column = index % TutorGridMetrics::columns;
    const qreal columnWidth = TutorGridMetrics::columnWidth(width());
    const int left = round(column * (columnWidth + TutorGridMetrics::columnGap));
    const int right = round(column * (columnWidth + TutorGridMetrics::columnGap) + columnWidth);
    return {left, round(row * (rowHeight_ + TutorGridMetrics::rowGap)), right - left,
            round(rowHeight_) + static_cast<int>(TutorCard::liftAllowance)};
}

void TutorGrid::place() {
    for (int i = 0; i < count_; ++i) {
        if (TutorCard* card = cards_[static_cast<std::size_t>(i)]) {
            card->setGeometry(cardRect(i));
        }
    }
}

void TutorGrid::resizeEvent(QResizeEvent*) { place(); }

// Builds the missing cards whose boxes lie within one row pitch of the range from top to bottom,
// given in grid coordinates. With rows of 300, a range of 0 to 600 reaches down to 920, so the
// rows at 0, 320 and 640 are built and the one at 960 waits. Cards once built are kept when they
// scroll away.
void TutorGrid::buildVisible(int top, int bottom) {
    // Before the first setGeometryInputs() there is no row height, and the rows would lie almost
    // on top of each other.
    if (rowHeight_ <= 0) {
        return;
    }
    const qreal pitch = rowHeight_ + TutorGridMetrics::rowGap;
    const qreal from = top - pitch;
    const qreal to = bottom + pitch;
    for (int i = 0; i < count_; ++i) {
        const QRect box = cardRect(i);
        if (cards_[static_cast<std::size_t>(i)] || box.bottom() < from || box.top() > to) {
            continue;
        }
        TutorCard* card = factory_(i);
        // Changing a widget's parent hides it, so show() has to come after this.
        card->setParent(this);
        card->setGeometry(box);
        card->show();
        cards_[static_cast<std::size_t>(i)] = card;
        // Keyboard order follows the grid order, whatever the order the cards were built in.
        for (int before = i - 1; before >= 0; --before) {
            // Only the nearest built neighbour on each side is linked, as the slots between may
            // still be empty.
            if (TutorCard* previous = cards_[static_cast<std::size_t>(before)]) {
                QWidget::setTabOrder(previous->action(), card->action());
                break;
            }
        }
        for (int after = i + 1; after < count_; ++after) {
            if (TutorCard* next = cards_[static_cast<std::size_t>(after)]) {
                QWidget::setTabOrder(card->action(), next->action());
                break;
            }
        }
    }
}

// Null means either an index out of range or a card not built yet, so callers must check.
TutorCard* TutorGrid::card(int index) const {
    return index >= 0 && index < count_ ? cards_[static_cast<std::size_t>(index)] : nullptr;
}

int TutorGrid::builtCount() const {
    return static_cast<int>(std::count_if(cards_.begin(), cards_.end(), [](TutorCard* card) { return card != nullptr; }));
}

// ---- Screen ----------------------------------------------------------------------------------

// The screen's content under the header: lays the heading block and the grid area out at its
// width, and again when the surface width changes.
class TutorSelectionScreen::Body final : public QWidget {
public:
    Body(TutorSelectionScreen* screen) : screen_(screen) {}

protected:
    // Resizes that arrive while the screen is still being constructed do no harm: layoutBody()
    // returns while there is no grid.
    void resizeEvent(QResizeEvent*) override { screen_->layoutBody(); }
    bool event(QEvent* event) override {
        // The heading size and the insets follow the surface width, and a change of scope need not
        // bring a resize of this widget.
        if (event->type() == ScopeChangeEvent::type()) {
            screen_->layoutBody();
            return true;
        }
        return QWidget::event(event);
    }

private:
    TutorSelectionScreen* screen_;
};

TutorSelectionScreen::TutorSelectionScreen(TutorSelectionInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    const auto texts = AppLocalizations::of();
    body_ = new Body(this);
    const TextLayoutOptions centred{.align = TextAlign::center};
    // The size for the default width is only a start; layoutBody() sets the one for the real
    // surface.
    heading_ = new Text(texts->tutorSelectionHeading(), headingStyle(headingSize.at(ProductSurfaceScope::defaultWidth)),
                        centred, body_);
    markVisualElement(*heading_, QStringLiteral("text"), headingId);
    subtitle_ = new Text(texts->tutorSelectionSubtitle(),
                         TextStyle().withSize(14.5).withColor(c(R12Palette::secondaryInk)).withHeight(1.6), centred, body_);
    markVisualElement(*subtitle_, QStringLiteral("text"), subtitleId);
    saveError_ = new Text(texts->tutorSelectionSaveError(),
                          R12Typography::of().sans(
                              TextStyle().withSize(14).withWeight(600).withHeight(1.5).withColor(c(R12Palette::rustAccent))),
                          centred, body_);
    markVisualElement(*saveError_, QStringLiteral("text"), saveErrorId);
    saveError_->setVisible(inputs_.choiceNotSaved);

    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("tutor-grid-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar is hidden but still holds the scroll range and position, which the other
    // code reads and sets.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The grid's size is set by layoutBody() from its row count, not by the scroll area.
    scroll_->setWidgetResizable(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // The visible bar stands in the side inset to the right of the grid, clear of the cards, and
    // moves the same position as the area's own.
    scrollBar_ = new QScrollBar(Qt::Vertical, body_);
    scrollBar_->setObjectName(QStringLiteral("tutor-grid-scroll-bar"));
    ProductScrollBar::apply(*scrollBar_);
    QScrollBar* own = scroll_->verticalScrollBar();
    // The visible bar copies the range and steps of the hidden one and disappears when there is
    // nothing to scroll.
    connect(own, &QScrollBar::rangeChanged, scrollBar_, [this](int minimum, int maximum) {
        scrollBar_->setRange(minimum, maximum);
        scrollBar_->setPageStep(scroll_->verticalScrollBar()->pageStep());
        scrollBar_->setSingleStep(scroll_->verticalScrollBar()->singleStep());
        scrollBar_->setVisible(maximum > minimum);
    });
    connect(own, &QScrollBar::valueChanged, this, [this](int value) {
        scrollBar_->setValue(value);
        buildVisible();
    });
    // The two bars set each other without looping, because setValue() emits valueChanged only when
    // the value really changes.
    connect(scrollBar_, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    scrollBar_->hide();

    frame_ = new EntryProductArea(body_,
                                  EntryProductAreaInputs{.progress = EntryHeaderProgress::tutorSelection,
                                                         .onBack = inputs_.onBack,
                                                         .dialect = inputs_.dialect,
                                                         .onSelectDialect = inputs_.onSelectDialect,
                                                         .fillHeight = true},
                                  this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    // The order matters: rebuildGrid() takes its card count from the list that derive() fills, and
    // needs the scroll area and the bars made above.
    derive();
    rebuildGrid();
}

void TutorSelectionScreen::derive() {
    lastUsedId_ = lastUsedTutorId(inputs_.tutors, inputs_.recentTutorIds);
    ordered_ = orderedTutors(inputs_.tutors, lastUsedId_);
}

void TutorSelectionScreen::rebuildGrid() {
    // The position is read before the old grid is taken out and set again only after layoutBody()
    // has given the new grid its height; any earlier, the bar would clamp it to a range that does
    // not fit.
    const int scrollPosition = scroll_->verticalScrollBar()->value();
    // The factory reads the members when a card is made, which may be long after this call when
    // the learner scrolls down. The index must therefore stay valid for ordered_ as long as this
    // grid is in use.
    auto* grid = new TutorGrid(static_cast<int>(ordered_.size()), [this](int index) {
        const Tutor& tutor = ordered_[static_cast<std::size_t>(index)];
        return new TutorCard(tutorSelectionCardOptions(tutor, inputs_, lastUsedId_, descriptionLines_));
    });
    // The old grid may be running a card's action right now: it goes once that has returned.
    setFocusProxy(nullptr);  // it names a card of the grid that goes
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    grid_ = grid;
    scroll_->setWidget(grid);
    grid->setAutoFillBackground(false);  // the backdrop shows through
    // No real width equals -1, so layoutBody() is made to measure and to give the new grid its row
    // height.
    gridWidth_ = -1;
    layoutBody();
    scroll_->verticalScrollBar()->setValue(scrollPosition);
    buildVisible();
}

void TutorSelectionScreen::setInputs(TutorSelectionInputs inputs) {
    // The dialects are compared before the move below overwrites the old inputs. The header is
    // rebuilt only when they differ; new callbacks alone do not reach it.
    const bool headerChanged = inputs.dialect != inputs_.dialect;
    inputs_ = std::move(inputs);
    showSaveError();
    derive();
    if (headerChanged) {
        frame_->setHeaderInputs(EntryProductAreaInputs{.progress = EntryHeaderProgress::tutorSelection,
                                                       .onBack = inputs_.onBack,
                                                       .dialect = inputs_.dialect,
                                                       .onSelectDialect = inputs_.onSelectDialect});
    }
    rebuildGrid();
}

// The scaler changes the measured line counts and the card height, so the grid is built anew even
// though its width is the same.
void TutorSelectionScreen::setTextScaler(TextScaler scaler) {
    textScaler_ = std::move(scaler);
    rebuildGrid();
}

// Places the texts from the top down, gives the scroll area the rest of the height, and then sizes
// the grid. The surface width picks the fluid sizes, while the body's own width sets the room
// there is.
void TutorSelectionScreen::layoutBody() {
    if (!grid_) {
        return;
    }
    const qreal surface = ProductSurfaceScope::widthOf(body_);
    const qreal side = sideInset.at(surface);
    const qreal width = body_->width();
    const qreal inner = std::max<qreal>(0, width - 2 * side);
    const TextStyle heading = headingStyle(headingSize.at(surface));
    if (heading_->shownSpan().style != heading) {
        heading_->setStyle(heading);
    }
    const int headerWidth = static_cast<int>(std::floor(std::min(inner, headerMaxWidth)));
    const int headerLeft = round((width - headerWidth) / 2);
    // y keeps its fraction and is rounded only where a widget is placed, so rounding errors do not
    // build up down the page.
    qreal y = topInset.at(surface);
    const int headingHeight = heading_->heightForWidth(headerWidth);
    heading_->setGeometry(headerLeft, round(y), headerWidth, headingHeight);
    y += headingHeight + headingGap;
    const int subtitleHeight = subtitle_->heightForWidth(headerWidth);
    subtitle_->setGeometry(headerLeft, round(y), headerWidth, subtitleHeight);
    y += subtitleHeight;
    // The save error takes up room only while it is shown; without it the grid moves up by its
    // height and gap.
    if (inputs_.choiceNotSaved) {
        y += saveErrorGap;
        const int errorHeight = saveError_->heightForWidth(headerWidth);
        saveError_->setGeometry(headerLeft, round(y), headerWidth, errorHeight);
        y += errorHeight;
    }
    y += gridGap;

    // In a very short window the height left would be negative, so it is held at 0.
    const QRect area(round(side), round(y), round(inner),
                     std::max(0, round(body_->height() - y - gridBottomInset.at(surface))));
    scroll_->setGeometry(area);
    // QRect::right() is one less than the true edge: an area from 40 with a width of 700 has
    // right() 739, so the bar starts at 739 + 1 + 12 = 752.
    scrollBar_->setGeometry(area.right() + 1 + scrollBarGap, area.top(), ProductScrollBar::thickness, area.height());
    scrollBar_->raise();
    const qreal gridWidth = area.width();
    // Measuring lays out the whole catalogue twice, so it is skipped when only the height has
    // changed.
    if (gridWidth != gridWidth_) {
        gridWidth_ = gridWidth;
        const qreal textWidth = TutorGridMetrics::textWidth(gridWidth);
        const int lines = tutorDescriptionLines(textWidth, textScaler_);
        const int styleLines = tutorStyleLabelLines(textWidth, textScaler_);
        if (lines != descriptionLines_ && grid_->builtCount() > 0) {
            // The built cards were made for another number of lines: make them again.
            descriptionLines_ = lines;
            // This calls layoutBody() again, with the new line count already stored and a grid
            // that has no cards yet, so it does not come back to this branch. The inner call
            // finishes the layout, and nothing is left to do here.
            rebuildGrid();
            return;
        }
        descriptionLines_ = lines;
        // The width goes first because setGeometryInputs() places the built cards by the grid's
        // current width. The height follows below, once the row height is known.
        grid_->resize(area.width(), grid_->height());
        grid_->setGeometryInputs(TutorCard::frameHeight(lines, styleLines, textScaler_));
    }
    grid_->resize(area.width(), grid_->contentHeight());
    buildVisible();
}

void TutorSelectionScreen::buildVisible() {
    if (!grid_) {
        return;
    }
    const int top = scroll_->verticalScrollBar()->value();
    // The scroll value is the grid coordinate at the top of the viewport, so adding the viewport's
    // height gives the bottom of the visible range.
    grid_->buildVisible(top, top + scroll_->viewport()->height());
    // The learner starts at the first card's action (the last-used tutor's), not at "Back".
    TutorCard* first = grid_->card(0);
    // The proxy is changed only when it differs. It is cleared while the first card is not built,
    // as with an empty list or a new grid that is scrolled far down.
    if (QWidget* start = first != nullptr ? first->action() : nullptr; focusProxy() != start) {
        setFocusProxy(start);
    }
}

QSize TutorSelectionScreen::sizeHint() const { return frame_->sizeHint(); }

// An error set before the screen was visible could not be announced then, so it is tried again
// here.
void TutorSelectionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showSaveError();
}

// Clearing the error also resets the flag, so a later failure is announced again, while new inputs
// that keep the same error stay silent.
void TutorSelectionScreen::showSaveError() {
    saveError_->setVisible(inputs_.choiceNotSaved);
    if (!inputs_.choiceNotSaved) {
        saveErrorAnnounced_ = false;
        return;
    }
    // Said once each time it appears, when it is on screen to be read.
    if (!saveErrorAnnounced_ && isVisible()) {
        saveErrorAnnounced_ = true;
        QAccessibleEvent announcement(saveError_, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
}

}  // namespace quorbel
