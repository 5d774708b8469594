#pragma once

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QPointer>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

class QBoxLayout;

namespace quorbel {

// Declares a widget class that only places its children: it paints nothing (no paint event, no
// background), so a shadow cast through one needs no cut-out. Plain QWidgets count without this.
void declareLayoutOnlyWidgetType(const std::type_info& type);
// The same for `Widget`, declared once however often it is called (from its constructor).
template <typename Widget>
void declareLayoutOnlyWidget() {
    [[maybe_unused]] static const bool declared = (declareLayoutOnlyWidgetType(typeid(Widget)), true);
}

// Casts box shadows (and, when asked, a focus outline) for a widget: a sibling just under it in its parent, as large as the widget
// plus the shadows' reach, that paints only the shadows and lets every pointer event through. The
// widget's own geometry, layout and hit area stay exactly its box, and the shadows appear in
// grabs and renders like any other paint. The caster follows the widget's geometry, visibility,
// stacking and parent. The layer lives in the target's parent by default (`hostLevels` ancestors up
// for a component whose own frame is tighter than its shadow, like the dock card); when that host
// is too tight for the shadows or the ring, it climbs to the nearest ancestor with room, so a tight
// row or popover never cuts them. Over a container that paints its own surface it sits just above
// that container's branch with the target's box cut out; otherwise just under the target's branch.
class BoxShadowCaster final : public QObject {
public:
    // A line around the box, `gap` outside its edge and `width` wide, following its corners: the
    // keyboard focus ring of controls.
    struct Outline {
        QColor color;
        qreal width = 2;
        qreal gap = 2;

        friend bool operator==(const Outline&, const Outline&) = default;
    };

    // While one lives, the casters note the moves, resizes and showings they would follow and
    // follow each only once, when the last batch ends: for building or placing many widgets at
    // once (a history's rows), where each would otherwise follow every step of every ancestor.
    class SyncBatch {
    public:
        SyncBatch();
        ~SyncBatch();
        SyncBatch(const SyncBatch&) = delete;
        SyncBatch& operator=(const SyncBatch&) = delete;
    };

    explicit BoxShadowCaster(QWidget* target, int hostLevels = 1);
    ~BoxShadowCaster() override;

    void setShadows(std::vector<BoxShadow> shadows, BorderRadii radii);
    const std::vector<BoxShadow>& shadows() const { return shadows_; }
    // Painted over the shadows; none removes it. Removing it never makes, moves or restacks a
    // layer at once (the focus also leaves while the window is destroyed).
    void setOutline(std::optional<Outline> outline);
    const std::optional<Outline>& outline() const { return outline_; }
    // The widget that paints the shadows (none while the target has no parent or no shadows).
    QWidget* layer() const { return layer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Layer;
    void sync();
    void requestSync();
    // Follows the target once the event loop is back (at most one pending).
    void followLater();

    QWidget* host() const;
    QMargins reach() const;

    QWidget* target_;
    int hostLevels_;
    // The widgets between the target and the host whose moves and visibility the layer follows.
    std::vector<QPointer<QWidget>> watched_;
    // Guarded: the parent may delete the layer before the target when both go down together.
    QPointer<QWidget> layer_;
    std::vector<BoxShadow> shadows_;
    BorderRadii radii_;
    std::optional<Outline> outline_;
    bool syncPending_ = false;
    bool followPending_ = false;
};

// A box that paints decorations behind one child: the shadows of its first layer (outside the box),
// then each layer's fill and border in order, then an optional overlay. The child fills the box
// less the padding.
class DecoratedBox : public QWidget, public VisualPaintSource {
public:
    using Overlay = std::function<void(QPainter&, const QRectF& box)>;

    explicit DecoratedBox(QWidget* parent = nullptr);

    // The first layer's shadows are the box's; the other layers' are ignored.
    void setLayers(std::vector<BoxDecoration> layers);
    const std::vector<BoxDecoration>& layers() const { return layers_; }
    void setOverlay(Overlay overlay);
    void setPadding(const QMargins& padding);
    // Replaces the child (the previous one is deleted); nullptr leaves the box empty.
    void setContent(QWidget* content, Qt::Alignment alignment = {});
    QWidget* content() const { return content_; }
    // Hosts the shadow layer this many ancestors up (1: the parent).
    void setShadowHostLevels(int levels);

    // The paint parts the box declares (none unless set).
    void setPaintParts(std::vector<VisualPaintPart> parts) { paintParts_ = std::move(parts); }
    std::vector<VisualPaintPart> visualPaintParts() const override { return paintParts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<BoxDecoration> layers_;
    Overlay overlay_;
    QBoxLayout* layout_;
    QWidget* content_ = nullptr;
    BoxShadowCaster* shadowCaster_ = nullptr;
    int shadowHostLevels_ = 1;
    std::vector<VisualPaintPart> paintParts_;
};

}  // namespace quorbel
