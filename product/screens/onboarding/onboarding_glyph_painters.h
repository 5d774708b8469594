#pragma once

#include <QColor>

class QPainter;
class QRectF;

namespace quorbel {

// The vector glyphs of the onboarding screens. All but the dashed border draw on a 24-unit grid
// (a unit is the painted width / 24); the colours are palette roles.

// The rust warning triangle of a failed audio check: its outline stays 2 px wide at any size, its
// mark and dot scale.
struct WarningTrianglePainter {
    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const WarningTrianglePainter&) const { return false; }
};

// The green check of a passed audio check, 2.6 px wide at any size.
struct SuccessCheckPainter {
    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const SuccessCheckPainter&) const { return false; }
};

// The glyph beside the live microphone status: a check when the microphone is heard, a wave when
// it is too quiet, the triangle outline when nothing arrives.
enum class MicStatusGlyphKind { ok, low, none };
QString micStatusGlyphKindName(MicStatusGlyphKind kind);

struct MicStatusGlyphPainter {
    MicStatusGlyphKind kind = MicStatusGlyphKind::ok;
    QColor color;

    // Success green for ok, rust otherwise.
    static QColor colorFor(MicStatusGlyphKind kind);

    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const MicStatusGlyphPainter& old) const { return kind != old.kind || color != old.color; }
};

// A 1.5-px dashed outline (4 px dashes, 4 px gaps, radius 12) inside the whole painted area of a
// voice that can be downloaded, in pixels whatever the size.
struct DashedBorderPainter {
    void paint(QPainter& painter, const QRectF& box) const;
};

// The muted cloud with a downward arrow of a downloadable voice.
struct CloudDownloadPainter {
    void paint(QPainter& painter, const QRectF& box) const;
};

// The plus of the download how-to, or its chevron (up when expanded, down when folded).
struct VoiceGlyphPainter {
    bool plus = false;
    bool expanded = false;

    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const VoiceGlyphPainter& old) const { return plus != old.plus || expanded != old.expanded; }
};

}  // namespace quorbel
