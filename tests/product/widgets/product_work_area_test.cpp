// The work area: surface and content sizes by width mode, the surface's accessibility node, the
// published scopes and fluid sizes, and the deterministic grain of the backdrop.

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/work_area/porcelain_backdrop.h"
#include "product/widgets/shared/work_area/porcelain_backdrop_images.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace quorbel {
namespace {

using ProductWorkAreaTest = EnglishInterfaceTest;

// A shown window holding the area, so that resizing the area takes effect at once.
struct Shown {
    QWidget window;
    ProductWorkArea* area;

    Shown(QWidget* content, ProductWorkAreaWidth mode = ProductWorkAreaWidth::standard, bool fillWidth = false)
        : area(new ProductWorkArea(content, mode, fillWidth, &window)) {
        window.resize(2000, 1200);
        window.show();
    }
    void resize(int width, int height = 1004) { area->setGeometry(0, 0, width, height); }
};

TEST_F(ProductWorkAreaTest, SurfaceAndContentSizesFollowTheWidthMode) {
    const struct {
        ProductWorkAreaWidth mode;
        bool fillWidth;
        int window;
        int surfaceX;
        int surfaceWidth;
        int contentX;  // in the surface
        int contentWidth;
    } cases[] = {
        {ProductWorkAreaWidth::responsive, false, 1300, 0, 1300, 60, 1180},
        {ProductWorkAreaWidth::responsive, false, 1100, 0, 1100, 0, 1100},
        {ProductWorkAreaWidth::responsive, false, 1920, 240, 1440, 130, 1180},
        {ProductWorkAreaWidth::standard, false, 1440, 0, 1440, 130, 1180},
        // Wider than its space: centred, overflowing both sides.
        {ProductWorkAreaWidth::standard, false, 1100, -170, 1440, 130, 1180},
        {ProductWorkAreaWidth::standard, true, 1440, 0, 1440, 0, 1440},
        {ProductWorkAreaWidth::responsive, true, 1300, 0, 1300, 0, 1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " fill " << c.fillWidth);
        auto* content = new QWidget();
        Shown shown(content, c.mode, c.fillWidth);
        shown.resize(c.window);
        EXPECT_EQ(shown.area->surface()->geometry(), QRect(c.surfaceX, 0, c.surfaceWidth, 900));
        EXPECT_EQ(content->geometry(), QRect(c.contentX, 0, c.contentWidth, 900));
        EXPECT_EQ(shown.area->publishedWidth(), c.surfaceWidth);
    }
    EXPECT_EQ(ProductWorkArea::surfaceWidthFor(ProductWorkAreaWidth::responsive, std::numeric_limits<qreal>::infinity()), 1440);
}

// In a window lower than the design the surface (and with it the content) is as high as the area,
// down to 700, below which the window scrolls over it; a surface that fills the height follows the
// area past 900 too.
TEST_F(ProductWorkAreaTest, TheSurfaceFollowsAShortWindowDownTo700) {
    const struct {
        int area;
        bool fillHeight;
        int surface;
    } cases[] = {
        {1200, false, 900}, {1004, false, 900}, {900, false, 900}, {744, false, 744},
        {700, false, 700},  {600, false, 700},  {1004, true, 1004}, {744, true, 744},
        {600, true, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area << " fill " << c.fillHeight);
        EXPECT_EQ(ProductWorkArea::surfaceHeightFor(c.area, c.fillHeight), c.surface);
        auto* content = new QWidget();
        Shown shown(content);
        shown.area->setFillHeight(c.fillHeight);
        shown.resize(1440, c.area);
        EXPECT_EQ(shown.area->surface()->geometry(), QRect(0, 0, 1440, c.surface));
        EXPECT_EQ(content->geometry(), QRect(130, 0, 1180, c.surface));
    }
}

// Wherever something scrolls: a thin paper track beside the content with a rounded ink thumb, no
// arrow buttons, and no Tab stop.
TEST_F(ProductWorkAreaTest, TheProductsScrollBarIsThinPaperAndInkBesideTheContent) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget();
        page->setFixedSize(300, 2000);
        page->setAutoFillBackground(true);
        area.setWidget(page);
        ProductScrollBar::apply(area);
        area.resize(400, 300);
        area.show();
        QApplication::processEvents();
        QScrollBar* bar = area.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), ProductScrollBar::thickness);
        EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(area.horizontalScrollBar()->focusPolicy(), Qt::NoFocus);
        // Beside the content, not over it.
        EXPECT_EQ(area.viewport()->width(), 400 - ProductScrollBar::thickness);
        QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor::fromRgba(R12Palette::page));
        area.render(&image);
        const int x = 400 - ProductScrollBar::thickness / 2;
        const QColor thumb(image.pixel(QPoint(x, 20) * ratio));       // the thumb starts at the top
        const QColor track(image.pixel(QPoint(x, 290) * ratio));      // far below it
        const QColor edge(image.pixel(QPoint(400 - 1, 150) * ratio));  // the track beside the thumb
        EXPECT_LT(thumb.lightness(), 170) << "ink";
        EXPECT_GT(track.lightness(), 235) << "paper";
        EXPECT_GT(edge.lightness(), 235);
    }
}

TEST_F(ProductWorkAreaTest, TheSurfaceIsOneAccessibilityContainerInTheElementTree) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("screen-content"));
    Shown shown(content);
    shown.resize(1440);
    const ProductWorkArea& area = *shown.area;
    MacosWorkSurface& surface = *area.surface();
    EXPECT_EQ(surface.accessibleName(), QStringLiteral("Product work area"));
    EXPECT_TRUE(surface.property(MacosFrameSemantics::containerProperty).toBool());

    const Json tree = elementTree(area);
    ASSERT_EQ(tree["children"].size(), 1u) << writeJson(tree, 2);
    const Json& node = tree["children"][0];
    EXPECT_EQ(node["accessibility_identifier"], "element.product-work-surface");
    EXPECT_EQ(node["label"], "Product work area");
    EXPECT_EQ(node["layout"], Json({{"x", 0.0}, {"y", 0.0}, {"width", 1440.0}, {"height", 900.0}}));
    ASSERT_EQ(node["children"].size(), 1u);
    EXPECT_EQ(node["children"][0]["id"], "screen-content");
    EXPECT_EQ(node["children"][0]["layout"], Json({{"x", 130.0}, {"y", 0.0}, {"width", 1180.0}, {"height", 900.0}}));
}

// Counts the scope changes a widget is told of.
class ScopeReader final : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == ScopeChangeEvent::type()) {
            ++changes;
            return true;
        }
        return QWidget::event(event);
    }
};

TEST_F(ProductWorkAreaTest, PublishesTheSurfaceWidthToTheWidgetsThatReadIt) {
    ScopeReader outside;
    EXPECT_EQ(ProductSurfaceScope::widthOf(&outside), 1440);
    EXPECT_EQ(ProductSurfaceScope::widthOf(nullptr), 1440);

    auto* content = new QWidget();
    auto* reader = new ScopeReader(content);
    auto* bystander = new ScopeReader(content);
    Shown shown(content, ProductWorkAreaWidth::responsive);
    shown.resize(1300);
    EXPECT_EQ(ProductSurfaceScope::widthOf(reader), 1300);
    shown.resize(1200);
    EXPECT_EQ(reader->changes, 1);
    EXPECT_EQ(ProductSurfaceScope::widthOf(reader), 1200);
    shown.resize(1200, 1100);  // taller only: the width stays
    shown.area->publishWidth(std::nan(""));
    shown.area->publishWidth(std::nan(""));  // not a number always counts as a change
    EXPECT_EQ(reader->changes, 3);
    EXPECT_EQ(bystander->changes, 0);
}

TEST_F(ProductWorkAreaTest, DailyUsageScopeTellsOnlyItsReaders) {
    ScopeReader outside;
    EXPECT_FALSE(DailyUsageScope::blockedOf(&outside));
    auto* content = new QWidget();
    auto* reader = new ScopeReader(content);
    auto* bystander = new ScopeReader(content);
    DailyUsageScope scope(content);
    EXPECT_FALSE(DailyUsageScope::blockedOf(reader));
    scope.setBlocked(true);
    scope.setBlocked(true);
    EXPECT_TRUE(DailyUsageScope::blockedOf(reader));
    EXPECT_EQ(reader->changes, 1);
    EXPECT_EQ(bystander->changes, 0);
    delete reader;
    scope.setBlocked(false);  // a reader that is gone is simply passed over
}

TEST(FluidSizeTest, ScalesWithTheSurfaceWithinItsBounds) {
    const FluidSize size{20, 3, 40};
    EXPECT_EQ(size.at(1440), 40);
    EXPECT_EQ(size.at(1000), 30);
    EXPECT_EQ(size.at(500), 20);
}

TEST(GrainTileTest, IsTheSameOnEveryRunWithEightFaintShades) {
    const QImage first = GrainTile::render();
    ASSERT_EQ(first.size(), QSize(180, 180));
    EXPECT_EQ(first, GrainTile::render());
    EXPECT_EQ(GrainTile::shared(), first);

    EXPECT_DOUBLE_EQ(GrainTile::shadeAlpha(0), 0.005625);
    EXPECT_DOUBLE_EQ(GrainTile::shadeAlpha(7), 0.045);
    const std::vector<int> buckets = GrainTile::shadeBuckets();
    std::array<int, 8> counts{};
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 180; ++x) {
            const int bucket = buckets[static_cast<std::size_t>(y * 180 + x)];
            ASSERT_GE(bucket, 0);
            ASSERT_LT(bucket, 8);
            ++counts[static_cast<std::size_t>(bucket)];
            const QRgb pixel = first.pixel(x, y);
            ASSERT_EQ(pixel & 0x00FFFFFF, 0x0059452EU);
            ASSERT_EQ(qAlpha(pixel), std::lround(GrainTile::shadeAlpha(bucket) * 255));
        }
    }
    // Uniform draws: every shade holds about an eighth of the 32,400 pixels.
    for (const int count : counts) {
        EXPECT_NEAR(count, 4050, 400);
    }
}

// A window larger than the surface shows one page: beside the surface and below it the backdrop
// goes on, with the glow fading past the surface's left edge rather than stopping there, and the
// grain reaching the window's edges and foot.
TEST_F(ProductWorkAreaTest, TheBackdropFillsAWindowLargerThanTheSurfaceWithoutSeams) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        auto* content = new QWidget();
        Shown shown(content);
        shown.resize(1920, 1100);
        ASSERT_EQ(shown.area->surface()->geometry(), QRect(240, 0, 1440, 900));
        QImage image(QSize(1920, 1100) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            shown.area->render(&painter);
        }
        // Mean brightness of a strip of logical pixels (the grain evens out over it).
        const auto mean = [&](int x0, int y0, int w, int h) {
            double sum = 0;
            const int n = static_cast<int>(w * ratio) * static_cast<int>(h * ratio);
            for (int y = static_cast<int>(y0 * ratio); y < static_cast<int>((y0 + h) * ratio); ++y) {
                for (int x = static_cast<int>(x0 * ratio); x < static_cast<int>((x0 + w) * ratio); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
                }
            }
            return sum / (3.0 * n);
        };
        const double page = (qRed(R12Palette::page) + qGreen(R12Palette::page) + qBlue(R12Palette::page)) / 3.0;
        // Across the surface's left edge, near the glow's centre: no step.
        EXPECT_NEAR(mean(224, 0, 16, 40), mean(240, 0, 16, 40), 1.5);
        // The glow reaches on to the left of the surface, fading.
        EXPECT_GT(mean(200, 0, 40, 40), page + 6);
        EXPECT_GT(mean(200, 0, 40, 40), mean(0, 0, 40, 40));
        // Across the surface's right edge and its foot: the same grained page either side.
        EXPECT_NEAR(mean(1664, 600, 16, 200), mean(1680, 600, 16, 200), 1.0);
        EXPECT_NEAR(mean(600, 884, 400, 16), mean(600, 900, 400, 16), 1.0);
        // Grain out at the window's corner: the page is darkened there, not flat.
        EXPECT_LT(mean(1800, 1000, 100, 100), page - 0.3);
    }
}

TEST(PorcelainBackdropTest, GlowsFromTheTopLeftOverThePage) {
    QImage image(QSize(600, 400), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        PorcelainBackdrop::paint(painter, QRectF(0, 0, 600, 400));
    }
    // Averages over a patch, so that the grain of single pixels evens out.
    const auto mean = [&image](int x0, int y0) {
        double r = 0, g = 0, b = 0;
        for (int y = y0; y < y0 + 20; ++y) {
            for (int x = x0; x < x0 + 20; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                r += pixel.red();
                g += pixel.green();
                b += pixel.blue();
            }
        }
        return std::array<double, 3>{r / 400, g / 400, b / 400};
    };
    // The glow turns the corner nearly white (0.85 of white over the page); beyond its reach the
    // page shows, darkened only by the faint grain.
    const auto corner = mean(0, 0);
    const auto far = mean(570, 370);
    EXPECT_GT(corner[0], 0xF4 + 3);
    EXPECT_GT(corner[2], 0xE6 + 12);
    EXPECT_NEAR(far[0], 0xF4, 6);
    EXPECT_NEAR(far[1], 0xEF, 6);
    EXPECT_NEAR(far[2], 0xE6, 6);
    EXPECT_LT(far[0], 0xF4);  // the grain only darkens
}

// What a work area keeps (a grain tile and the glow's square) paints exactly the pixels of the
// layers painted one by one: at both ratios, with the design box inside a wider window (the glow
// reaching past its left edge), far from the box's corner (the glow's square inside the box),
// overflowing a narrower one, and at ratios whose tile does or does not land on whole pixels; a
// small repaint touches its own pixels only.
TEST(PorcelainBackdropTest, ThePaintedPartsAreThePaintedLayersPixelForPixel) {
    const struct {
        QSize size;
        QRect design;
        qreal ratio;
    } cases[] = {
        {{700, 500}, {0, 0, 700, 500}, 1.0},
        {{700, 500}, {0, 0, 700, 500}, 2.0},
        {{1100, 560}, {240, 0, 600, 450}, 1.0},
        {{1100, 560}, {240, 0, 600, 450}, 2.0},
        {{1500, 420}, {900, 30, 300, 200}, 1.0},
        {{1500, 420}, {900, 30, 300, 200}, 2.0},
        {{600, 700}, {40, 400, 300, 200}, 1.0},
        {{600, 700}, {40, 400, 300, 200}, 2.0},
        {{500, 400}, {-170, 0, 840, 400}, 1.0},
        {{500, 400}, {-170, 0, 840, 400}, 2.0},
        {{500, 400}, {0, 0, 500, 400}, 1.3},
        {{500, 400}, {1, 0, 500, 400}, 1.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "design " << c.design.x() << "," << c.design.y() << " ratio " << c.ratio);
        const PorcelainBackdropParts parts = PorcelainBackdrop::render(c.size, c.design, c.ratio);
        ASSERT_FALSE(parts.isNull());
        const auto blank = [&] {
            QImage image((QSizeF(c.size) * c.ratio).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::black);
            return image;
        };
        QImage direct = blank();
        {
            QPainter painter(&direct);
            PorcelainBackdrop::paint(painter, QRectF(QPointF(0, 0), QSizeF(c.size)), QRectF(c.design));
        }
        const auto drawn = [&](const QRect& clip) {
            QImage image = blank();
            QPainter painter(&image);
            if (!clip.isNull()) {
                painter.setClipRect(clip);
            }
            parts.paint(painter, QPointF(0, 0));
            return image;
        };
        EXPECT_TRUE(drawn({}) == direct);

        const QRect clip(c.size.width() / 3, c.size.height() / 2, 97, 41);
        const QImage repainted = drawn(clip);
        const QRect inside = QRectF(QPointF(clip.topLeft()) * c.ratio, QSizeF(clip.size()) * c.ratio)
                                 .toAlignedRect()
                                 .adjusted(1, 1, -1, -1);
        EXPECT_TRUE(repainted.copy(inside) == direct.copy(inside));
        EXPECT_EQ(repainted.pixel(0, 0), qRgb(0, 0, 0));
    }
}

// At a window's size the parts kept follow the glow's reach, not the window: a tile and the
// square round the design's corner.
TEST(PorcelainBackdropTest, WhatIsKeptIsATileAndTheGlowsSquare) {
    for (const qreal ratio : {1.0, 2.0}) {
        const PorcelainBackdropParts parts = PorcelainBackdrop::render({1920, 1200}, {240, 0, 1440, 900}, ratio);
        EXPECT_EQ(parts.tile.size(), QSize(180, 180) * ratio);
        EXPECT_EQ(parts.tileOrigin, QPoint(240, 0) * ratio);
        // 0.6 × 1.1 × 900 + 2 = 596 points round the corner at (240, 0).
        EXPECT_EQ(parts.glowArea, QRect(QPoint(0, 0), QSize(836, 596) * ratio));
        EXPECT_EQ(parts.glow.size(), parts.glowArea.size());
    }
}

// A work area paints its backdrop from the kept parts: the window looks as the layers painted
// directly, and the parts are kept for the next paint.
TEST_F(ProductWorkAreaTest, PaintsTheKeptPartsOfItsSize) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        Shown shown(new QWidget());
        shown.resize(1600, 1000);
        QImage image(QSize(1600, 1000) * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        {
            QPainter painter(&image);
            shown.area->render(&painter);
        }
        QImage direct(image.size(), QImage::Format_RGB32);
        direct.setDevicePixelRatio(ratio);
        {
            QPainter painter(&direct);
            PorcelainBackdrop::paint(painter, QRectF(0, 0, 1600, 1000), QRectF(shown.area->surface()->geometry()));
        }
        EXPECT_TRUE(image == direct);
        const PorcelainBackdropImages::Key key{QSize(1600, 1000), shown.area->surface()->geometry(), ratio};
        EXPECT_EQ(PorcelainBackdropImages::take(key).glow.cacheKey(), PorcelainBackdropImages::take(key).glow.cacheKey());

        // A surface wider than its area, pictured alone, is whole.
        shown.resize(1100, 900);
        ASSERT_EQ(shown.area->surface()->geometry(), QRect(-170, 0, 1440, 900));
        QImage surface(QSize(1440, 900) * ratio, QImage::Format_RGB32);
        surface.setDevicePixelRatio(ratio);
        surface.fill(Qt::black);
        {
            QPainter painter(&surface);
            shown.area->surface()->render(&painter);
        }
        QImage whole(surface.size(), QImage::Format_RGB32);
        whole.setDevicePixelRatio(ratio);
        {
            QPainter painter(&whole);
            PorcelainBackdrop::paint(painter, QRectF(0, 0, 1440, 900));
        }
        EXPECT_TRUE(surface == whole);
    }
}

}  // namespace
}  // namespace quorbel
