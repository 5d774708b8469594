/*
 * Shows a pause page that has a header bar over an empty slot and reports when the learner wants
 * to leave it. The header's button and the Escape key both end in closeIntent(), which holds the
 * one test of whether closing is allowed. On each resize and show the screen measures how far the
 * bar reaches past its edges and hands that to the header, which moves its label and button back
 * into view. A shared flag, cleared in the destructor, tells delayed callbacks whether the screen
 * still exists.
 */
#include "product/screens/conversation/conversation_advertisement_screen.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

using argb::c;

// The frame of the pause, filled with the hover surface's cream.
class AdvertisementFrame final : public QWidget {
public:
    AdvertisementFrame() {
        VisualElement element;
        element.id = QStringLiteral("conversation-ad-active");
        element.kind = QStringLiteral("ad_frame");
        applyVisualElement(*this, element);
        setProperty(elementKeyProperty, QStringLiteral("conversation-ad-active"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), c(R12Palette::hoverSurface));
    }
};

}  // namespace

ConversationAdvertisementHeader::ConversationAdvertisementHeader(std::function<void()> onClose, bool closeEnabled,
                                                                 QWidget* parent)
    : QWidget(parent) {
    const auto texts = AppLocalizations::of();
    label_ = new Text(texts->advertisementLabel(),
                      R12Typography::of().sans(TextStyle()
                                                   .withSize(11)
                                                   .withWeight(700)
                                                   .withLetterSpacing(1.1)
                                                   .withColor(c(R12Palette::mutedText))),
                      TextLayoutOptions{.softWrap = false}, this);
    VisualElement element;
    element.id = QStringLiteral("conversation-ad-label");
    element.kind = QStringLiteral("text");
    applyVisualElement(*label_, element);
    label_->setProperty(elementKeyProperty, QStringLiteral("conversation-ad-label"));
    // Without permission to close, no button is created and `onClose` is dropped; close_ stays
    // null, so sizeHint() and place() test it before use.
    if (closeEnabled) {
        R11CtaOptions options;
        options.variant = R11CtaVariant::text;
        options.key = QStringLiteral("conversation-ad-close");
        options.semanticsIdentifier = QStringLiteral("conversation-ad-close");
        options.minimumSize = QSizeF(0, 44);
        options.textColor = c(R12Palette::ink);
        options.textStyle = TextStyle().withSize(14).withWeight(600);
        options.padding = QMarginsF(2, 0, 2, 0);
        options.textHover = R11TextCtaHover::link;
        close_ = new R11Cta(texts->advertisementCloseAction(), std::move(onClose), options, this);
    }
    // The fixed vertical policy keeps the bar at barHeight, so the slot below takes the remaining
    // height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ConversationAdvertisementHeader::sizeHint() const {
    // The 24 is the least gap between label and button and is counted even without a button. A
    // label 20 wide and a button 60 wide give 96 + 20 + 24 + 60 = 200.
    const int close = close_ ? close_->sizeHint().width() : 0;
    return {2 * sidePadding + label_->sizeHint().width() + 24 + close, barHeight};
}

QSize ConversationAdvertisementHeader::minimumSizeHint() const { return sizeHint(); }

void ConversationAdvertisementHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), c(R12Palette::page));
}

void ConversationAdvertisementHeader::resizeEvent(QResizeEvent*) { place(); }

void ConversationAdvertisementHeader::setOverflow(int left, int right) {
    // The screen calls this on every resize and show, so the children are placed again only when a
    // value has changed.
    if (left != overflowLeft_ || right != overflowRight_) {
        overflowLeft_ = left;
        overflowRight_ = right;
        place();
    }
}

// Places by hand, with no layout. In a bar 1000 wide that overflows by 50 on both sides, the label
// starts at 98 and the button ends at 902, which is 48 from each edge of a window 900 wide.
void ConversationAdvertisementHeader::place() {
    const QSize label = label_->sizeHint();
    label_->setGeometry(overflowLeft_ + sidePadding, (height() - label.height()) / 2, label.width(), label.height());
    if (close_) {
        const QSize close = close_->sizeHint();
        close_->setGeometry(width() - overflowRight_ - sidePadding - close.width(), (height() - close.height()) / 2,
                            close.width(), close.height());
    }
}

ConversationAdvertisementScreen::ConversationAdvertisementScreen(std::function<void()> onClose, bool closeEnabled,
                                                                 QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), closeEnabled_(closeEnabled) {
    auto* frame = new AdvertisementFrame();
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::weak_ptr<bool> alive = alive_;
    header_ = new ConversationAdvertisementHeader([this, alive] {
        if (auto living = alive.lock(); living && *living) {
            closeIntent();
        }
    }, closeEnabled_);
    column->addWidget(header_);
    // The slot stays empty: no advertisement content is loaded or drawn.
    slot_ = new QWidget();
    VisualElement slotElement;
    slotElement.id = QStringLiteral("conversation-ad-slot");
    slotElement.kind = QStringLiteral("advertisement_slot");
    applyVisualElement(*slot_, slotElement);
    column->addWidget(slot_, 1);

    workArea_ = new ProductWorkArea(frame, ProductWorkAreaWidth::standard, true, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(workArea_);
    setFocusPolicy(Qt::StrongFocus);
}

ConversationAdvertisementScreen::~ConversationAdvertisementScreen() { *alive_ = false; }

void ConversationAdvertisementScreen::closeIntent() {
    // Escape arrives here even when no button exists, so the permission is tested here as well as
    // in the header.
    if (closeEnabled_ && onClose_) {
        // The callback may destroy this screen and onClose_ with it, so a local copy is what runs.
        // The local name also hides QWidget::close().
        const auto close = onClose_;
        close();
    }
}

QSize ConversationAdvertisementScreen::sizeHint() const { return workArea_->sizeHint(); }

// The keypad flag is masked out and does not count as a modifier. Other keys go to the base class,
// which passes them on to the parent.
void ConversationAdvertisementScreen::keyPressEvent(QKeyEvent* event) {
    // Escape alone; with a modifier held it is left to others.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        closeIntent();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConversationAdvertisementScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keepHeaderInView();
}

void ConversationAdvertisementScreen::keepHeaderInView() {
    // The layouts have placed the work area for this size; the bar's surface may reach past the
    // screen on both sides.
    const int left = header_->mapTo(this, QPoint(0, 0)).x();
    // With a screen 900 wide and a bar 1000 wide at x = -50, the left overflow is 50 and the right
    // one is -50 + 1000 - 900 = 50. A bar that fits gives zero for both.
    header_->setOverflow(std::max(0, -left), std::max(0, left + header_->width() - width()));
}

void ConversationAdvertisementScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    keepHeaderInView();
    // The keyboard focus comes here once the screen is shown (also after the window gave it to
    // its first control).
    setFocus(Qt::OtherFocusReason);
    std::weak_ptr<bool> alive = alive_;
    // The zero timer runs after the events already under way, so this request comes after the
    // window's own choice of focus. A screen hidden in the meantime leaves the focus alone.
    QTimer::singleShot(0, this, [this, alive] {
        if (auto living = alive.lock(); living && *living && isVisible()) {
            setFocus(Qt::OtherFocusReason);
        }
    });
}

}  // namespace quorbel
