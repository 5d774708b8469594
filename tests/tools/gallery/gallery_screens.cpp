// The window on screens smaller than the design: the whole screen as the learner sees it (a
// 27-high desktop panel, a 37-high title bar, then the window's content fitted into what is left),
// with a sample screen on the work area whose action row lies below the fold until it is reached.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorbel::gallery {

namespace {

constexpr int panelHeight = 27;
constexpr int titleBarHeight = 37;
constexpr QSize designSize{1440, 1004};
// As the program's window: never lower than the design, never narrower than the content column.
constexpr QSize canvasMinimum{1180, 1004};

R11CtaOptions cta(R11CtaVariant variant) {
    R11CtaOptions options;
    options.variant = variant;
    return options;
}

// A screen as the coming screens are laid out: a header at the top of the 900-high surface, a title
// and a text, and the actions at its foot.
QWidget* sampleScreen(ProductButton*& lastAction) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 28, 0, 48);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->addWidget(new R11BackButton([] {}));
    header->addStretch(1);
    header->addWidget(new PillButton(QStringLiteral("English US"), [] {}, {PillButtonAppearance::action}));
    column->addLayout(header);
    column->addSpacing(120);
    column->addWidget(new Text(QStringLiteral("Choose the voice of your tutor"), R12Typography::of().serif(R12Tokens::serifTitle(44)),
                               TextLayoutOptions{.align = TextAlign::center, .softWrap = false}));
    column->addSpacing(18);
    column->addWidget(new Text(QStringLiteral("Every control of this screen stays reachable on a small screen: the "
                                              "window scrolls over the layout, which keeps its sizes."),
                               sans(16, 400, R12Palette::secondaryInk, 1.5), TextLayoutOptions{.align = TextAlign::center}));
    column->addStretch(1);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(16);
    actions->addStretch(1);
    actions->addWidget(new ReplayButton(QStringLiteral("gallery-small-replay"), QStringLiteral("Listen"), [] {}, {}));
    actions->addWidget(new R11Cta(QStringLiteral("Later"), [] {}, cta(R11CtaVariant::secondary)));
    auto* start = new R11Cta(QStringLiteral("Start talking"), [] {}, cta(R11CtaVariant::primary));
    actions->addWidget(start);
    actions->addStretch(1);
    column->addLayout(actions);
    lastAction = start;
    return new ProductWorkArea(content, ProductWorkAreaWidth::standard);
}

// The desktop: panel, title bar, and the window's content (the design, cut to the free area).
class ScreenPage final : public QWidget {
public:
    ScreenPage(QSize screen, bool focusLastAction) {
        setAttribute(Qt::WA_DontShowOnScreen);
        setFixedSize(screen);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x2B2824));
        setPalette(p);
        const QSize content = designSize.boundedTo(QSize(screen.width(), screen.height() - panelHeight - titleBarHeight));
        const QRect contentBox(QPoint((screen.width() - content.width()) / 2,
                                      panelHeight + titleBarHeight + (screen.height() - panelHeight - titleBarHeight - content.height()) / 2),
                               content);
        auto* panel = new Text(QStringLiteral("Screen %1 x %2: the window's content %3 x %4")
                                   .arg(screen.width()).arg(screen.height()).arg(content.width()).arg(content.height()),
                               sans(12, 600, 0xFFF4EFE6), TextLayoutOptions{.softWrap = false}, this);
        panel->setGeometry(12, 4, screen.width() - 24, panelHeight - 6);
        auto* titleBar = new QWidget(this);
        titleBar->setAutoFillBackground(true);
        QPalette bar = titleBar->palette();
        bar.setColor(QPalette::Window, QColor(0xE4DED3));
        titleBar->setPalette(bar);
        titleBar->setGeometry(contentBox.left(), contentBox.top() - titleBarHeight, content.width(), titleBarHeight);
        auto* title = new Text(QStringLiteral("Quorbel"), sans(13, 700), TextLayoutOptions{.align = TextAlign::center, .softWrap = false},
                               titleBar);
        title->setGeometry(0, 8, content.width(), 22);

        ProductButton* last = nullptr;
        auto* viewport = new DesignCanvasViewport(sampleScreen(last), canvasMinimum, this);
        viewport->setGeometry(contentBox);
        show();
        if (focusLastAction) {
            // As Tab onto the last action does in the program: the view follows the focus.
            last->setFocusRingVisible(true);
            viewport->reveal(last);
        }
    }
};

}  // namespace

QWidget* smallScreenSheet(QSize screen, bool focusLastAction) { return new ScreenPage(screen, focusLastAction); }

}  // namespace quorbel::gallery
