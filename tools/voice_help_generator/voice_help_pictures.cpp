/*
 * Paints the how-to's pictures with QPainter, in logical coordinates that Canvas maps onto an
 * image twice that size. A caller runs loadFonts() first, because it sets the shared family name
 * that text drawing and measuring both read, and then passes a name from fileNames() to draw().
 * That picks one of two painters, which each create a transparent image, wrap it in a Canvas, let
 * drawWindow() paint the frame and lay out their content from the rectangle it returns. Nothing is
 * layered afterwards, so the order of calls decides what covers what: shadows first, markers and
 * pointer after what they point at.
 */
#include "tools/voice_help_generator/voice_help_pictures.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace quorbel::voice_help {
namespace {

// The interface's warm palette, so that the pictures sit well on the how-to's card.
constexpr QRgb ink = 0xFF1D1A16;
constexpr QRgb secondaryInk = 0xFF57524A;
constexpr QRgb muted = 0xFF8A8377;
constexpr QRgb paper = 0xFFFDFBF7;
constexpr QRgb bar = 0xFFF1EBE0;
constexpr QRgb hairline = 0xFFE1D8C8;
constexpr QRgb border = 0xFFD9CFBD;
constexpr QRgb placeholder = 0xFFE9E2D5;
constexpr QRgb highlight = 0xFFF7ECD3;
constexpr QRgb highlightBorder = 0xFFE4CF9F;
constexpr QRgb gold = 0xFFD9B15E;
constexpr QRgb goldEdge = 0xFFA8813C;
constexpr QRgb ring = 0xFFC0392B;  // the marker around what the step asks to click

// Empty until loadFonts() has found a usable face, then left unchanged for the rest of the run.
// face() reads it on every call, so text drawn while it is still empty does not ask for the
// bundled face.
QString family;

// Goes through fromRgba because constructing a QColor straight from a QRgb drops the alpha byte
// and makes the colour opaque.
QColor c(QRgb argb) { return QColor::fromRgba(argb); }

// Gives a font in image pixels, not logical units, so it fits only where the painter's scaling has
// been undone. The cast truncates: 11.5 becomes 23 pixels exactly, but 10.3 would become 20 rather
// than 20.6, so sizes are best kept to whole or half units. Hinting is off so that glyph shapes
// and advances are not bent to the pixel grid.
QFont face(qreal pixelSize, int weight) {
    QFont font(family);
    font.setPixelSize(static_cast<int>(pixelSize * scale));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Drawing in logical units: the painter is scaled, except for text, which is set at the drawn
// size so that its metrics do not depend on the scale.
class Canvas {
public:
    // The painter stays active on the image for the Canvas's whole life, so the image must outlive
    // it. Pen and brush carry over from one call to the next; each helper therefore sets the ones
    // it depends on.
    explicit Canvas(QImage& image) : painter_(&image) {
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
        painter_.scale(scale, scale);
    }

    // Direct access for shapes the helpers do not cover. Callers must set both pen and brush
    // themselves, as the previous call may have left either one behind, and must undo any clip
    // they set.
    QPainter& p() { return painter_; }

    void roundRect(const QRectF& box, qreal radius, QRgb fill, std::optional<QRgb> edge = std::nullopt,
                   qreal edgeWidth = 1) {
        painter_.setPen(edge ? QPen(c(*edge), edgeWidth) : QPen(Qt::NoPen));
        painter_.setBrush(c(fill));
        // A pen is centred on its path, so half its width would spill over the box. Moving the
        // path inwards by that half keeps the edge inside: with width 1, a box from 0 to 26 is
        // outlined at 0.5 and 25.5 and still covers exactly 0 to 26. Without an edge the fill uses
        // the full box.
        const qreal inset = edge ? edgeWidth / 2 : 0;
        painter_.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    }

    // A soft shadow under a rounded box, as a few widening translucent outlines.
    void shadow(const QRectF& box, qreal radius) {
        // Must be painted before the box itself, which covers the middle where all six layers
        // overlap. Each layer is almost clear, and their sum fades outwards. The shift of 2 makes
        // the shadow reach 4 above and 8 below the box; for the window, whose bottom is at 212,
        // that ends exactly at the image's lower edge of 220.
        painter_.setPen(Qt::NoPen);
        for (int i = 6; i >= 1; --i) {
            painter_.setBrush(QColor(80, 55, 25, 7));
            const QRectF grown = box.adjusted(-i, -i + 2, i, i + 2);
            painter_.drawRoundedRect(grown, radius + i, radius + i);
        }
    }

    void text(const QString& data, QPointF baseline, qreal size, int weight, QRgb color) {
        // Undoing the scale makes one unit one image pixel, so the baseline has to be multiplied
        // to land in the same place: the window title at (38, 23.5) is drawn at (76, 47) in a 21
        // pixel font. The restore brings back the scale along with the earlier font and pen.
        painter_.save();
        painter_.scale(1.0 / scale, 1.0 / scale);
        painter_.setFont(face(size, weight));
        painter_.setPen(c(color));
        painter_.drawText(baseline * scale, data);
        painter_.restore();
    }

    qreal textWidth(const QString& data, qreal size, int weight) {
        // Measures with the same font that text() draws with, then divides back to logical units,
        // so the result can be added directly to layout coordinates. Size and weight must match
        // those of the text() call it is meant for.
        return QFontMetricsF(face(size, weight)).horizontalAdvance(data) / scale;
    }

    void line(QPointF from, QPointF to, QRgb color, qreal width) {
        painter_.setPen(QPen(c(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter_.drawLine(from, to);
    }

    void stroke(const QPainterPath& path, QRgb color, qreal width) {
        painter_.setPen(QPen(c(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The brush is cleared because drawPath fills open paths too, and a fill left from
        // roundRect would show between the lines.
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(path);
    }

    // Grey bars standing in for text that the picture does not need to show.
    void placeholderLine(qreal x, qreal y, qreal width, qreal height = 5) {
        roundRect(QRectF(x, y, width, height), height / 2, placeholder);
    }

private:
    QPainter painter_;
};

// The window every picture shows: a paper surface with a title bar named "Install software" and
// two plain window controls; returns the content area under the title bar.
QRectF drawWindow(Canvas& canvas) {
    // Spans x 8 to 422 and y 6 to 212, which leaves the margin that the shadow needs on every
    // side.
    const QRectF window(8, 6, logicalWidth - 16, logicalHeight - 14);
    canvas.shadow(window, 10);
    canvas.roundRect(window, 10, paper, border);
    QPainterPath title;
    title.addRoundedRect(window.adjusted(0.5, 0.5, -0.5, 0), 10, 10);
    QPainterPath lower;
    lower.addRect(QRectF(window.left(), window.top() + 26, window.width(), window.height()));
    canvas.p().save();
    // The bar is the rounded window shape minus everything from 26 below its top, so it has round
    // upper corners and a straight lower edge. The clip is set between save and restore; left in
    // place, it would cut off all later drawing outside the bar.
    canvas.p().setClipPath(title.subtracted(lower));
    canvas.p().fillRect(window, c(bar));
    canvas.p().restore();
    canvas.line({window.left() + 1, window.top() + 26}, {window.right() - 1, window.top() + 26}, hairline, 1);
    // A small shopping-bag-like box of our own as the program's sign, then its title.
    const QPointF sign(window.left() + 12, window.top() + 7);
    canvas.roundRect(QRectF(sign, QSizeF(12, 12)), 3, gold, goldEdge);
    canvas.line(sign + QPointF(3.5, 6), sign + QPointF(8.5, 6), paper, 1.4);
    canvas.line(sign + QPointF(6, 3.5), sign + QPointF(6, 8.5), paper, 1.4);
    canvas.text(QStringLiteral("Install software"), {sign.x() + 18, window.top() + 17.5}, 10.5, 600, secondaryInk);
    // Minimise and close.
    const qreal right = window.right() - 14;
    canvas.line({right - 26, window.top() + 13}, {right - 18, window.top() + 13}, muted, 1.3);
    canvas.line({right - 4, window.top() + 9}, {right + 4, window.top() + 17}, muted, 1.3);
    canvas.line({right + 4, window.top() + 9}, {right - 4, window.top() + 17}, muted, 1.3);
    // Starts one unit below the divider's centre, at y 33, and measures 414 by 179. Both pictures
    // place their content relative to this rectangle, so a change here moves everything in them.
    return QRectF(window.left(), window.top() + 27, window.width(), window.height() - 27);
}

// The package sign: an open box with a sound wave, in a rounded tile.
void drawPackageIcon(Canvas& canvas, const QRectF& box) {
    canvas.roundRect(box, box.width() * 0.22, 0xFFFBF1E9, 0xFFEDCDBD);
    const qreal u = box.width() / 24;
    const QPointF o = box.topLeft();
    QPainterPath cube;
    cube.moveTo(o + QPointF(5 * u, 9 * u));
    cube.lineTo(o + QPointF(12 * u, 5.5 * u));
    cube.lineTo(o + QPointF(19 * u, 9 * u));
    cube.lineTo(o + QPointF(19 * u, 16.5 * u));
    cube.lineTo(o + QPointF(12 * u, 20 * u));
    cube.lineTo(o + QPointF(5 * u, 16.5 * u));
    cube.closeSubpath();
    // The upper front edges and the vertical seam are separate open subpaths that share corners
    // with the closed outline, which turns the hexagon into a box seen from above.
    cube.moveTo(o + QPointF(5 * u, 9 * u));
    cube.lineTo(o + QPointF(12 * u, 12.5 * u));
    cube.lineTo(o + QPointF(19 * u, 9 * u));
    cube.moveTo(o + QPointF(12 * u, 12.5 * u));
    cube.lineTo(o + QPointF(12 * u, 20 * u));
    canvas.stroke(cube, 0xFF9A3413, 1.6 * u);
}

// The pointer arrow with its tip at `tip`.
void drawPointer(Canvas& canvas, QPointF tip) {
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(0, 15));
    arrow.lineTo(tip + QPointF(3.6, 11.6));
    arrow.lineTo(tip + QPointF(6.4, 17.6));
    arrow.lineTo(tip + QPointF(8.8, 16.5));
    arrow.lineTo(tip + QPointF(6, 10.6));
    arrow.lineTo(tip + QPointF(10.8, 10.6));
    arrow.closeSubpath();
    // Painted directly because stroke() would clear the fill. The light outline keeps the dark
    // arrow distinct from whatever lies beneath it.
    canvas.p().setPen(QPen(c(paper), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.p().setBrush(c(ink));
    canvas.p().drawPath(arrow);
}

void drawMagnifier(Canvas& canvas, QPointF centre) {
    canvas.p().setPen(QPen(c(secondaryInk), 1.5));
    canvas.p().setBrush(Qt::NoBrush);
    canvas.p().drawEllipse(centre, 4.2, 4.2);
    // The handle begins about 4.4 from the centre along the diagonal, just outside the lens radius
    // of 4.2, so it touches the ring without entering the glass.
    canvas.line(centre + QPointF(3.1, 3.1), centre + QPointF(6.4, 6.4), secondaryInk, 1.6);
}

// Step 2: the search for the voices' package, with the package found and pointed at.
QImage drawSearch() {
    QImage image(logicalWidth * scale, logicalHeight * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; the fill also leaves the corners and margin around the
    // window see-through. The image is 860 by 440 pixels and carries no device pixel ratio, so it
    // reports that full size.
    image.fill(Qt::transparent);
    Canvas canvas(image);
    const QRectF content = drawWindow(canvas);
    const qreal left = content.left() + 14;
    const qreal width = content.width() - 28;

    // The search field, focused, with the package's name typed in.
    const QRectF field(left, content.top() + 10, width, 26);
    canvas.roundRect(field, 13, 0xFFFFFFFF, gold, 1.6);
    drawMagnifier(canvas, {field.left() + 15, field.center().y() - 1});
    const QString query = QStringLiteral("libflite1");
    canvas.text(query, {field.left() + 28, field.center().y() + 4}, 11.5, 500, ink);
    // The text starts 28 in from the field's edge, so 29 plus its measured width puts the caret
    // one unit behind the last letter, whatever the font's metrics.
    const qreal caret = field.left() + 29 + canvas.textWidth(query, 11.5, 500);
    canvas.line({caret, field.top() + 7}, {caret, field.bottom() - 7}, ink, 1);

    // The package found: highlighted, with the pointer on it.
    const QRectF found(left, field.bottom() + 10, width, 50);
    canvas.roundRect(found, 9, highlight, highlightBorder, 1.2);
    drawPackageIcon(canvas, QRectF(found.left() + 10, found.top() + 10, 30, 30));
    canvas.text(QStringLiteral("libflite1"), {found.left() + 50, found.top() + 21}, 12.5, 700, ink);
    canvas.text(QStringLiteral("The Flite voices: small speech synthesis engine"), {found.left() + 50, found.top() + 37},
                10, 400, secondaryInk);
    QPainterPath chevron;
    chevron.moveTo(found.right() - 18, found.center().y() - 5);
    chevron.lineTo(found.right() - 13, found.center().y());
    chevron.lineTo(found.right() - 18, found.center().y() + 5);
    canvas.stroke(chevron, secondaryInk, 1.6);
    // The marker around the result the step asks for.
    canvas.p().setPen(QPen(c(ring), 1.8));
    canvas.p().setBrush(Qt::NoBrush);
    canvas.p().drawRoundedRect(found.adjusted(-3, -3, 3, 3), 11, 11);

    // A further result and the start of a third, in plain rows.
    const QRectF second(left, found.bottom() + 8, width, 40);
    canvas.roundRect(second, 9, paper, hairline);
    drawPackageIcon(canvas, QRectF(second.left() + 10, second.top() + 8, 24, 24));
    canvas.text(QStringLiteral("flite"), {second.left() + 44, second.top() + 17}, 11.5, 600, secondaryInk);
    canvas.placeholderLine(second.left() + 44, second.top() + 25, 150);
    // Takes the height that is left: 8 for the gap above and 6 for the margin below make up the
    // 14. With the second row ending at 177 and the content at 212, the row is 21 high and ends at
    // 206. Making the rows above taller shrinks this one, and it would vanish if they grew by 21.
    const QRectF third(left, second.bottom() + 8, width, content.bottom() - second.bottom() - 14);
    canvas.roundRect(third, 9, paper, hairline);
    canvas.placeholderLine(third.left() + 44, third.top() + (third.height() - 6) / 2, 120, 6);

    // Comes last so that the arrow lies over both the card and its marker.
    drawPointer(canvas, {found.left() + width * 0.84, found.top() + 26});
    return image;
}

// Step 3: the package's page with its install button pointed at, and the password prompt that the
// installation may bring.
QImage drawInstall() {
    QImage image(logicalWidth * scale, logicalHeight * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Canvas canvas(image);
    const QRectF content = drawWindow(canvas);
    const qreal left = content.left() + 14;

    // Back to the results.
    QPainterPath back;
    back.moveTo(left + 5, content.top() + 12);
    back.lineTo(left, content.top() + 17);
    back.lineTo(left + 5, content.top() + 22);
    canvas.stroke(back, secondaryInk, 1.6);

    // The package's head: its sign, name and summary, and the install button.
    drawPackageIcon(canvas, QRectF(left + 14, content.top() + 10, 40, 40));
    canvas.text(QStringLiteral("libflite1"), {left + 64, content.top() + 27}, 14, 700, ink);
    canvas.text(QStringLiteral("The Flite voices: small speech synthesis engine"), {left + 64, content.top() + 43}, 10,
                400, secondaryInk);
    const QString install = QStringLiteral("Install");
    // The label's width plus 17 of padding on each side, matching the offset at which the label is
    // drawn. The button is then anchored to the right margin, so a longer label extends it to the
    // left.
    const qreal buttonWidth = canvas.textWidth(install, 11.5, 700) + 34;
    const QRectF button(content.right() - 14 - buttonWidth, content.top() + 17, buttonWidth, 26);
    canvas.roundRect(button, 13, gold, goldEdge);
    canvas.text(install, {button.left() + 17, button.center().y() + 4}, 11.5, 700, ink);
    canvas.p().setPen(QPen(c(ring), 1.8));
    canvas.p().setBrush(Qt::NoBrush);
    // The radius is the button's 13 plus the 4 units of distance, which keeps the ring parallel to
    // the rounded ends.
    canvas.p().drawRoundedRect(button.adjusted(-4, -4, 4, 4), 17, 17);
    drawPointer(canvas, {button.center().x() + 6, button.center().y() + 3});

    // The description, not needed here.
    canvas.line({content.left() + 1, content.top() + 62}, {content.right() - 1, content.top() + 62}, hairline, 1);
    for (int i = 0; i < 4; ++i) {
        canvas.placeholderLine(left + 14, content.top() + 76 + i * 14, i == 3 ? 110 : 170);
    }

    // The password prompt over the page.
    const QRectF dialog(content.center().x() + 8, content.top() + 70, content.right() - content.center().x() - 22, 100);
    canvas.shadow(dialog, 8);
    canvas.roundRect(dialog, 8, 0xFFFFFFFF, border);
    // A padlock.
    const QPointF lock(dialog.left() + 14, dialog.top() + 12);
    canvas.roundRect(QRectF(lock + QPointF(0, 7), QSizeF(13, 10)), 2.5, secondaryInk);
    QPainterPath shackle;
    shackle.moveTo(lock + QPointF(3, 7));
    shackle.lineTo(lock + QPointF(3, 4.5));
    // The arc starts at 180 degrees, the left middle of its square, which is exactly where the
    // line before it ended. The negative sweep runs clockwise over the top to the right side; a
    // positive one would bend the shackle downwards into the lock's body.
    shackle.arcTo(QRectF(lock + QPointF(3, 1), QSizeF(7, 7)), 180, -180);
    shackle.lineTo(lock + QPointF(10, 7));
    canvas.stroke(shackle, secondaryInk, 1.6);
    canvas.text(QStringLiteral("Password required"), {dialog.left() + 36, dialog.top() + 24}, 11, 700, ink);
    const QRectF password(dialog.left() + 14, dialog.top() + 36, dialog.width() - 28, 22);
    canvas.roundRect(password, 5, paper, border);
    for (int i = 0; i < 8; ++i) {
        // Without this the border pen left by roundRect would outline each dot and make it larger.
        canvas.p().setPen(Qt::NoPen);
        canvas.p().setBrush(c(ink));
        canvas.p().drawEllipse(QPointF(password.left() + 10 + i * 8, password.center().y()), 2.2, 2.2);
    }
    const QString confirm = QStringLiteral("Authenticate");
    const qreal confirmWidth = canvas.textWidth(confirm, 10, 700) + 20;
    const QRectF ok(dialog.right() - 14 - confirmWidth, password.bottom() + 10, confirmWidth, 22);
    canvas.roundRect(ok, 11, gold, goldEdge);
    canvas.text(confirm, {ok.left() + 10, ok.center().y() + 3.5}, 10, 700, ink);
    return image;
}

}  // namespace

// draw() picks its painter by position in this list, so reordering or inserting names means
// changing the indices there as well.
QStringList fileNames() {
    return {QStringLiteral("open-voice-details-compact.png"), QStringLiteral("download-voice-compact.png")};
}

bool loadFonts(const QString& fontDirectory) {
    // Once a family is set, later calls succeed at once and ignore their directory. A failed call
    // leaves it empty, so another directory can still be tried.
    if (!family.isEmpty()) {
        return true;
    }
    const QDir folder(fontDirectory);
    // Goes on through all files after the family is known, so that faces in further files are
    // registered too. Sorting by name makes the choice of family independent of the order in which
    // the file system lists them. Files that Qt rejects give a negative id and are skipped.
    for (const QString& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
        if (id >= 0 && family.isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) {
                family = families.front();
            }
        }
    }
    return !family.isEmpty();
}

// Names are compared exactly, including case and extension. Fonts are not checked here, so
// loadFonts() has to have succeeded beforehand.
QImage draw(const QString& fileName) {
    if (fileName == fileNames()[0]) {
        return drawSearch();
    }
    if (fileName == fileNames()[1]) {
        return drawInstall();
    }
    return {};
}

}  // namespace quorbel::voice_help
