// The window on screens smaller than the design: the whole screen as the learner sees it (a
// 27-high desktop panel, a 37-high title bar, then the window's content fitted into what is left),
// with a sample screen on the work area whose action row stands at its foot: in view down to a
// window 700 high (the surface follows the window), below that reached by the window's scroll bar.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include "product/widgets/shared/voice/voice_preview_state_label.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace quorbel::gallery {

namespace {

// The two bars take 64 off the screen's height before the window's content is fitted, so the
// content of a 768-high screen gets 704.
constexpr int panelHeight = 27;
constexpr int titleBarHeight = 37;
constexpr QSize designSize{1440, 1004};
// As the program's window: never lower than 700, never narrower than the content column.
constexpr QSize canvasMinimum{1180, 700};

// Options that differ from their defaults in the variant alone.
R11CtaOptions cta(R11CtaVariant variant) {
    R11CtaOptions options;
    options.variant = variant;
    return options;
}

// A screen as the coming screens are laid out: a header at the top of the 900-high surface, a title
// and a text, and the actions at its foot.
QWidget* sampleScreen(ProductButton*& lastAction) {
    // Builds the header, the text and the action row in one column, and hands the last action back
    // through lastAction so that the caller can focus it. The button belongs to the returned
    // widget tree; the pointer is good only as long as that tree lives.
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
    column->addWidget(new Text(QStringLiteral("On a small screen the surface follows the window and the actions "
                                              "at its foot stay in view; below 700 the window scrolls over it."),
                               sans(16, 400, R12Palette::secondaryInk, 1.5), TextLayoutOptions{.align = TextAlign::center}));
    // Takes up the height that is left over, which keeps the action row at the foot however tall
    // the surface becomes. Without it the spare height would be shared out among the rows.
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
    // The primary action is the rightmost of the three, so it is the one Tab reaches last.
    lastAction = start;
    return new ProductWorkArea(content, ProductWorkAreaWidth::standard);
}

// The desktop: panel, title bar, and the window's content (the design, cut to the free area).
class ScreenPage final : public QWidget {
public:
    // Builds the bars and the viewport by hand-set geometry, then shows the page so that the
    // layouts are applied before any scrolling. The page takes the screen's size instead of the
    // usual 1440 x 1004.
    ScreenPage(QSize screen, bool focusLastAction) {
        // Lets show() below do its work of polishing and laying out without a window appearing.
        setAttribute(Qt::WA_DontShowOnScreen);
        setFixedSize(screen);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x2B2824));
        setPalette(p);
        // The design's size, cut to the free area in each direction. A 1536 x 864 screen leaves
        // 1536 x 800, so the content is 1440 x 800; a 1280 x 720 screen leaves 1280 x 656, which
        // is lower than canvasMinimum.
        const QSize content = designSize.boundedTo(QSize(screen.width(), screen.height() - panelHeight - titleBarHeight));
        // Centred in the free area. At 1536 x 864 the left edge is (1536 - 1440) / 2 = 48 and the
        // top is 27 + 37 + 0 = 64. Space above appears only on screens more than 1004 + 64 = 1068
        // high.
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
        // Hangs directly on the content box and shares its left edge and width, so it follows the
        // content when that is centred.
        titleBar->setGeometry(contentBox.left(), contentBox.top() - titleBarHeight, content.width(), titleBarHeight);
        auto* title = new Text(QStringLiteral("Quorbel"), sans(13, 700), TextLayoutOptions{.align = TextAlign::center, .softWrap = false},
                               titleBar);
        title->setGeometry(0, 8, content.width(), 22);

        // Filled in by sampleScreen while the viewport's arguments are evaluated, so it is set by
        // the time it is used below.
        ProductButton* last = nullptr;
        auto* viewport = new DesignCanvasViewport(sampleScreen(last), canvasMinimum, this);
        viewport->setGeometry(contentBox);
        // Has to come after the children are made, since Qt does not show children added to a
        // visible parent by itself, and before reveal, which needs the action to have its place in
        // the layout.
        show();
        if (focusLastAction) {
            // As Tab onto the last action does in the program: the view follows the focus.
            last->setFocusRingVisible(true);
            viewport->reveal(last);
        }
    }
};

}  // namespace

// The caller owns the page. Its size is the screen's, and the runner checks the picture against
// the page's own size, so any screen size will do.
QWidget* smallScreenSheet(QSize screen, bool focusLastAction) { return new ScreenPage(screen, focusLastAction); }

namespace {

// A window of the product's own class, as the program's main window is.
class SampleWindow final : public QWidget {
public:
    // A real top-level window without a parent, so that it reports the window role, and its title
    // serves as its accessible name. It is laid out like a shown window but not put on the screen.
    SampleWindow() : QWidget(nullptr, Qt::Window) {
        setAttribute(Qt::WA_DontShowOnScreen);
        setWindowTitle(QStringLiteral("Quorbel"));
    }
};

// The names Linux assistive technology gives the roles the shared components use.
QString atspiRoleName(QAccessible::Role role) {
    // A role not listed comes out with its number, so a component that starts to use a new role is
    // noticed on the sheet instead of passing under a wrong name.
    switch (role) {
    case QAccessible::Window: return QStringLiteral("frame");
    case QAccessible::Grouping: return QStringLiteral("panel");
    case QAccessible::StaticText: return QStringLiteral("label");
    case QAccessible::Button: return QStringLiteral("push button");
    case QAccessible::Client: return QStringLiteral("filler");
    default: return QStringLiteral("role %1").arg(int(role));
    }
}

}  // namespace

// Builds a small window of shared components, paints it on the left and lists its accessibility
// tree on the right. The tree is read once, while the sheet is built; the picture is drawn anew at
// each rendering, so the window has to live on with the page.
QWidget* accessibilitySheet() {
    auto* page = new Page(QStringLiteral("ACCESSIBILITY - THE NODES A SCREEN READER MEETS (AS AT-SPI NAMES THEIR ROLES)"));
    // Shared with the paint function below, whose copy keeps the window alive after this function
    // returns. The window is not a child of the page, so nothing else would hold it.
    auto window = std::make_shared<SampleWindow>();
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 40, 40, 0);
    column->setSpacing(20);
    column->addWidget(new Text(QStringLiteral("Choose the voice of your tutor"), R12Typography::of().serif(R12Tokens::serifTitle(34))));
    column->addWidget(new Text(QStringLiteral("You can change it later in your profile."), sans(15, 400, R12Palette::secondaryInk)));
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* start = new R11Cta(QStringLiteral("Start talking"), [] {}, cta(R11CtaVariant::primary));
    rowLayout->addWidget(start);
    // Gets an empty callback where the other buttons get one that does nothing, so the tree can
    // show a button without an action beside those that have one.
    rowLayout->addWidget(new R11Cta(QStringLiteral("Later"), {}, cta(R11CtaVariant::secondary)));
    rowLayout->addStretch(1);
    column->addWidget(row);
    // The alignment keeps the widget at its own width; without it the column would stretch it from
    // edge to edge.
    column->addWidget(new PillButton(QStringLiteral("English US"), [] {}, {PillButtonAppearance::action}), 0, Qt::AlignLeft);
    column->addWidget(new ReplayButton(QStringLiteral("gallery-a11y-replay"), QStringLiteral("Listen"), [] {}, {}), 0,
                      Qt::AlignLeft);
    column->addWidget(new VoicePreviewStateLabel(), 0, Qt::AlignLeft);
    column->addStretch(1);
    auto* area = new ProductWorkArea(content, ProductWorkAreaWidth::responsive);
    auto* windowLayout = new QVBoxLayout(window.get());
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(area);
    // Tied to the paint box below: 700 x 560 at 0.9 is 630 x 504. Change the size, the scale and
    // the box together, or the picture is cut off.
    window->resize(700, 560);
    // The window must be laid out and visible before it is painted and before its tree is read.
    window->show();
    start->setFocusRingVisible(true);
    page->heading(QStringLiteral("A window with the shared components (700 x 560 at 0.9)"), 40, 52);
    page->paint(
        [window](QPainter& p, const QRectF&) {
            p.save();
            p.scale(0.9, 0.9);
            // DrawChildren alone leaves out the window's own background, so the page colour shows
            // wherever no child paints.
            window->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            p.restore();
        },
        40, 84, 630, 504);

    // The tree as the accessibility bridge serves it: role, name, and for controls their states.
    page->heading(QStringLiteral("Its accessibility tree (shadow and focus layers are no nodes)"), 720, 52);
    QStringList lines;
    // A std::function because the lambda calls itself by name. It captures by reference, which is
    // fine as it is used only before this function returns. Nodes are written parent first, each
    // level four spaces further in: 0 for the window, 4 for its children, 8 for theirs.
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        QString line = QString(depth * 4, QLatin1Char(' ')) + atspiRoleName(node->role());
        const QString name = node->text(QAccessible::Name);
        if (!name.isEmpty()) {
            line += QStringLiteral("  \u201C%1\u201D").arg(name);
        }
        if (node->role() == QAccessible::Button) {
            // The wording is chosen by the disabled flag alone.
            const QAccessible::State state = node->state();
            line += state.disabled ? QStringLiteral("  [disabled, not focusable]") : QStringLiteral("  [enabled, focusable]");
        }
        lines << line;
        for (int i = 0; i < node->childCount(); ++i) {
            // An interface may return null for a child; such a child is left out together with
            // what is below it.
            if (QAccessibleInterface* child = node->child(i)) {
                walk(child, depth + 1);
            }
        }
    };
    walk(QAccessible::queryAccessibleInterface(window.get()), 0);
    int y = 90;
    for (const QString& line : lines) {
        // Filler lines are set lighter and greyer so that the nodes that matter stand out. The
        // test looks at the whole line, so a name containing "filler" would count as well.
        page->place(new Text(line, sans(13, line.contains(QStringLiteral("filler")) ? 400 : 600,
                                    line.contains(QStringLiteral("filler")) ? R12Palette::mutedText : R12Palette::ink),
                             TextLayoutOptions{.softWrap = false}),
                    720, y, 700);
        y += 24;
    }
    // Placed after the last line: ten lines would bring y to 90 + 10 * 24 = 330 and the caption to
    // 342.
    page->caption(QStringLiteral("Texts are labels, the window a frame named by its title, the work surface a panel named "
                                 "\u201CProduct work area\u201D; fillers are only the layout containers around them. "
                                 "The AT-SPI test reads the same tree from the running window over D-Bus."),
                  720, y + 12, 680);
    return page;
}

}  // namespace quorbel::gallery
