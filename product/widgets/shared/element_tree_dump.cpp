/*
 * Turns a live widget tree into a JSON tree of elements with their ids, labels, boxes in root
 * coordinates and declared paint. One recursive walk carries two things down from the root: the
 * array that new nodes go into and the area still visible after clipping by the ancestors. A
 * widget that qualifies as a node adds an entry and gathers its descendants there, while one that
 * does not passes its parent's array on. Elements that a widget paints itself become leaf nodes
 * built by the same helpers.
 */
#include "product/widgets/shared/element_tree_dump.h"

#include "product/widgets/shared/visual_element.h"

#include <QAccessible>
#include <QVariant>
#include <QWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

namespace quorbel {

namespace {

// The widget's C++ class ("quorbel::Text"), also for classes without their own meta-object.
QString widgetTypeName(const QWidget& widget) {
    int status = 0;
    // The demangler allocates the text with malloc, so the pointer releases it with std::free
    // rather than delete.
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(widget).name(), nullptr, nullptr, &status), std::free);
    // If demangling fails, the meta-object's name stands in; for a class without Q_OBJECT that is
    // the name of its nearest base that has one.
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(widget.metaObject()->className());
}

Json rectJson(const QRectF& rect) {
    Json json = Json::object();
    json["x"] = rect.x();
    json["y"] = rect.y();
    json["width"] = rect.width();
    json["height"] = rect.height();
    return json;
}

Json optionalRect(const std::optional<QRectF>& rect) { return rect ? rectJson(*rect) : Json(nullptr); }

Json stringList(const QStringList& list) {
    Json json = Json::array();
    for (const QString& item : list) {
        json.push_back(toJsonText(item));
    }
    return json;
}

// A name set on the widget wins; otherwise its accessibility interface supplies one, such as a
// button's own text. The const_cast is there because Qt's query takes a non-const object.
QString accessibleLabel(const QWidget& widget) {
    if (!widget.accessibleName().isEmpty()) {
        return widget.accessibleName();
    }
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&widget))) {
        return accessible->text(QAccessible::Name);
    }
    return {};
}

Json paintPartsJson(const std::vector<VisualPaintPart>& parts, const QRectF& ownerBox, const QPointF& origin) {
    Json json = Json::array();
    for (const VisualPaintPart& part : parts) {
        Json entry = Json::object();
        entry["visual_part_id"] = toJsonText(part.visualPartId);
        Json aspects = Json::object();
        for (const auto& [aspect, color] : part.explicitStyles) {
            aspects[toJsonText(visualPaintAspectName(aspect))] = toJsonText(colorText(color));
        }
        entry["aspects"] = aspects;
        entry["collection_part_ids"] = stringList(part.collectionPartIds);
        // A part's own rect is in widget coordinates and is moved by the origin, while the owner's
        // box is in root coordinates already and must not be moved again. With the origin at (10,
        // 20), a part at (2, 3) is reported at (12, 23).
        entry["bounds"] = rectJson(part.rect ? part.rect->translated(origin) : ownerBox);
        json.push_back(entry);
    }
    return json;
}

class TreeWriter {
public:
    explicit TreeWriter(const QWidget& root) : root_(root) {}

    // `key`: the element id of an untagged element; `identifier`: that of its accessibility node.
    Json node(const std::optional<VisualElement>& tag, const QString& key, const QString& identifier,
              const QRectF& layout, const std::optional<QRectF>& visible, const QString& label,
              const QString& widgetType) const {
        Json json = Json::object();
        json["id"] = toJsonText(tag ? tag->id : key);
        json["kind"] = toJsonText(tag ? tag->kind : QString());
        json["public_id"] = toJsonText(tag ? tag->reportedPublicId() : identifier);
        // Taken from the argument rather than the tag, so a tag whose public id is not published
        // can show it in "public_id" with null here.
        json["accessibility_identifier"] = identifier.isEmpty() ? Json(nullptr) : Json(toJsonText(identifier));
        json["label"] = toJsonText(label);
        json["widget_type"] = toJsonText(widgetType);
        json["layout"] = rectJson(layout);
        json["visible"] = optionalRect(visible);
        if (tag) {
            if (tag->measurementSize) {
                json["measurement"] = {{"width", tag->measurementSize->width()},
                                       {"height", tag->measurementSize->height()}};
            }
            json["explicit_semantic_children"] = tag->explicitSemanticChildren;
            json["paint_not_applicable"] = stringList(tag->paintNotApplicable.names());
            json["inherited_paint_aspects"] = stringList(tag->inheritedPaintAspects.names());
        }
        return json;
    }

    // Adds the nodes of `widget` and below to `siblings`. `clip` is the visible area of the parent
    // in root coordinates (none when nothing of it shows).
    void visit(const QWidget& widget, Json& siblings, const std::optional<QRectF>& clip, bool isRoot) const {
        // isVisibleTo asks whether the widget would show if the root did, so a window can be
        // dumped before it is shown. Returning here also drops everything below the widget.
        if (!isRoot && !widget.isVisibleTo(&root_)) {
            return;
        }
        const QPointF origin = isRoot ? QPointF() : QPointF(widget.mapTo(&root_, QPoint(0, 0)));
        const QRectF whole(origin, QSizeF(widget.size()));
        std::optional<QRectF> visible;
        if (clip) {
            const QRectF shown = clip->intersected(whole);
            // Boxes that share no area leave `visible` empty, and with that clip everything below
            // is invisible too. A widget at x 90, 30 wide, under a clip 100 wide keeps a strip 10
            // wide.
            if (shown.width() > 0 && shown.height() > 0) {
                visible = shown;
            }
        }
        const auto* source = dynamic_cast<const VisualPaintSource*>(&widget);
        const QRectF& layout = whole;
        const std::optional<VisualElement> tag = visualElementOf(widget);
        const std::vector<VisualPaintPart> parts = source ? source->visualPaintParts() : std::vector<VisualPaintPart>();
        const std::vector<PaintedVisualElement> painted =
            source ? source->paintedVisualElements() : std::vector<PaintedVisualElement>();

        const bool isNode = isRoot || tag || !widget.objectName().isEmpty() ||
                            widget.property(VisualElementProperties::accessibilityIdentifier).isValid() || !parts.empty() ||
                            !painted.empty();
        Json* children = &siblings;
        if (isNode) {
            // The identifier of the widget's node: its tag's, or one of the node's own (a button,
            // the work surface), also under a tag that publishes none.
            Json json = node(tag, widget.objectName(),
                             widget.property(VisualElementProperties::accessibilityIdentifier).toString(), layout,
                             visible, accessibleLabel(widget), widgetTypeName(widget));
            json["paint_parts"] = paintPartsJson(parts, layout, origin);
            json["children"] = Json::array();
            for (const PaintedVisualElement& element : painted) {
                const QRectF box = element.rect.translated(origin);
                std::optional<QRectF> shown;
                if (visible && visible->intersects(box)) {
                    shown = visible->intersected(box);
                }
                const QString identifier = element.element ? element.element->publicId().value_or(QString()) : QString();
                Json child = node(element.element, element.key, identifier, box, shown, element.label,
                                  widgetTypeName(widget));
                child["paint_parts"] = paintPartsJson(element.paintParts, box, origin);
                child["children"] = Json::array();
                json["children"].push_back(std::move(child));
            }
            siblings.push_back(std::move(json));
            // Taken only after the push, since the node is moved into the array. The pointer stays
            // valid through the loop below because the recursion then adds to this node's children
            // and leaves `siblings` alone.
            children = &siblings.back()["children"];
        }
        for (const QObject* object : widget.children()) {
            // Layouts and other plain objects are skipped, as are child windows such as dialogs,
            // which are placed on the screen by themselves.
            if (const auto* child = qobject_cast<const QWidget*>(object); child && !child->isWindow()) {
                visit(*child, *children, visible, false);
            }
        }
    }

private:
    const QWidget& root_;
};

}  // namespace

// Padding to eight digits keeps a low alpha in place: 0x0A102030 gives "#0a102030".
QString colorText(const QColor& color) { return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')); }

Json elementTree(const QWidget& root) {
    Json roots = Json::array();
    const TreeWriter writer(root);
    writer.visit(root, roots, QRectF(QPointF(), QSizeF(root.size())), true);
    // The root makes a node whether tagged or not, so the array holds exactly one entry.
    return roots.front();
}

QByteArray elementTreeJson(const QWidget& root, int indent) { return writeJsonBytes(elementTree(root), indent); }

}  // namespace quorbel
