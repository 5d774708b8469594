/*
 * Paints twelve tutor portraits with QPainter from fixed coordinates and looks them up by file
 * name. draw() finds the name in the table kept by drawings(), prepares an image and hands a
 * painter to that portrait's function. A portrait is painted back to front: background and
 * scenery, halo, shoulders, neck, head and features, then the hair, hats and objects that lie over
 * them. The shared body helpers put the face at one fixed place centred on x = 180, and the
 * portraits fit their own shapes to it, so a changed helper coordinate affects many pictures.
 */
#include "tools/portrait_generator/tutor_portraits.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace quorbel::portraits {

namespace {

// Colours are written 0xAARRGGBB. QColor's constructor from a QRgb ignores the alpha byte, so
// fromRgba is needed for translucent values such as the 0x66FFF6E0 of a halo.
QColor c(QRgb argb) { return QColor::fromRgba(argb); }

// A small fixed-sequence generator, so scattered stars and leaves land in the same places on
// every run and every machine.
class Scatter {
public:
    explicit Scatter(std::uint32_t seed) : state_(seed) {}
    qreal next() {
        // The 32-bit unsigned state wraps on overflow, which C++ defines. The result is its upper
        // 24 bits divided by 2 to the power 24, so it is at least 0 and below 1. With seed 7 the
        // first state is 1025555898, which gives 4006077 / 16777216, about 0.239.
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<qreal>(state_ >> 8) / static_cast<qreal>(1U << 24);
    }
    qreal between(qreal low, qreal high) { return low + (high - low) * next(); }

private:
    std::uint32_t state_;
};

QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

QPainterPath roundRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

void fill(QPainter& p, const QPainterPath& path, const QBrush& brush) {
    // Drops the pen an earlier stroke() left in the painter, which would otherwise outline the
    // shape and make it larger. Both helpers set pen and brush on each call, so portraits can mix
    // them in any order.
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
}

void stroke(QPainter& p, const QPainterPath& path, QColor color, qreal width) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the brush left by fill() would also paint the area an open curve encloses. The
    // line is centred on the path, so a width of 14 reaches 7 to either side.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void background(QPainter& p, QRgb top, QRgb bottom) {
    // The gradient spans the full height and the callers pass opaque colours, so this has to be a
    // portrait's first call: whatever was painted before it would vanish.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, c(top));
    gradient.setColorAt(1, c(bottom));
    p.fillRect(QRectF(0, 0, width, height), gradient);
}

// A soft light behind the head that lifts the figure off the background.
void halo(QPainter& p, QRgb color) {
    // The light is centred on the face and fades to nothing at a distance of 170. Its strength is
    // the alpha byte of the argument: 0x66 is 102 of 255, or 40 percent. It washes over what is
    // already painted, so the portraits call it after the scenery behind the figure and before the
    // figure itself.
    QRadialGradient glow(QPointF(180, 200), 170);
    QColor inner = c(color);
    QColor outer = inner;
    outer.setAlpha(0);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    p.fillRect(QRectF(0, 0, width, height), glow);
}

void star(QPainter& p, qreal cx, qreal cy, qreal r, QColor color) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // Eight corners at steps of 45 degrees alternate between r and 0.32 r, which makes four
        // points; r = 14 gives an inner radius of 4.48. Subtracting a quarter turn sends the first
        // point straight up, since y grows downwards.
        const qreal angle = M_PI / 4 * i - M_PI / 2;
        const qreal radius = i % 2 == 0 ? r : r * 0.32;
        const QPointF point(cx + std::cos(angle) * radius, cy + std::sin(angle) * radius);
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    fill(p, path, color);
}

void gear(QPainter& p, qreal cx, qreal cy, qreal r, int teeth, QColor color, QColor hole) {
    QPainterPath path;
    // A tooth takes four steps, two at r and two at 0.82 r, so 10 teeth give 40 steps of 9
    // degrees. The loop includes i == steps, which lands on the first point again after the full
    // turn.
    const int steps = teeth * 4;
    for (int i = 0; i <= steps; ++i) {
        const qreal angle = 2 * M_PI * i / steps;
        const qreal radius = (i % 4 == 0 || i % 4 == 1) ? r : r * 0.82;
        const QPointF point(cx + std::cos(angle) * radius, cy + std::sin(angle) * radius);
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    fill(p, path, color);
    // The hole is a painted disc, not an opening, so the caller passes the colour that should seem
    // to show through it: the cloth colour in kettridge, the upper background colour in ashcombe.
    fill(p, ellipse(cx, cy, r * 0.34, r * 0.34), hole);
}

// The person: skin, eyes, the features a face is read by.
struct Look {
    // The portraits fill this struct by position, so a field inserted in the middle would shift
    // the values after it. Values left out take their defaults: skin, shade and brow alone give
    // the default lips and a smiling face that is not young.
    QRgb skin;
    QRgb skinShade;
    QRgb brow;
    QRgb lips = 0xFF9B4A3A;
    bool young = false;
    bool smile = true;
};

void shoulders(QPainter& p, const QBrush& cloth) {
    QPainterPath path;
    path.moveTo(24, height);
    path.cubicTo(30, 372, 96, 336, 180, 334);
    path.cubicTo(264, 336, 330, 372, 336, height);
    path.closeSubpath();
    fill(p, path, cloth);
}

void neck(QPainter& p, const Look& look, qreal bottom = 352) {
    QPainterPath path;
    // The neck starts at y = 250, above the chin at 290, so head() has to come later to cover its
    // top. `bottom` places the curved lower edge: the sides stop at bottom - 18 and the middle
    // dips to bottom - 4, which is 348 for the default 352.
    path.moveTo(154, 250);
    path.lineTo(206, 250);
    path.lineTo(206, bottom - 18);
    path.quadTo(180, bottom + 10, 154, bottom - 18);
    path.closeSubpath();
    fill(p, path, c(look.skinShade));
    // The chin's shadow on the neck.
    fill(p, ellipse(180, 268, 30, 14), c(look.skinShade).darker(112));
}

void head(QPainter& p, const Look& look) {
    // The ears are centred almost on the edges of the face, x = 121 and 239 against 120 and 240.
    // They are painted first so that the face hides their inner halves.
    fill(p, ellipse(121, 222, 10, 16), c(look.skinShade));
    fill(p, ellipse(239, 222, 10, 16), c(look.skinShade));
    QPainterPath face;
    face.moveTo(180, 136);
    face.cubicTo(222, 136, 241, 170, 240, 212);
    face.cubicTo(239, 258, 212, 290, 180, 290);
    face.cubicTo(148, 290, 121, 258, 120, 212);
    face.cubicTo(119, 170, 138, 136, 180, 136);
    fill(p, face, c(look.skin));
}

void features(QPainter& p, const Look& look) {
    // The eye centres, x = 157 and 203 at y = 220, are the points glasses() draws its frames
    // around, so the two functions have to move together. A young look gets larger eyes, with
    // radii 6.5 by 8 instead of 5.5 by 6.5.
    const qreal eyeY = 220;
    const qreal eyeRx = look.young ? 6.5 : 5.5;
    const qreal eyeRy = look.young ? 8 : 6.5;
    for (const qreal x : {157.0, 203.0}) {
        fill(p, ellipse(x, eyeY, eyeRx, eyeRy), c(0xFF2A211A));
        fill(p, ellipse(x + 1.8, eyeY - 2.4, 1.8, 1.8), c(0xFFFFFDF9));
    }
    QPainterPath brows;
    brows.moveTo(145, 203);
    brows.quadTo(157, 196, 168, 202);
    brows.moveTo(192, 202);
    brows.quadTo(203, 196, 215, 203);
    stroke(p, brows, c(look.brow), 4.2);
    QPainterPath nose;
    nose.moveTo(181, 226);
    nose.quadTo(176, 240, 177, 246);
    nose.quadTo(181, 249, 186, 246);
    stroke(p, nose, c(look.skinShade).darker(118), 3);
    QPainterPath mouth;
    // The middle of a quadratic curve lies half way to its control point, so the smile dips from
    // 262 to 267 while the other mouth dips from 265 to just 266.5.
    if (look.smile) {
        mouth.moveTo(167, 262);
        mouth.quadTo(180, 272, 193, 262);
    } else {
        mouth.moveTo(169, 265);
        mouth.quadTo(180, 268, 191, 265);
    }
    stroke(p, mouth, c(look.lips), 3.6);
    QColor blush = c(0xFFE0826B);
    blush.setAlpha(look.young ? 90 : 60);
    fill(p, ellipse(146, 250, 12, 7), blush);
    fill(p, ellipse(214, 250, 12, 7), blush);
}

// A beard and moustache around the mouth, the mouth still showing.
void beard(QPainter& p, QRgb color, qreal fullness) {
    QPainterPath path;
    // Has to follow features(): the middle of the beard starts at y = 256 and covers the mouth
    // painted there, which is why this function strokes its own. The lowest point is y = 296 +
    // fullness, so 6 gives 302 and 30 gives 326, and the control points at the sides move by 0.3
    // of it.
    path.moveTo(122, 226);
    path.cubicTo(124, 262 + fullness * 0.3, 148, 292 + fullness, 180, 296 + fullness);
    path.cubicTo(212, 292 + fullness, 236, 262 + fullness * 0.3, 238, 226);
    path.cubicTo(230, 246, 214, 256, 196, 256);
    path.lineTo(164, 256);
    path.cubicTo(146, 256, 130, 246, 122, 226);
    path.closeSubpath();
    fill(p, path, c(color));
    QPainterPath moustache;
    moustache.moveTo(160, 258);
    moustache.quadTo(180, 246, 200, 258);
    moustache.quadTo(180, 254, 160, 258);
    stroke(p, moustache, c(color), 7);
    QPainterPath mouth;
    mouth.moveTo(170, 267);
    mouth.quadTo(180, 273, 190, 267);
    stroke(p, mouth, c(0xFF7E3A2C), 3.4);
}

void glasses(QPainter& p, QRgb color) {
    // The bridge and the side arms start exactly on the rims, for example at 157 + 15 = 172 and
    // 203 - 15 = 188. The frames are stroked without a fill, so eyes already painted stay visible
    // inside them.
    QPainterPath frames;
    frames.addEllipse(QPointF(157, 220), 15, 14);
    frames.addEllipse(QPointF(203, 220), 15, 14);
    frames.moveTo(172, 218);
    frames.quadTo(180, 213, 188, 218);
    frames.moveTo(142, 216);
    frames.lineTo(124, 212);
    frames.moveTo(218, 216);
    frames.lineTo(236, 212);
    stroke(p, frames, c(color), 3.2);
}

// ---------------------------------------------------------------------------------------------
// The twelve.

// The inventor and painter: a soft cap, a short beard, a brass gear and a wing drawn in sepia.
void kettridge(QPainter& p) {
    background(p, 0xFFF1DDB3, 0xFFD9B47C);
    // Sketch of a wing with its ribs, in sepia lines.
    QPainterPath wing;
    wing.moveTo(18, 150);
    wing.cubicTo(60, 70, 120, 50, 150, 60);
    // Each rib starts 18 further left and 6 lower than the one before, from (150, 60) to (60, 90).
    // The ribs share one path with the outline, so the translucent sepia is laid down in a single
    // stroke and does not darken where lines cross.
    for (int i = 0; i < 6; ++i) {
        wing.moveTo(150 - i * 18, 60 + i * 6);
        wing.quadTo(120 - i * 18, 100 + i * 4, 40 - i * 2, 150 - i * 2);
    }
    QColor sepia = c(0xFF8A6A45);
    sepia.setAlpha(130);
    stroke(p, wing, sepia, 2.2);
    QPainterPath circles;
    circles.addEllipse(QPointF(300, 90), 40, 40);
    circles.moveTo(260, 90);
    circles.lineTo(340, 90);
    circles.moveTo(300, 50);
    circles.lineTo(300, 130);
    stroke(p, circles, sepia, 2);
    halo(p, 0x66FFF6E0);
    const Look look{0xFFF0C9A4, 0xFFD9A57F, 0xFF4A2F1C};
    // Long brown hair behind the head.
    fill(p, roundRect(112, 170, 136, 150, 56), c(0xFF5B3B22));
    // The block of hair above is already painted, so the cloth, neck and face now cover its middle
    // and leave it showing at the sides. Painted later, it would hide them.
    shoulders(p, c(0xFF9A3D22));
    neck(p, look);
    // A loose shirt neckline over the tunic.
    QPainterPath shirt;
    shirt.moveTo(140, 342);
    shirt.quadTo(180, 392, 220, 342);
    shirt.lineTo(226, 350);
    shirt.quadTo(180, 408, 134, 350);
    shirt.closeSubpath();
    fill(p, shirt, c(0xFFF3E2B3));
    head(p, look);
    features(p, look);
    beard(p, 0xFF5B3B22, 6);
    // Fringe swept to one side.
    QPainterPath hair;
    hair.moveTo(118, 214);
    hair.cubicTo(114, 150, 150, 126, 186, 128);
    hair.cubicTo(226, 130, 248, 164, 242, 214);
    hair.cubicTo(232, 180, 210, 166, 176, 172);
    hair.cubicTo(150, 176, 130, 190, 118, 214);
    fill(p, hair, c(0xFF5B3B22));
    // The soft painter's cap, tipped to one side.
    QPainterPath cap;
    cap.moveTo(108, 160);
    cap.cubicTo(104, 108, 170, 82, 230, 100);
    cap.cubicTo(268, 112, 270, 146, 250, 160);
    cap.cubicTo(210, 150, 150, 150, 108, 160);
    fill(p, cap, c(0xFF2E3B4E));
    fill(p, ellipse(180, 160, 74, 9), c(0xFF222C3B));
    // A brass gear held up in front.
    gear(p, 300, 370, 46, 10, c(0xFFB08840), c(0xFF9A3D22));
    gear(p, 250, 408, 24, 8, c(0xFFD2AE62), c(0xFF9A3D22));
}

// The researcher: hair in a knot, round spectacles, a white coat, a glowing flask and an atom.
void lindqvist(QPainter& p) {
    background(p, 0xFFE4EDE6, 0xFFB9CFC0);
    QColor orbit = c(0xFF24543F);
    orbit.setAlpha(110);
    for (int i = 0; i < 3; ++i) {
        // Moving the origin to (70, 90) lets the same flat ellipse turn about the nucleus by 0, 60
        // and 120 degrees. Without the save and restore pair the offsets and angles would add up
        // from pass to pass.
        p.save();
        p.translate(70, 90);
        p.rotate(60 * i);
        stroke(p, ellipse(0, 0, 46, 16), orbit, 2.4);
        p.restore();
    }
    fill(p, ellipse(70, 90, 7, 7), c(0xFF24543F));
    halo(p, 0x66FFFFFF);
    const Look look{0xFFF5D5BC, 0xFFE0B394, 0xFF3B2A22, 0xFFA34E4A};
    // The knot on top and the hair behind.
    fill(p, ellipse(180, 122, 34, 28), c(0xFF3B2A22));
    fill(p, roundRect(114, 150, 132, 120, 50), c(0xFF3B2A22));
    shoulders(p, c(0xFFFDFBF7));
    neck(p, look);
    // A dark dress under the open coat, and the coat's lapels.
    QPainterPath dress;
    dress.moveTo(150, 336);
    dress.lineTo(210, 336);
    dress.lineTo(196, height);
    dress.lineTo(164, height);
    dress.closeSubpath();
    fill(p, dress, c(0xFF2F3A45));
    QPainterPath lapels;
    lapels.moveTo(142, 336);
    lapels.lineTo(176, 420);
    lapels.lineTo(128, 380);
    lapels.closeSubpath();
    lapels.moveTo(218, 336);
    lapels.lineTo(184, 420);
    lapels.lineTo(232, 380);
    lapels.closeSubpath();
    fill(p, lapels, c(0xFFE9E2D4));
    head(p, look);
    features(p, look);
    glasses(p, 0xFF6A5A48);
    // Hair parted in the middle, drawn back over the ears.
    QPainterPath hair;
    hair.moveTo(118, 226);
    hair.cubicTo(110, 160, 140, 130, 180, 130);
    hair.cubicTo(220, 130, 250, 160, 242, 226);
    hair.cubicTo(236, 182, 214, 160, 182, 160);
    hair.cubicTo(148, 160, 126, 180, 118, 226);
    fill(p, hair, c(0xFF3B2A22));
    // The flask: a round body, a neck, a green liquid that glows.
    QPainterPath flask;
    flask.moveTo(282, 300);
    flask.lineTo(306, 300);
    flask.lineTo(306, 340);
    flask.cubicTo(350, 356, 352, 428, 294, 430);
    flask.cubicTo(236, 428, 238, 356, 282, 340);
    flask.closeSubpath();
    QColor glass = c(0xFFFFFFFF);
    glass.setAlpha(170);
    // The translucent glass goes down first and the liquid inside it. The outline is stroked after
    // both, so the liquid does not cut into it.
    fill(p, flask, glass);
    QPainterPath liquid;
    liquid.moveTo(252, 384);
    liquid.quadTo(294, 372, 336, 384);
    liquid.cubicTo(342, 414, 326, 428, 294, 429);
    liquid.cubicTo(262, 428, 246, 414, 252, 384);
    fill(p, liquid, c(0xFF5FB37A));
    stroke(p, flask, c(0xFF24543F), 3);
    fill(p, ellipse(278, 402, 5, 5), c(0xCCFFFFFF));
    fill(p, ellipse(300, 392, 3.5, 3.5), c(0xCCFFFFFF));
}

// The detective: a brimmed hat, a caped coat with its collar up, a magnifying glass.
void tellwick(QPainter& p) {
    background(p, 0xFFC9CCD2, 0xFF8E95A3);
    // A gas lamp in the fog.
    QRadialGradient lampGlow(QPointF(62, 92), 70);
    lampGlow.setColorAt(0, c(0xAAFFE6A8));
    lampGlow.setColorAt(1, c(0x00FFE6A8));
    // The glow has radius 70 about (62, 92), so it ends at x = 132 and y = 162, inside this
    // rectangle. With a radius above 98 it would be cut off in a straight line at x = 160.
    p.fillRect(QRectF(0, 0, 160, 200), lampGlow);
    fill(p, roundRect(58, 104, 8, 200, 3), c(0xFF4A4F5A));
    QPainterPath lamp;
    lamp.moveTo(46, 72);
    lamp.lineTo(78, 72);
    lamp.lineTo(72, 104);
    lamp.lineTo(52, 104);
    lamp.closeSubpath();
    fill(p, lamp, c(0xFFF3D27A));
    stroke(p, lamp, c(0xFF4A4F5A), 3);
    halo(p, 0x55FFFFFF);
    const Look look{0xFFF0CDB0, 0xFFD8AA8A, 0xFF3A2E26, 0xFF8E4438, false, false};
    // Sideburns behind.
    fill(p, roundRect(116, 170, 128, 90, 30), c(0xFF3A2E26));
    shoulders(p, c(0xFF7A5A3A));
    // The cape over the shoulders, checked.
    QPainterPath cape;
    cape.moveTo(40, height);
    cape.cubicTo(44, 380, 100, 340, 180, 338);
    cape.cubicTo(260, 340, 316, 380, 320, height - 30);
    cape.lineTo(320, height - 30);
    cape.cubicTo(260, 420, 100, 420, 40, height);
    fill(p, cape, c(0xFF8C6B48));
    QColor check = c(0xFF5E4530);
    check.setAlpha(120);
    for (int x = 60; x < 320; x += 26) {
        QPainterPath line;
        line.moveTo(x, 350);
        line.lineTo(x - 10, height);
        stroke(p, line, check, 2);
    }
    neck(p, look, 340);
    // Shirt collar and tie.
    QPainterPath collar;
    collar.moveTo(150, 322);
    collar.lineTo(180, 356);
    collar.lineTo(210, 322);
    collar.lineTo(214, 346);
    collar.lineTo(180, 372);
    collar.lineTo(146, 346);
    collar.closeSubpath();
    fill(p, collar, c(0xFFFDFBF7));
    fill(p, roundRect(172, 356, 16, 50, 4), c(0xFF2E3B4E));
    head(p, look);
    features(p, look);
    // The hat: crown and brim, with a band.
    QPainterPath crown;
    crown.moveTo(126, 166);
    crown.cubicTo(122, 110, 144, 92, 180, 92);
    crown.cubicTo(216, 92, 238, 110, 234, 166);
    crown.closeSubpath();
    fill(p, crown, c(0xFF4B3A2C));
    fill(p, roundRect(124, 146, 112, 16, 3), c(0xFF2A211A));
    // The brim covers y = 154 to 182, hiding the lower edge of the crown and the top of the
    // forehead, and stays clear of the brows near y = 200.
    fill(p, ellipse(180, 168, 92, 14), c(0xFF3A2C20));
    // The magnifying glass in front, its lens catching the light.
    QPainterPath handle;
    handle.moveTo(250, 440);
    handle.lineTo(292, 380);
    stroke(p, handle, c(0xFF4B2E1A), 14);
    // The rim is a full disc of radius 42, and the lens disc of radius 34 laid on it leaves a ring
    // 8 wide. The handle ends at (292, 380), about 32 from the centre, so the discs painted after
    // it hide that end.
    fill(p, ellipse(308, 352, 42, 42), c(0xFF9A7A3E));
    QRadialGradient lens(QPointF(296, 340), 50);
    lens.setColorAt(0, c(0xFFF4FAFF));
    lens.setColorAt(1, c(0xFFB7CCDD));
    fill(p, ellipse(308, 352, 34, 34), lens);
    QPainterPath shine;
    shine.moveTo(288, 342);
    shine.quadTo(292, 326, 308, 322);
    stroke(p, shine, c(0xFFFFFFFF), 4);
}

// The queen: a blunt-cut black bob, a golden diadem, a broad collar, the river and the sun.
void nefira(QPainter& p) {
    background(p, 0xFFF3DDA8, 0xFFD9A85E);
    fill(p, ellipse(292, 86, 44, 44), c(0xFFF6C453));
    // The river across the lower background.
    QPainterPath river;
    river.moveTo(0, 300);
    river.cubicTo(80, 280, 120, 330, 200, 310);
    river.cubicTo(280, 290, 320, 320, 360, 300);
    river.lineTo(360, 340);
    river.cubicTo(300, 360, 260, 320, 180, 346);
    river.cubicTo(100, 370, 60, 330, 0, 344);
    river.closeSubpath();
    fill(p, river, c(0xFF5C8FA8));
    // A stepped monument on the horizon.
    QPainterPath monument;
    monument.moveTo(8, 300);
    monument.lineTo(60, 220);
    monument.lineTo(112, 300);
    monument.closeSubpath();
    fill(p, monument, c(0xFFC99A52));
    halo(p, 0x55FFF3D0);
    const Look look{0xFFB7794E, 0xFF9A6039, 0xFF1E1612, 0xFF7A3328};
    // The black bob, long at the sides.
    fill(p, roundRect(104, 150, 152, 174, 40), c(0xFF1E1612));
    shoulders(p, c(0xFFF3ECDD));
    neck(p, look, 344);
    head(p, look);
    features(p, look);
    // Eyes lined in the old style.
    QPainterPath liner;
    liner.moveTo(147, 218);
    liner.lineTo(172, 220);
    liner.moveTo(188, 220);
    liner.lineTo(213, 218);
    stroke(p, liner, c(0xFF1E1612), 2.6);
    // The blunt fringe.
    QPainterPath fringe;
    fringe.moveTo(112, 196);
    fringe.cubicTo(110, 140, 144, 122, 180, 122);
    fringe.cubicTo(216, 122, 250, 140, 248, 196);
    fringe.lineTo(112, 196);
    fringe.closeSubpath();
    fill(p, fringe, c(0xFF1E1612));
    // The diadem with its blue stone.
    QPainterPath diadem;
    diadem.moveTo(112, 178);
    diadem.quadTo(180, 160, 248, 178);
    diadem.lineTo(248, 188);
    diadem.quadTo(180, 170, 112, 188);
    diadem.closeSubpath();
    fill(p, diadem, c(0xFFD4A63C));
    QPainterPath crest;
    crest.moveTo(180, 138);
    crest.lineTo(194, 170);
    crest.lineTo(166, 170);
    crest.closeSubpath();
    fill(p, crest, c(0xFFD4A63C));
    fill(p, ellipse(180, 162, 7, 8), c(0xFF2E6FA8));
    // The broad collar: rings of gold and blue.
    const QRgb bands[] = {0xFFD4A63C, 0xFF2E6FA8, 0xFFD4A63C, 0xFF9A3413, 0xFFD4A63C};
    // The widest band goes first and each smaller one covers the middle of the one before, which
    // leaves rings. r falls from 102 to 58 in steps of 11, and the lower edges from about y = 403
    // to 373. Counting upwards would let the widest band hide the rest.
    for (int i = 4; i >= 0; --i) {
        const qreal r = 58 + i * 11;
        QPainterPath band;
        band.moveTo(180 - r - 10, 334);
        band.cubicTo(180 - r, 334 + r * 0.9, 180 + r, 334 + r * 0.9, 180 + r + 10, 334);
        band.closeSubpath();
        fill(p, band, c(bands[i]));
    }
    QPainterPath neckline;
    // The lowest point is y = 367, about 6 above the lower edge of the innermost band, so a gold
    // ring remains. The colour is the one neck() fills with, which makes the two read as one
    // surface.
    neckline.moveTo(136, 334);
    neckline.cubicTo(146, 378, 214, 378, 224, 334);
    neckline.closeSubpath();
    fill(p, neckline, c(look.skinShade));
}

// The astronomer: a night of stars, the Sun in the middle of its orbits, a brass telescope.
void wetterling(QPainter& p) {
    background(p, 0xFF1F2A44, 0xFF3A3F63);
    Scatter scatter(7);
    for (int i = 0; i < 38; ++i) {
        // Position and size are taken in separate statements, which fixes the order in which the
        // generator's values are used. One more draw in the loop would change every later star.
        // With seed 7 the first x is 6 + 348 * 0.239, about 89.
        const qreal x = scatter.between(6, 354);
        const qreal y = scatter.between(6, 300);
        const qreal r = scatter.between(1.2, 3.2);
        fill(p, ellipse(x, y, r, r), c(0xCCFFF6D8));
    }
    star(p, 52, 64, 14, c(0xFFF6DFA0));
    star(p, 312, 150, 10, c(0xFFF6DFA0));
    // The Sun at the centre of the orbits.
    QColor orbit = c(0xFFF3E2B3);
    orbit.setAlpha(120);
    stroke(p, ellipse(290, 64, 56, 22), orbit, 2);
    stroke(p, ellipse(290, 64, 34, 13), orbit, 2);
    fill(p, ellipse(290, 64, 10, 10), c(0xFFF6C453));
    fill(p, ellipse(346, 64, 5, 5), c(0xFF8FB4E0));
    fill(p, ellipse(259, 73, 4, 4), c(0xFFE09A7A));
    halo(p, 0x445A6FA8);
    const Look look{0xFFF2CFB1, 0xFFD9A98A, 0xFF6B4A2E};
    // Straight hair to the jaw.
    fill(p, roundRect(110, 150, 140, 150, 44), c(0xFF6B4A2E));
    shoulders(p, c(0xFF40304A));
    // The fur-edged collar of the robe.
    QPainterPath fur;
    fur.moveTo(50, height);
    fur.cubicTo(60, 370, 120, 340, 150, 338);
    fur.lineTo(170, 444);
    fur.closeSubpath();
    fur.moveTo(310, height);
    fur.cubicTo(300, 370, 240, 340, 210, 338);
    fur.lineTo(190, 444);
    fur.closeSubpath();
    fill(p, fur, c(0xFF8C6A4A));
    neck(p, look, 346);
    head(p, look);
    features(p, look);
    QPainterPath hair;
    hair.moveTo(116, 212);
    hair.cubicTo(110, 150, 146, 128, 184, 130);
    hair.cubicTo(222, 132, 252, 156, 244, 212);
    hair.cubicTo(230, 176, 200, 160, 170, 166);
    hair.cubicTo(146, 170, 126, 186, 116, 212);
    fill(p, hair, c(0xFF6B4A2E));
    // The telescope, tipped up towards the sky.
    p.save();
    // The telescope is laid out along the x axis around its own origin and then put in place.
    // Positive angles turn clockwise on screen, so -38 lifts the right-hand end. The brass
    // gradient uses the same local coordinates and therefore runs across the tube at any angle.
    p.translate(270, 390);
    p.rotate(-38);
    QLinearGradient brass(0, -14, 0, 14);
    brass.setColorAt(0, c(0xFFE2C27A));
    brass.setColorAt(1, c(0xFF9A7434));
    // The tube runs from -70 to 80. The front piece starts at 60 and the rear piece ends at -62,
    // so both overlap the tube and no gap opens between them.
    fill(p, roundRect(-70, -13, 150, 26, 6), brass);
    fill(p, roundRect(60, -17, 40, 34, 6), c(0xFFB08840));
    fill(p, roundRect(-92, -9, 30, 18, 4), c(0xFF7A5A2A));
    fill(p, roundRect(-10, -15, 10, 30, 2), c(0xFF7A5A2A));
    p.restore();
}

// The mathematician: ringlets, a lace collar, the engine's brass wheels and a punched card.
void ashcombe(QPainter& p) {
    background(p, 0xFFE7E0EE, 0xFFBFB2CF);
    gear(p, 58, 82, 40, 12, c(0xFFC8A35A), c(0xFFE7E0EE));
    gear(p, 112, 40, 24, 9, c(0xFFB08840), c(0xFFE7E0EE));
    gear(p, 312, 70, 30, 10, c(0xFFC8A35A), c(0xFFE7E0EE));
    // The punched card, tilted.
    p.save();
    p.translate(292, 170);
    p.rotate(12);
    fill(p, roundRect(-40, -24, 80, 48, 4), c(0xFFF7EFD8));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 6; ++col) {
            // A fixed rule leaves out 5 of the 18 holes, so the card looks irregular without
            // random numbers: row 0 skips columns 0 and 4, row 1 skips columns 1 and 5, and row 2
            // skips column 2.
            if ((row * 5 + col * 3) % 4 != 0) {
                fill(p, roundRect(-32 + col * 11, -14 + row * 10, 6, 5, 1), c(0xFF6A5A7A));
            }
        }
    }
    p.restore();
    halo(p, 0x55FFFFFF);
    const Look look{0xFFF6D9C4, 0xFFE0B59A, 0xFF3A2620, 0xFFA84A4A};
    shoulders(p, c(0xFF5A3560));
    neck(p, look, 350);
    // A white lace collar: a crescent with a scalloped edge and a gold brooch.
    QPainterPath collar;
    collar.moveTo(112, 326);
    collar.cubicTo(124, 404, 236, 404, 248, 326);
    collar.cubicTo(222, 364, 138, 364, 112, 326);
    collar.closeSubpath();
    for (int i = 0; i <= 10; ++i) {
        // Evaluates the cubic of the collar's lower edge by hand, so that the small circles are
        // centred on that edge. The factors 112, 124, 236, 248, 326 and 404 repeat its control
        // points above and have to change with them. At t = 0.5 the result is (180, 384.5).
        const qreal t = i / 10.0;
        const qreal u = 1 - t;
        const qreal x = u * u * u * 112 + 3 * u * u * t * 124 + 3 * u * t * t * 236 + t * t * t * 248;
        const qreal y = u * u * u * 326 + 3 * u * u * t * 404 + 3 * u * t * t * 404 + t * t * t * 326;
        collar.addEllipse(QPointF(x, y), 7, 7);
    }
    collar.setFillRule(Qt::WindingFill);
    fill(p, collar, c(0xFFFDFBF7));
    fill(p, ellipse(180, 372, 9, 9), c(0xFFC8A35A));
    head(p, look);
    features(p, look);
    // Centre-parted hair with ringlets over the ears.
    QPainterPath hair;
    hair.moveTo(118, 214);
    hair.cubicTo(112, 150, 146, 130, 180, 130);
    hair.cubicTo(214, 130, 248, 150, 242, 214);
    hair.cubicTo(238, 176, 212, 158, 182, 168);
    hair.lineTo(178, 168);
    hair.cubicTo(148, 158, 122, 176, 118, 214);
    fill(p, hair, c(0xFF3A2620));
    for (const qreal x : {112.0, 248.0}) {
        for (int i = 0; i < 4; ++i) {
            // The curls are 22 high but just 18 apart, so they overlap into a chain. Painted after
            // head(), the two columns lie over the ears.
            fill(p, ellipse(x, 214 + i * 18, 13, 11), c(0xFF3A2620));
        }
    }
    fill(p, ellipse(180, 134, 16, 6), c(0xFF5A3560));
}

// The philosopher: curly grey hair and beard, a white draped robe, columns and a scroll.
void tallemand(QPainter& p) {
    background(p, 0xFFEBD9C2, 0xFFC9A27E);
    for (const qreal x : {30.0, 330.0}) {
        fill(p, roundRect(x - 18, 60, 36, 340, 2), c(0xFFF5EBDD));
        fill(p, roundRect(x - 26, 46, 52, 18, 3), c(0xFFF5EBDD));
        QColor flute = c(0xFFC9A27E);
        flute.setAlpha(140);
        for (int i = -1; i <= 1; ++i) {
            fill(p, roundRect(x + i * 10 - 2, 70, 4, 320, 2), flute);
        }
    }
    // The olive branch above.
    QPainterPath branch;
    branch.moveTo(92, 54);
    branch.quadTo(180, 26, 268, 54);
    stroke(p, branch, c(0xFF6A7A4A), 3);
    for (int i = 0; i < 7; ++i) {
        const qreal x = 104 + i * 26;
        // Follows the arch of the branch with half a sine wave over its span, 268 - 92 = 176. The
        // height goes from about 43 at x = 104 to 34 near the middle, and one leaf goes above that
        // line and one below.
        const qreal y = 46 - std::sin(M_PI * (x - 92) / 176) * 12;
        fill(p, ellipse(x, y - 6, 5, 9), c(0xFF7D8E55));
        fill(p, ellipse(x + 10, y + 6, 5, 9), c(0xFF7D8E55));
    }
    halo(p, 0x55FFFFFF);
    const Look look{0xFFE8B892, 0xFFCC9670, 0xFF8E8A84};
    shoulders(p, c(0xFFF6F0E4));
    // The drape from one shoulder.
    QPainterPath drape;
    drape.moveTo(60, 380);
    drape.cubicTo(150, 350, 220, 380, 300, height);
    drape.lineTo(230, height);
    drape.cubicTo(180, 400, 120, 390, 60, 400);
    drape.closeSubpath();
    fill(p, drape, c(0xFFB5553A));
    neck(p, look, 340);
    head(p, look);
    features(p, look);
    beard(p, 0xFFB9B4AC, 30);
    // Curls all round the head.
    for (int i = 0; i < 11; ++i) {
        // Sweeps from 189 to 351 degrees, which is the arc over the top of the head because y
        // points down. The middle curl, i = 5, sits at (180, 134). Painted after the face, the
        // curls cover the hairline.
        const qreal angle = M_PI * (1.05 + 0.9 * i / 10.0);
        fill(p, ellipse(180 + std::cos(angle) * 62, 200 + std::sin(angle) * 66, 18, 16), c(0xFFB9B4AC));
    }
    // The scroll.
    fill(p, roundRect(252, 372, 80, 40, 6), c(0xFFF7EFD8));
    fill(p, ellipse(252, 392, 9, 20), c(0xFFE4D4B0));
    fill(p, ellipse(332, 392, 9, 20), c(0xFFE4D4B0));
    QColor writing = c(0xFF8A6A45);
    for (int i = 0; i < 3; ++i) {
        QPainterPath line;
        line.moveTo(268, 384 + i * 10);
        line.lineTo(318 - i * 8, 384 + i * 10);
        stroke(p, line, writing, 2);
    }
}

// The novelist: an auburn updo, a high-waisted dress, a teacup and a quill.
void whitcombe(QPainter& p) {
    background(p, 0xFFF3DCD6, 0xFFD9AFA6);
    // A small floral wallpaper.
    Scatter scatter(11);
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 6; ++col) {
            // Odd rows shift by 30, half the column spacing, so the flowers are staggered.
            const qreal x = 30 + col * 60 + (row % 2) * 30;
            const qreal y = 34 + row * 60;
            QColor petal = c(0xFFFFFFFF);
            petal.setAlpha(110);
            for (int k = 0; k < 4; ++k) {
                // The petals sit at quarter turns, each turned further by up to 0.3 radians, about
                // 17 degrees, so the flowers differ slightly. One value is used per petal, so a
                // changed row, column or petal count alters the flowers after it.
                const qreal angle = M_PI / 2 * k + scatter.between(0, 0.3);
                fill(p, ellipse(x + std::cos(angle) * 6, y + std::sin(angle) * 6, 4, 4), petal);
            }
        }
    }
    halo(p, 0x66FFF8F4);
    const Look look{0xFFF7DCC6, 0xFFE4B79C, 0xFF7A3A22, 0xFFB05050};
    shoulders(p, c(0xFF3F6B55));
    neck(p, look, 352);
    // The low white neckline edge.
    QPainterPath edge;
    edge.moveTo(120, 350);
    edge.quadTo(180, 400, 240, 350);
    stroke(p, edge, c(0xFFFDFBF7), 8);
    head(p, look);
    features(p, look);
    // The updo: a bun on top, curls at the temples.
    fill(p, ellipse(180, 126, 40, 26), c(0xFF8A4226));
    QPainterPath hair;
    hair.moveTo(118, 216);
    hair.cubicTo(112, 150, 146, 134, 180, 134);
    hair.cubicTo(214, 134, 248, 150, 242, 216);
    hair.cubicTo(232, 174, 206, 164, 180, 170);
    hair.cubicTo(154, 164, 128, 174, 118, 216);
    fill(p, hair, c(0xFF8A4226));
    for (const qreal x : {124.0, 236.0}) {
        fill(p, ellipse(x, 206, 9, 9), c(0xFF8A4226));
        fill(p, ellipse(x, 224, 8, 8), c(0xFF8A4226));
    }
    // A ribbon in the hair.
    fill(p, roundRect(140, 138, 80, 8, 4), c(0xFFB08840));
    // The teacup on its saucer.
    fill(p, ellipse(290, 420, 50, 10), c(0xFFF4EFE6));
    QPainterPath cup;
    cup.moveTo(254, 372);
    cup.lineTo(326, 372);
    cup.cubicTo(326, 410, 306, 418, 290, 418);
    cup.cubicTo(274, 418, 254, 410, 254, 372);
    fill(p, cup, c(0xFFFDFBF7));
    stroke(p, ellipse(332, 388, 10, 12), c(0xFFFDFBF7), 5);
    // The surface of the tea is 72 wide, the same as the cup's opening from 254 to 326. It has to
    // follow the cup, whose fill would hide the lower half.
    fill(p, ellipse(290, 374, 36, 6), c(0xFF9A6A45));
    fill(p, roundRect(262, 388, 56, 5, 2), c(0xFF7D9C86));
    // The quill, standing behind the cup.
    QPainterPath feather;
    feather.moveTo(246, 300);
    feather.cubicTo(270, 300, 262, 360, 240, 400);
    feather.cubicTo(236, 360, 226, 310, 246, 300);
    fill(p, feather, c(0xFFFDFBF7));
    QPainterPath shaft;
    shaft.moveTo(246, 304);
    shaft.quadTo(244, 360, 236, 414);
    stroke(p, shaft, c(0xFF8A6A45), 2);
}

// The playwright and poet: curly red hair, a white ruff, the two masks before a red curtain.
void dunmore(QPainter& p) {
    background(p, 0xFF8E2A22, 0xFF5E1A16);
    // Curtain folds.
    for (int i = 0; i < 8; ++i) {
        // A strip has its own gradient, clear at both edges and 20 percent black in the middle, so
        // neighbouring strips meet without a visible line. The eight strips together cover 384
        // units.
        QLinearGradient fold(i * 48, 0, i * 48 + 48, 0);
        fold.setColorAt(0, c(0x00000000));
        fold.setColorAt(0.5, c(0x33000000));
        fold.setColorAt(1, c(0x00000000));
        p.fillRect(QRectF(i * 48, 0, 48, height), fold);
    }
    // The scalloped valance.
    QPainterPath valance;
    valance.moveTo(0, 0);
    valance.lineTo(360, 0);
    valance.lineTo(360, 30);
    // Builds the lower edge from right to left, going on from the corner at (360, 30). A scallop
    // is 60 wide, and its control point at y = 64 makes it hang down to 47.
    for (int i = 6; i > 0; --i) {
        valance.quadTo(i * 60 - 30, 64, (i - 1) * 60, 30);
    }
    valance.closeSubpath();
    fill(p, valance, c(0xFFB08840));
    halo(p, 0x55FFE6C8);
    const Look look{0xFFF3CFB0, 0xFFDBA888, 0xFF9A4A22, 0xFF9B4A3A};
    shoulders(p, c(0xFF232733));
    // Buttons of the doublet.
    for (int i = 0; i < 3; ++i) {
        fill(p, ellipse(180, 384 + i * 22, 4.5, 4.5), c(0xFFD4A63C));
    }
    neck(p, look, 330);
    // The ruff: a ring of white folds.
    for (int i = 0; i < 16; ++i) {
        const qreal angle = 2 * M_PI * i / 16;
        fill(p, ellipse(180 + std::cos(angle) * 58, 318 + std::sin(angle) * 18, 16, 14), c(0xFFFDFBF7));
    }
    QColor fold = c(0xFFD9CFBD);
    // The shading takes a second pass over the same sixteen centres. Painted in the first loop, a
    // mark would be partly covered by the next white fold, since neighbouring folds overlap.
    for (int i = 0; i < 16; ++i) {
        const qreal angle = 2 * M_PI * i / 16;
        fill(p, ellipse(180 + std::cos(angle) * 58, 318 + std::sin(angle) * 18, 4, 6), fold);
    }
    head(p, look);
    features(p, look);
    // A small pointed moustache.
    QPainterPath moustache;
    moustache.moveTo(158, 256);
    moustache.quadTo(180, 248, 202, 256);
    stroke(p, moustache, c(0xFF9A4A22), 4);
    // Full red curls.
    for (int i = 0; i < 12; ++i) {
        // Sweeps from 171 to 369 degrees, a little more than half a turn, so the curls at both
        // ends hang just below the centre of the arc, at about y = 205 against 196.
        const qreal angle = M_PI * (0.95 + 1.1 * i / 11.0);
        fill(p, ellipse(180 + std::cos(angle) * 62, 196 + std::sin(angle) * 60, 20, 18), c(0xFFB0582A));
    }
    fill(p, ellipse(180, 150, 50, 20), c(0xFFB0582A));
    // The masks: comedy in gold, tragedy in cream.
    auto mask = [&p](qreal cx, qreal cy, QColor face, bool smile, qreal tilt) {
        // A mask is drawn around its own origin, then moved and turned; tilt is in degrees,
        // clockwise when positive. `smile` moves the control point of the mouth: the corners stay
        // at 14 while the middle goes down to 20 for comedy or up to 9 for tragedy.
        p.save();
        p.translate(cx, cy);
        p.rotate(tilt);
        QPainterPath shape;
        shape.moveTo(-28, -26);
        shape.cubicTo(-8, -32, 8, -32, 28, -26);
        shape.cubicTo(30, 10, 16, 34, 0, 34);
        shape.cubicTo(-16, 34, -30, 10, -28, -26);
        fill(p, shape, face);
        QColor ink = c(0xFF2A211A);
        fill(p, ellipse(-11, -8, 6, smile ? 4 : 5), ink);
        fill(p, ellipse(11, -8, 6, smile ? 4 : 5), ink);
        QPainterPath mouth;
        mouth.moveTo(-12, 14);
        mouth.quadTo(0, smile ? 26 : 4, 12, 14);
        stroke(p, mouth, ink, 3.5);
        p.restore();
    };
    mask(290, 390, c(0xFFF3E2B3), false, 14);
    mask(56, 392, c(0xFFD4A63C), true, -12);
}

// The aviator: a leather flying helmet with goggles up, a white scarf, a biplane in the clouds.
void brennick(QPainter& p) {
    background(p, 0xFFBFD9EC, 0xFF8FB9D8);
    auto cloud = [&p](qreal x, qreal y, qreal s) {
        QPainterPath path;
        path.addEllipse(QPointF(x, y), 30 * s, 18 * s);
        path.addEllipse(QPointF(x + 28 * s, y - 8 * s), 24 * s, 20 * s);
        path.addEllipse(QPointF(x + 54 * s, y + 2 * s), 26 * s, 16 * s);
        // The three ellipses overlap, and the default odd-even rule would leave those overlaps
        // empty. With the winding rule they fill as one flat shape. The factor s scales the
        // offsets as well as the radii, so a cloud keeps its form at any size.
        path.setFillRule(Qt::WindingFill);
        fill(p, path, c(0xFFF7FBFD));
    };
    cloud(30, 110, 1.1);
    cloud(250, 60, 0.8);
    cloud(230, 300, 1.2);
    // The biplane, small against the sky.
    p.save();
    p.translate(292, 150);
    p.rotate(-10);
    fill(p, roundRect(-30, -5, 60, 10, 5), c(0xFF9A3413));
    fill(p, roundRect(-8, -18, 16, 4, 2), c(0xFFC8552E));
    fill(p, roundRect(-8, 8, 16, 4, 2), c(0xFFC8552E));
    fill(p, roundRect(-34, -4, 6, 10, 2), c(0xFF5A3520));
    fill(p, roundRect(26, -10, 8, 14, 2), c(0xFF9A3413));
    p.restore();
    halo(p, 0x55FFFFFF);
    const Look look{0xFFF6D8C0, 0xFFE2B496, 0xFF7A5232, 0xFFB05050};
    shoulders(p, c(0xFF7A4A2A));
    // The jacket's fleece collar.
    QPainterPath collar;
    collar.moveTo(88, 372);
    collar.cubicTo(120, 340, 150, 336, 180, 346);
    collar.cubicTo(210, 336, 240, 340, 272, 372);
    collar.lineTo(250, 400);
    collar.cubicTo(230, 376, 200, 372, 180, 380);
    collar.cubicTo(160, 372, 130, 376, 110, 400);
    collar.closeSubpath();
    fill(p, collar, c(0xFFEFE3CC));
    neck(p, look, 344);
    // The white scarf, one end blowing out.
    QPainterPath scarf;
    scarf.moveTo(146, 318);
    scarf.quadTo(180, 346, 214, 318);
    scarf.lineTo(218, 338);
    scarf.quadTo(180, 370, 142, 338);
    scarf.closeSubpath();
    scarf.moveTo(200, 338);
    scarf.cubicTo(240, 350, 270, 330, 300, 346);
    scarf.cubicTo(270, 360, 240, 372, 206, 356);
    scarf.closeSubpath();
    fill(p, scarf, c(0xFFFDFBF7));
    head(p, look);
    features(p, look);
    // Short curls at the forehead.
    for (int i = 0; i < 5; ++i) {
        // The curls cover y = 169 to 187. The helmet painted next has its front edge at 176, so
        // their lower part stays visible beneath it.
        fill(p, ellipse(150 + i * 15, 178, 10, 9), c(0xFF9A6A42));
    }
    // The helmet: a cap over the head with ear flaps.
    QPainterPath helmet;
    // The outline runs over the outside from the left flap to the right one and returns along the
    // inner edge, so the face stays open between x = 128 and 232. One closed outer curve would
    // cover it.
    helmet.moveTo(114, 250);
    helmet.cubicTo(104, 150, 140, 120, 180, 120);
    helmet.cubicTo(220, 120, 256, 150, 246, 250);
    helmet.lineTo(232, 250);
    helmet.cubicTo(236, 200, 226, 182, 214, 176);
    helmet.lineTo(146, 176);
    helmet.cubicTo(134, 182, 124, 200, 128, 250);
    helmet.closeSubpath();
    fill(p, helmet, c(0xFF6B3F22));
    QColor seam = c(0xFF4A2A16);
    QPainterPath seams;
    seams.moveTo(180, 122);
    seams.lineTo(180, 176);
    stroke(p, seams, seam, 2.4);
    // The goggles pushed up on the helmet.
    fill(p, roundRect(118, 152, 124, 12, 6), c(0xFF3A2A1E));
    for (const qreal x : {156.0, 204.0}) {
        fill(p, ellipse(x, 156, 22, 18), c(0xFFB08840));
        QRadialGradient lens(QPointF(x - 5, 150), 20);
        lens.setColorAt(0, c(0xFFE8F4FA));
        lens.setColorAt(1, c(0xFF7FA6BF));
        fill(p, ellipse(x, 156, 16, 13), lens);
    }
}

// The outlaw of the greenwood: a green hood, a short beard, a bow and arrows, the trees.
void fenwold(QPainter& p) {
    background(p, 0xFFCFE0C0, 0xFF7E9E6A);
    // Tree trunks and crowns behind.
    for (const qreal x : {34.0, 96.0, 276.0, 330.0}) {
        fill(p, roundRect(x - 7, 120, 14, 300, 4), c(0xFF6A5236));
    }
    Scatter scatter(23);
    for (int i = 0; i < 26; ++i) {
        // The crowns follow the trunks so that they can hide the trunk tops, which begin at y =
        // 120; a crown's centre may lie as low as 150. The two greens alternate so that
        // overlapping crowns can be told apart.
        const qreal x = scatter.between(0, 360);
        const qreal y = scatter.between(10, 150);
        const qreal r = scatter.between(20, 38);
        QColor leaf = c(i % 2 == 0 ? 0xFF5E8A4A : 0xFF4A7440);
        fill(p, ellipse(x, y, r, r * 0.8), leaf);
    }
    halo(p, 0x44FFFFE8);
    const Look look{0xFFEBC29E, 0xFFD29E7A, 0xFF5A3A1E};
    // The quiver over the shoulder with fletched arrows.
    p.save();
    // The quiver turns clockwise about a point inside it, so its top leans to the right. It is
    // painted before shoulders(), and the cloth then covers its lower part.
    p.translate(250, 330);
    p.rotate(24);
    fill(p, roundRect(-16, -80, 32, 130, 8), c(0xFF7A4A26));
    for (int i = 0; i < 3; ++i) {
        // The shaft is 4 wide and starts at -12, so its centre is at -10, the same x as the tip of
        // its fletching. Both use the i * 10 offset and have to move together.
        fill(p, roundRect(-12 + i * 10, -112, 4, 40, 2), c(0xFF8A6A45));
        QPainterPath fletch;
        fletch.moveTo(-10 + i * 10, -118);
        fletch.lineTo(-4 + i * 10, -100);
        fletch.lineTo(-16 + i * 10, -100);
        fletch.closeSubpath();
        fill(p, fletch, c(0xFFB5553A));
    }
    p.restore();
    shoulders(p, c(0xFF3E5E34));
    // A leather belt across the chest.
    QPainterPath strap;
    strap.moveTo(100, 360);
    strap.lineTo(250, height);
    stroke(p, strap, c(0xFF6A4222), 14);
    neck(p, look, 330);
    head(p, look);
    features(p, look);
    beard(p, 0xFF6A4226, 2);
    // The hood: a pointed cowl framing the face, a cape over the shoulders.
    QPainterPath hood;
    // A single outline climbs the outside and comes back around the face opening, which is 112
    // wide at y = 290 and peaks at y = 156. It has to follow head() and beard(): it covers the
    // crown of the head, which starts at y = 136 and has no hair painted on it.
    hood.moveTo(92, 360);
    hood.cubicTo(90, 240, 96, 150, 196, 96);
    hood.cubicTo(200, 120, 264, 150, 270, 240);
    hood.cubicTo(272, 300, 266, 340, 268, 360);
    hood.cubicTo(240, 344, 230, 320, 236, 290);
    hood.cubicTo(252, 230, 234, 164, 180, 156);
    hood.cubicTo(126, 164, 108, 230, 124, 290);
    hood.cubicTo(130, 320, 120, 344, 92, 360);
    hood.closeSubpath();
    fill(p, hood, c(0xFF4F7A3E));
    // A feather in the hood.
    QPainterPath feather;
    feather.moveTo(226, 134);
    feather.cubicTo(260, 96, 290, 92, 300, 84);
    feather.cubicTo(290, 108, 262, 130, 226, 134);
    fill(p, feather, c(0xFFB5553A));
    // The bow in front: a curved limb and its string.
    QPainterPath bow;
    bow.moveTo(30, 300);
    bow.cubicTo(86, 340, 86, 420, 40, 444);
    stroke(p, bow, c(0xFF7A4A26), 8);
    QPainterPath string;
    // The ends of the string repeat the ends of the bow, (30, 300) and (40, 444), so a change to
    // one path needs the same change in the other.
    string.moveTo(30, 300);
    string.lineTo(40, 444);
    stroke(p, string, c(0xFFEFE3CC), 1.6);
}

// The girl from the fairy-tale land: two braids with flowers, a pinafore, a winding road, stars.
void milly(QPainter& p) {
    background(p, 0xFFDDEFE4, 0xFFB5D9C8);
    // The road that winds off to the horizon.
    QPainterPath road;
    // The path goes up one edge of the road and down the other. The road is 80 wide at y = 444 and
    // 16 wide at y = 230, which makes it seem to recede.
    road.moveTo(60, 444);
    road.cubicTo(20, 380, 300, 360, 240, 300);
    road.cubicTo(200, 260, 120, 270, 150, 230);
    road.lineTo(166, 230);
    road.cubicTo(150, 264, 240, 262, 270, 300);
    road.cubicTo(330, 370, 100, 380, 140, 444);
    road.closeSubpath();
    fill(p, road, c(0xFFF3E2B3));
    Scatter scatter(5);
    for (int i = 0; i < 9; ++i) {
        star(p, scatter.between(14, 346), scatter.between(14, 120), scatter.between(5, 10), c(0xFFF6C453));
    }
    // Flowers along the ground.
    auto flower = [&p](qreal x, qreal y, QColor petal) {
        for (int k = 0; k < 5; ++k) {
            // Five petals stand 72 degrees apart at a distance of 8, and the yellow centre painted
            // after them covers their inner edges. The flowers are placed by the calls at the end
            // of the function, so they lie on top of the figure.
            const qreal angle = 2 * M_PI * k / 5;
            fill(p, ellipse(x + std::cos(angle) * 8, y + std::sin(angle) * 8, 6, 6), petal);
        }
        fill(p, ellipse(x, y, 5, 5), c(0xFFF6C453));
    };
    halo(p, 0x66FFFFFF);
    const Look look{0xFFF9DDC8, 0xFFE8BA9E, 0xFFA0602A, 0xFFC05858, true};
    // The braids hanging down each side.
    for (const qreal x : {112.0, 248.0}) {
        for (int i = 0; i < 6; ++i) {
            // The tufts step 3 to the left and 3 to the right in turn, which gives the look of a
            // plait. They are 26 high and 20 apart, so they overlap.
            fill(p, ellipse(x + (i % 2 == 0 ? -3 : 3), 226 + i * 20, 15, 13), c(0xFFC9823A));
        }
        fill(p, roundRect(x - 9, 344, 18, 8, 3), c(0xFF3E7FB0));
    }
    shoulders(p, c(0xFF3E7FB0));
    // The white pinafore.
    QPainterPath pinafore;
    pinafore.moveTo(120, 360);
    pinafore.lineTo(240, 360);
    pinafore.lineTo(250, height);
    pinafore.lineTo(110, height);
    pinafore.closeSubpath();
    fill(p, pinafore, c(0xFFFDFBF7));
    neck(p, look, 350);
    // A round white collar.
    fill(p, ellipse(156, 340, 26, 14), c(0xFFFDFBF7));
    fill(p, ellipse(204, 340, 26, 14), c(0xFFFDFBF7));
    head(p, look);
    features(p, look);
    // Freckles.
    for (const QPointF& dot : {QPointF(142, 240), QPointF(150, 246), QPointF(138, 248), QPointF(218, 240),
                               QPointF(210, 246), QPointF(222, 248)}) {
        // Three dots on each cheek mirror each other about x = 180. They come after features(),
        // whose blush would otherwise tint them.
        fill(p, ellipse(dot.x(), dot.y(), 1.6, 1.6), c(0xFFC98A5A));
    }
    QPainterPath hair;
    hair.moveTo(116, 228);
    hair.cubicTo(110, 152, 146, 130, 180, 130);
    hair.cubicTo(214, 130, 250, 152, 244, 228);
    hair.cubicTo(236, 184, 216, 170, 196, 176);
    hair.cubicTo(184, 168, 168, 168, 156, 180);
    hair.cubicTo(136, 172, 122, 190, 116, 228);
    fill(p, hair, c(0xFFC9823A));
    flower(232, 162, c(0xFFE58FA0));
    flower(40, 420, c(0xFFE58FA0));
    flower(322, 410, c(0xFFB59AE0));
    flower(300, 440, c(0xFFFFFFFF));
}

using Drawing = void (*)(QPainter&);

const std::vector<std::pair<QString, Drawing>>& drawings() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The row order is the order fileNames() returns. A new portrait needs a drawing
    // function and a row here, and the name in the row is also its file name on disk.
    static const std::vector<std::pair<QString, Drawing>> all{
        {QStringLiteral("kettridge.png"), kettridge}, {QStringLiteral("lindqvist.png"), lindqvist},
        {QStringLiteral("tellwick.png"), tellwick},   {QStringLiteral("nefira.png"), nefira},
        {QStringLiteral("wetterling.png"), wetterling}, {QStringLiteral("ashcombe.png"), ashcombe},
        {QStringLiteral("tallemand.png"), tallemand}, {QStringLiteral("whitcombe.png"), whitcombe},
        {QStringLiteral("dunmore.png"), dunmore},     {QStringLiteral("brennick.png"), brennick},
        {QStringLiteral("fenwold.png"), fenwold},     {QStringLiteral("milly.png"), milly},
    };
    return all;
}

}  // namespace

QStringList fileNames() {
    QStringList names;
    for (const auto& [name, drawing] : drawings()) {
        names.append(name);
    }
    return names;
}

QImage draw(const QString& fileName) {
    for (const auto& [name, drawing] : drawings()) {
        if (name == fileName) {
            QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
            // QImage's constructor leaves the pixels uninitialised, so they are cleared before the
            // painter starts blending. The portrait's opaque background then covers them, which is
            // why the conversion to RGB32 below can drop the alpha channel.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            drawing(painter);
            // Painting has to be finished before the image is read for the conversion.
            painter.end();
            return image.convertToFormat(QImage::Format_RGB32);
        }
    }
    // An unknown name gives a null image, and saving a null QImage fails, so the generator counts
    // it as a picture that could not be written.
    return {};
}

}  // namespace quorbel::portraits
