/*
 * Turns the live widget tree into a PNG and a map that describes elements by key: geometry, label
 * and declared paint. A capture waits for the frame to end, flushes pending layouts and renders
 * the image, then builds a tree of Element values from the widgets and walks it to fill the map.
 * Paint parts declared by the widgets become clipped candidates, and the members of declared
 * collections are merged into one. Picture and report both use the root's coordinates, so a box in
 * the map can be found in the image. Elements and candidates refer to each other by address, so
 * the tree must stay in place during the walk.
 */
#include "product/application/visual_capture_report.h"

#include "foundation/async/scheduler.h"
#include "foundation/errors/errors.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cxxabi.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <typeinfo>

namespace quorbel {
namespace {

const QString singleSource = QStringLiteral("widget_tree.declared_paint");
const QString collectionSource = QStringLiteral("widget_tree.declared_paint_collection");

// Reads the dynamic C++ type, which also names classes without Q_OBJECT; the meta-object would
// give their nearest base that has it, and serves only as the fallback when demangling fails. The
// demangler allocates with malloc, hence std::free as the deleter.
QString widgetTypeName(const QWidget& widget) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(widget).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(widget.metaObject()->className());
}

// An empty clip means that nothing is visible, not that there is no clipping, so once a clip is
// empty it stays empty for the whole subtree. Rectangles that merely touch do not overlap: a clip
// from x 0 to 100 and a rect from x 100 to 150 give left 100 and right 100, hence no result.
std::optional<QRectF> intersect(const std::optional<QRectF>& clip, const QRectF& rect) {
    if (!clip) {
        return std::nullopt;
    }
    const double left = std::max(clip->left(), rect.left());
    const double top = std::max(clip->top(), rect.top());
    const double right = std::min(clip->right(), rect.right());
    const double bottom = std::min(clip->bottom(), rect.bottom());
    if (left >= right || top >= bottom) {
        return std::nullopt;
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

ChannelMap boundsMap(const QRectF& rect) {
    return ChannelMap{{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

// One element of the rendered tree: a shown widget, or an element a widget paints itself.
struct Element {
    const QWidget* widget = nullptr;
    // Null for a real widget. Otherwise it points at a copy owned by the TreeBuilder, which
    // therefore has to outlive the elements.
    const PaintedVisualElement* painted = nullptr;
    std::optional<VisualElement> tag;
    QString valueKey;                     // the element id of an untagged element
    std::optional<QString> identifier;    // the accessibility identifier of the widget's node
    // Global here means the coordinates that originOf gives, with the root's top left corner at
    // (0, 0). A tag's paint outset is already taken off.
    QRectF box;                           // global
    std::optional<QRectF> ancestorsClip;  // what the ancestors leave visible, global
    std::vector<VisualPaintPart> parts;
    std::vector<Element> children;

    bool sized() const { return box.width() > 0 && box.height() > 0; }
    // The visible part of `rect` (global) drawn by this element.
    std::optional<QRectF> clipped(const QRectF& rect) const { return intersect(ancestorsClip, rect); }
    // The tag's id wins over the object name. The accessibility identifier is left out on purpose
    // of the key's order: Report::consider falls back to it only when this gives nothing.
    std::optional<QString> ownKey() const {
        if (tag) {
            return tag->id;
        }
        if (!valueKey.isEmpty()) {
            return valueKey;
        }
        return std::nullopt;
    }
};


// Builds the element tree by mutual recursion: build describes one widget and narrows the clip to
// its box, then childrenOf describes what lies inside it under that clip. The builder also owns
// the copies of self-painted elements that the tree points to.
class TreeBuilder {
public:
    explicit TreeBuilder(const QWidget& root) : root_(root) {}

    // Lists the elements a widget paints itself before its child widgets, which Qt draws over
    // their parent. `clip` must already include the widget's own box where that box should cut its
    // contents; build passes it so, while the top-level caller passes the root's box.
    std::vector<Element> childrenOf(const QWidget& widget, const std::optional<QRectF>& clip) {
        std::vector<Element> children;
        const auto* source = dynamic_cast<const VisualPaintSource*>(&widget);
        const QPointF origin = &widget == &root_ ? QPointF() : originOf(widget);
        if (source != nullptr) {
            for (const PaintedVisualElement& painted : source->paintedVisualElements()) {
                // The element keeps a raw pointer, so the entry is copied to the heap: when
                // painted_ grows, only the unique_ptrs move and the addresses stay valid.
                painted_.push_back(std::make_unique<PaintedVisualElement>(painted));
                Element element;
                element.widget = &widget;
                element.painted = painted_.back().get();
                element.tag = painted.element;
                element.valueKey = painted.key;
                // Painted rects are relative to their widget: a rect at (4, 6) in a widget at
                // (100, 50) lands at (104, 56).
                element.box = painted.rect.translated(origin);
                element.ancestorsClip = clip;
                element.parts = painted.paintParts;
                children.push_back(std::move(element));
            }
        }
        for (const QObject* object : widget.children()) {
            const auto* child = qobject_cast<const QWidget*>(object);
            // Only shown parents are visited, so a child not hidden itself is visible.
            if (child == nullptr || child->isWindow() || child->isHidden()) {
                continue;
            }
            children.push_back(build(*child, clip));
        }
        return children;
    }

    Element build(const QWidget& widget, const std::optional<QRectF>& clip) {
        Element element;
        element.widget = &widget;
        element.tag = visualElementOf(widget);
        // Qt names some of its own inner widgets ("qt_scrollarea_viewport"): those are no element ids.
        if (!element.tag && !widget.objectName().startsWith(QStringLiteral("qt_"))) {
            element.valueKey = widget.objectName();
        }
        const QString identifier = widget.property(VisualElementProperties::accessibilityIdentifier).toString();
        if (!identifier.isEmpty()) {
            element.identifier = identifier;
        }
        element.box = QRectF(originOf(widget), QSizeF(widget.size()));
        // The widget is larger than its element by the outset on each side, so the box shrinks
        // back. A 120 by 60 widget at (10, 10) with an outset of 4 gives a box at (14, 14) of 112
        // by 52. Part rects are later placed from this smaller box, and it clips the children too.
        if (element.tag && element.tag->paintOutset > 0) {
            const qreal outset = element.tag->paintOutset;
            element.box = element.box.marginsRemoved(QMarginsF(outset, outset, outset, outset));
        }
        element.ancestorsClip = clip;
        if (const auto* source = dynamic_cast<const VisualPaintSource*>(&widget)) {
            element.parts = source->visualPaintParts();
        }
        // The element's own clip leaves its box out, while its children get the two intersected,
        // since Qt does not draw a child widget outside its parent.
        element.children = childrenOf(widget, intersect(clip, element.box));
        return element;
    }

    // Where `widget` lies in the root's coordinates: below the root, or in the overlay over it.
    QPointF originOf(const QWidget& widget) const {
        if (root_.isAncestorOf(&widget)) {
            return QPointF(widget.mapTo(&root_, QPoint(0, 0)));
        }
        // A popover is not below the root, so mapTo cannot reach the root from it. Both are mapped
        // to the window they share and subtracted: a popover at (300, 200) over a root at (0, 40)
        // lies at (300, 160).
        const QWidget* overlay = root_.window();
        return QPointF(widget.mapTo(overlay, QPoint(0, 0)) - root_.mapTo(overlay, QPoint(0, 0)));
    }

private:
    const QWidget& root_;
    std::vector<std::unique_ptr<PaintedVisualElement>> painted_;
};

// ---- public label ---------------------------------------------------------------------------------

void collectLabel(const Element& element, QStringList& texts) {
    if (element.painted != nullptr) {
        texts.append(element.painted->label);
        return;
    }
    const QWidget& widget = *element.widget;
    if (!widget.accessibleName().isEmpty()) {
        texts.append(widget.accessibleName());
        return;
    }
    if (const auto* node = dynamic_cast<const AccessibleNode*>(&widget)) {
        // One node that stands for everything inside it: its label, or nothing when it has none.
        const QString label = node->accessibleNodeLabel();
        if (!label.isEmpty()) {
            texts.append(label);
        }
        // A Text goes on to its tooltip and children although it is an accessible node; other
        // nodes hide what is inside them, even when their own label is empty.
        if (dynamic_cast<const Text*>(&widget) == nullptr) {
            return;
        }
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        texts.append(label->text());
    }
    if (!widget.toolTip().trimmed().isEmpty()) {
        texts.append(widget.toolTip());
    }
    for (const Element& child : element.children) {
        collectLabel(child, texts);
    }
}

// Joins the collected texts in the order they were found, trimmed, without blanks and exact
// repeats: "Send", " Send ", "" and "Ctrl" give "Send Ctrl". The comparison is case-sensitive, so
// "Send" and "send" would both stay.
QString publicLabel(const Element& element) {
    QStringList texts;
    collectLabel(element, texts);
    QStringList kept;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed)) {
            kept.append(trimmed);
        }
    }
    return kept.join(QLatin1Char(' '));
}

// ---- paint candidates -----------------------------------------------------------------------------

struct Candidate {
    ChannelMap map;
    // Points into the element tree, and stays null for a merged collection, which is not merged
    // again.
    const Element* declaring = nullptr;
    QStringList collectionPartIds;
    QString partId;
    QRectF bounds;
    QStringList aspects;
    ChannelMap signalsMap;
};

// Gives an entry for each known aspect, declared or not, so readers can tell "not painted" from a
// missing key: an undeclared aspect has painted false and an empty style. If an aspect is declared
// twice, the first colour counts.
ChannelMap signalsFor(const std::vector<std::pair<VisualPaintAspect, QColor>>& styles) {
    ChannelMap result;
    for (const VisualPaintAspect aspect : allVisualPaintAspects) {
        ChannelMap style;
        for (const auto& [declared, color] : styles) {
            if (declared == aspect) {
                style.insert(QStringLiteral("color"), ChannelValue(captureColorHex(color)));
                break;
            }
        }
        // Read before the style is moved into the entry, after which its content could not be
        // relied on.
        const bool painted = !style.isEmpty();
        result.insert(visualPaintAspectName(aspect),
                      ChannelValue(ChannelMap{{"painted", painted}, {"style", ChannelValue(std::move(style))}}));
    }
    return result;
}

// Gives nothing for a part that has no styles, has no area or is clipped away completely. The
// styles are tested before the id, so a part without styles may lack an id, whereas a styled part
// without one is an error that names the node.
std::optional<Candidate> paintCandidate(const Element& element, const VisualPaintPart& part, const QString& nodeRef,
                                        const QString& relation,
                                        const std::vector<std::pair<VisualPaintAspect, QColor>>& styles) {
    if (styles.empty()) {
        return std::nullopt;
    }
    if (part.visualPartId.isEmpty()) {
        throw StateError(QStringLiteral("visual_part_id_missing:") + nodeRef);
    }
    // A part's rect is relative to the element's box: with the box at (20, 30), a 10 by 10 part at
    // (5, 5) covers (25, 35) to (35, 45). A part without a rect covers the whole box.
    const QRectF painted = part.rect ? part.rect->translated(element.box.topLeft()) : element.box;
    if (painted.width() <= 0 || painted.height() <= 0) {
        return std::nullopt;
    }
    // A part inside a widget is clipped by the widget as well as by its ancestors.
    const std::optional<QRectF> shown =
        part.rect ? intersect(element.clipped(element.box), painted) : element.clipped(painted);
    if (!shown) {
        return std::nullopt;
    }
    Candidate candidate;
    candidate.declaring = &element;
    candidate.collectionPartIds = part.collectionPartIds;
    candidate.partId = part.visualPartId;
    candidate.bounds = *shown;
    for (const auto& [aspect, color] : styles) {
        // Keeps the order in which the styles were declared; sameMembers depends on it.
        candidate.aspects.append(visualPaintAspectName(aspect));
    }
    candidate.signalsMap = signalsFor(styles);
    ChannelList aspects;
    for (const QString& aspect : candidate.aspects) {
        aspects.emplace_back(aspect);
    }
    candidate.map.insert(QStringLiteral("node_ref"), ChannelValue(nodeRef));
    candidate.map.insert(QStringLiteral("visual_part_id"), ChannelValue(part.visualPartId));
    candidate.map.insert(QStringLiteral("relation"), ChannelValue(relation));
    candidate.map.insert(QStringLiteral("bounds"), ChannelValue(boundsMap(*shown)));
    candidate.map.insert(QStringLiteral("widget_or_tag"), ChannelValue(widgetTypeName(*element.widget)));
    candidate.map.insert(QStringLiteral("source"), ChannelValue(singleSource));
    candidate.map.insert(QStringLiteral("explicit_aspects"), ChannelValue(std::move(aspects)));
    candidate.map.insert(QStringLiteral("signals"), ChannelValue(candidate.signalsMap));
    return candidate;
}

// Searches depth first below `ancestor` and compares addresses, not keys, so both pointers must
// come from the same finished tree. An element is not its own descendant, which keeps an owner's
// own parts out of its collections.
bool isDescendantOf(const Element* element, const Element* ancestor) {
    if (element == ancestor) {
        return false;
    }
    std::vector<const Element*> stack{ancestor};
    while (!stack.empty()) {
        const Element* current = stack.back();
        stack.pop_back();
        for (const Element& child : current->children) {
            if (&child == element) {
                return true;
            }
            stack.push_back(&child);
        }
    }
    return false;
}

// Two members match when they declare the same aspects in the same order with equal styles. Their
// bounds and widget types may differ.
bool sameMembers(const Candidate& first, const Candidate& other) {
    if (first.aspects != other.aspects) {
        return false;
    }
    for (const QString& aspect : first.aspects) {
        if (first.signalsMap.value(aspect).asMap().value(QStringLiteral("style")) !=
            other.signalsMap.value(aspect).asMap().value(QStringLiteral("style"))) {
            return false;
        }
    }
    return true;
}

// Replaces the members of each declared collection with one candidate that covers them all.
// Members are candidates with the named part id, declared somewhere below the owner. What is left
// keeps its order and the collections follow: owner, member, member, other becomes owner, other,
// collection.
std::vector<Candidate> collapseHomogeneousPaintCollections(std::vector<Candidate> candidates) {
    std::vector<bool> collapsed(candidates.size(), false);
    std::vector<Candidate> collections;
    for (const Candidate& owner : candidates) {
        for (const QString& memberPartId : owner.collectionPartIds) {
            std::vector<std::size_t> members;
            for (std::size_t index = 0; index < candidates.size(); ++index) {
                if (candidates[index].partId == memberPartId && isDescendantOf(candidates[index].declaring, owner.declaring)) {
                    members.push_back(index);
                }
            }
            // A declared collection needs at least two matching members. None, one, or members
            // that differ in aspects or colour end the whole report with an error. Parts that were
            // clipped away made no candidate, so they do not count here.
            bool homogeneous = members.size() >= 2;
            for (std::size_t index = 1; homogeneous && index < members.size(); ++index) {
                homogeneous = sameMembers(candidates[members.front()], candidates[members[index]]);
            }
            if (!homogeneous) {
                throw StateError(QStringLiteral("paint_collection_members_not_homogeneous:") + memberPartId);
            }
            // Starts from inverted extremes so that the first member sets all four edges. Two 20
            // by 20 members at (10, 10) and (40, 10) end with left 10, top 10, right 60 and bottom
            // 30, a box of 50 by 20. lowest() is needed because min() of a double is the smallest
            // positive value.
            double left = std::numeric_limits<double>::max();
            double top = std::numeric_limits<double>::max();
            double right = std::numeric_limits<double>::lowest();
            double bottom = std::numeric_limits<double>::lowest();
            ChannelList memberList;
            for (const std::size_t index : members) {
                const Candidate& member = candidates[index];
                left = std::min(left, member.bounds.x());
                top = std::min(top, member.bounds.y());
                right = std::max(right, member.bounds.x() + member.bounds.width());
                bottom = std::max(bottom, member.bounds.y() + member.bounds.height());
                memberList.emplace_back(ChannelMap{{"node_ref", member.map.value(QStringLiteral("node_ref"))},
                                                   {"bounds", member.map.value(QStringLiteral("bounds"))},
                                                   {"widget_or_tag", member.map.value(QStringLiteral("widget_or_tag"))}});
                // Only marked here: the outer loops still read the candidates, so nothing may be
                // moved out before the last collection is built.
                collapsed[index] = true;
            }
            // The members were found alike, so the first one's aspects and signals can speak for
            // all of them.
            const Candidate& first = candidates[members.front()];
            Candidate collection;
            collection.partId = memberPartId;
            collection.aspects = first.aspects;
            ChannelMap& map = collection.map;
            map.insert(QStringLiteral("node_ref"), ChannelValue(QStringLiteral("collection:") + owner.partId +
                                                                QLatin1Char(':') + memberPartId));
            map.insert(QStringLiteral("visual_part_id"), ChannelValue(memberPartId));
            map.insert(QStringLiteral("identity_method"), ChannelValue("explicit_collection_part"));
            map.insert(QStringLiteral("aspect_method"), ChannelValue("explicit_paint_aspects"));
            map.insert(QStringLiteral("relation"), ChannelValue("descendant"));
            map.insert(QStringLiteral("bounds"),
                       ChannelValue(boundsMap(QRectF(QPointF(left, top), QPointF(right, bottom)))));
            map.insert(QStringLiteral("widget_or_tag"), ChannelValue(widgetTypeName(*owner.declaring->widget)));
            map.insert(QStringLiteral("source"), ChannelValue(collectionSource));
            map.insert(QStringLiteral("explicit_aspects"), first.map.value(QStringLiteral("explicit_aspects")));
            map.insert(QStringLiteral("signals"), first.map.value(QStringLiteral("signals")));
            map.insert(QStringLiteral("members"), ChannelValue(std::move(memberList)));
            collections.push_back(std::move(collection));
        }
    }
    std::vector<Candidate> result;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (!collapsed[index]) {
            result.push_back(std::move(candidates[index]));
        }
    }
    for (Candidate& collection : collections) {
        result.push_back(std::move(collection));
    }
    return result;
}

// Collects paint from the untagged elements below `element`. A tagged child ends the descent, so
// its whole subtree is left to its own entry. The shared counter numbers the visited elements
// depth first, also those without parts: a child A holding B, followed by C, gives descendant:0,
// descendant:1 and descendant:2.
void visitDescendantsForPaint(const Element& element, int& counter, std::vector<Candidate>& out) {
    for (const Element& child : element.children) {
        if (child.tag) {
            continue;  // an element of its own declares its own paint
        }
        const QString nodeRef = QStringLiteral("descendant:") + QString::number(counter++);
        for (const VisualPaintPart& part : child.parts) {
            if (auto candidate = paintCandidate(child, part, nodeRef, QStringLiteral("descendant"), part.explicitStyles)) {
                out.push_back(std::move(*candidate));
            }
        }
        visitDescendantsForPaint(child, counter, out);
    }
}

// Gathers the paint that may belong to an element, in the order ancestors, self, descendants, and
// then merges collections across all three. `owners` runs from the outermost ancestor inwards, so
// ancestor:0 is the outermost. Ancestors contribute only the aspects in `inherited`; an untagged
// element passes an empty set and so gets nothing from above.
std::vector<Candidate> paintCandidatesFor(const Element& element, const std::vector<const Element*>& owners,
                                          const VisualPaintAspects& inherited) {
    std::vector<Candidate> candidates;
    for (std::size_t index = 0; index < owners.size(); ++index) {
        for (const VisualPaintPart& part : owners[index]->parts) {
            std::vector<std::pair<VisualPaintAspect, QColor>> restricted;
            for (const auto& style : part.explicitStyles) {
                if (inherited.contains(style.first)) {
                    restricted.push_back(style);
                }
            }
            if (restricted.empty()) {
                continue;
            }
            if (auto candidate = paintCandidate(*owners[index], part, QStringLiteral("ancestor:") + QString::number(index),
                                                QStringLiteral("ancestor"), restricted)) {
                candidates.push_back(std::move(*candidate));
            }
        }
    }
    for (const VisualPaintPart& part : element.parts) {
        if (auto candidate = paintCandidate(element, part, QStringLiteral("self"), QStringLiteral("self"), part.explicitStyles)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    // Restarts for each reported element, so a descendant reference is unique only within one
    // entry.
    int counter = 0;
    visitDescendantsForPaint(element, counter, candidates);
    return collapseHomogeneousPaintCollections(std::move(candidates));
}

// Sums the candidates up by part id: parts that share an id pool their aspects, and each list
// comes out in the fixed order of allVisualPaintAspects, whatever order the widgets declared them
// in.
ChannelMap paintVisualPartsFor(const std::vector<Candidate>& candidates) {
    std::vector<std::pair<QString, std::set<QString>>> parts;
    for (const Candidate& candidate : candidates) {
        auto found = std::find_if(parts.begin(), parts.end(), [&](const auto& entry) { return entry.first == candidate.partId; });
        if (found == parts.end()) {
            parts.emplace_back(candidate.partId, std::set<QString>());
            found = std::prev(parts.end());
        }
        for (const QString& aspect : candidate.aspects) {
            found->second.insert(aspect);
        }
    }
    ChannelMap result;
    for (const auto& [partId, aspects] : parts) {
        ChannelList ordered;
        for (const VisualPaintAspect aspect : allVisualPaintAspects) {
            if (aspects.count(visualPaintAspectName(aspect)) != 0) {
                ordered.emplace_back(visualPaintAspectName(aspect));
            }
        }
        result.insert(partId, ChannelValue(std::move(ordered)));
    }
    return result;
}

// ---- traversal ------------------------------------------------------------------------------------

const Element* firstSizedDescendant(const Element& element) {
    for (const Element& child : element.children) {
        if (child.sized()) {
            return &child;
        }
        if (const Element* found = firstSizedDescendant(child)) {
            return found;
        }
    }
    return nullptr;
}

// Walks the element tree from parent to child and fills `entries`, one per key. When a key turns
// up again, a later element may replace the entry, unless it is untagged and the entry already has
// a public id.
class Report {
public:
    ChannelMap entries;

    // `parentKey` is the key of the nearest ancestor that has one of its own, `semanticParentId`
    // the id of the nearest tagged ancestor, and `owners` the untagged ancestors with paint parts
    // since that tag. The element is recorded before its children, which the replacement rules in
    // consider depend on.
    void visit(const Element& element, const QString& parentKey, const QString& semanticParentId,
               const std::vector<const Element*>& owners) {
        const std::optional<VisualElement>& tag = element.tag;
        const std::optional<QString> ownKey = element.ownKey();
        consider(element, tag ? &*tag : nullptr, ownKey, element.identifier, parentKey, semanticParentId, owners);
        if (tag && !tag->exposeSemanticsIdentifier && element.identifier) {
            // A tag that publishes no identifier around a node that carries its own (a button that
            // names its node itself): the node is an element below the tagged one.
            consider(element, nullptr, std::nullopt, element.identifier, tag->id, tag->id, {});
        }
        // An element without a key is transparent: its children report the key of the ancestor
        // above it.
        const QString childParentKey = ownKey.value_or(parentKey);
        const QString childSemanticParent = tag ? tag->id : semanticParentId;
        // A tag cuts the chain: its descendants see neither the owners above it nor its own parts.
        // For an untagged panel holding an untagged row, both with parts, a tagged button in the
        // row gets the owners panel and row, and the elements inside the button start with none.
        std::vector<const Element*> childOwners;
        if (!tag) {
            childOwners = owners;
            if (!element.parts.empty()) {
                childOwners.push_back(&element);
            }
        }
        for (const Element& child : element.children) {
            visit(child, childParentKey, childSemanticParent, childOwners);
        }
    }

private:
    // Records `element` as seen with the tag `tag` (none for an untagged element), its own key and
    // the identifier of its accessibility node.
    void consider(const Element& element, const VisualElement* tag, const std::optional<QString>& ownKey,
                  const std::optional<QString>& identifier, const QString& parentKey,
                  const QString& semanticParentId, const std::vector<const Element*>& owners) {
        // With neither key nor identifier the element gets no entry, but visit still goes on to
        // its children.
        const std::optional<QString> key = ownKey ? ownKey : identifier;
        if (!key) {
            return;
        }
        const auto hasPublicId = [this](const QString& entryKey) {
            const ChannelValue* existing = entries.find(entryKey);
            return existing != nullptr &&
                   !existing->asMap().value(QStringLiteral("semantic_public_id")).asString().isEmpty();
        };
        // An untagged node that shares its key with an entry lacking a public id lends it its
        // identifier. The entry then counts as having one, so the skip below keeps its recorded
        // geometry instead of replacing it with this element's.
        if (const ChannelValue* existing = entries.find(*key);
            identifier && tag == nullptr && existing != nullptr && !hasPublicId(*key)) {
            ChannelMap filled = existing->asMap();
            filled.insert(QStringLiteral("semantic_public_id"), ChannelValue(*identifier));
            entries.insert(*key, ChannelValue(std::move(filled)));
        }
        // Checked after the fill: an untagged element never replaces an entry with a public id.
        const bool skip = tag == nullptr && hasPublicId(*key);
        // A tagged element without an area of its own borrows the box of its first sized
        // descendant, so a mere wrapper can still be reported. An untagged one without an area is
        // dropped.
        const Element* box = element.sized() ? &element : (tag ? firstSizedDescendant(element) : nullptr);
        if (!skip && box != nullptr) {
            record(element, tag, identifier, *box, *key, parentKey, semanticParentId, owners);
        }
    }

    // Writes one entry. Geometry comes from `box`, which may be a descendant, while the type name,
    // label and paint come from `element` itself.
    void record(const Element& element, const VisualElement* tag, const std::optional<QString>& identifier,
                const Element& box, const QString& key, const QString& parentKey, const QString& semanticParentId,
                const std::vector<const Element*>& owners) {
        const QPointF origin = box.box.topLeft();
        std::optional<QRectF> visible = box.clipped(box.box);
        // A tagged element that is clipped away entirely, for instance scrolled out of sight, is
        // still reported with its full box; an untagged one is left out.
        if (!visible && tag) {
            visible = box.box;
        }
        if (!visible || visible->width() <= 0 || visible->height() <= 0) {
            return;
        }
        QRectF reported = *visible;
        // A declared measurement size replaces the visible area, starts at the box's top left
        // corner and is not clipped.
        if (tag && tag->measurementSize) {
            reported = QRectF(origin, *tag->measurementSize);
        }
        const std::vector<Candidate> candidates =
            paintCandidatesFor(element, owners, tag ? tag->inheritedPaintAspects : VisualPaintAspects());
        QString publicId;
        // The tag decides alone, even if it reports an empty id. An untagged element uses its
        // accessibility identifier, or takes the tagged ancestor's id when its key repeats that
        // id.
        if (tag) {
            publicId = tag->reportedPublicId();
        } else if (identifier) {
            publicId = *identifier;
        } else if (key == semanticParentId) {
            publicId = semanticParentId;
        }
        // Three rectangles go out: layout_ is the full box, paint_ its visible part, and the plain
        // one equals paint_ unless a measurement size is set. A box at x 90 that is 40 wide, in a
        // root 100 wide, gives layout_width 40, paint_width 10 and width 10.
        ChannelMap entry;
        entry.insert(QStringLiteral("x"), ChannelValue(reported.x()));
        entry.insert(QStringLiteral("y"), ChannelValue(reported.y()));
        entry.insert(QStringLiteral("width"), ChannelValue(reported.width()));
        entry.insert(QStringLiteral("height"), ChannelValue(reported.height()));
        entry.insert(QStringLiteral("layout_x"), ChannelValue(origin.x()));
        entry.insert(QStringLiteral("layout_y"), ChannelValue(origin.y()));
        entry.insert(QStringLiteral("layout_width"), ChannelValue(box.box.width()));
        entry.insert(QStringLiteral("layout_height"), ChannelValue(box.box.height()));
        entry.insert(QStringLiteral("paint_x"), ChannelValue(visible->x()));
        entry.insert(QStringLiteral("paint_y"), ChannelValue(visible->y()));
        entry.insert(QStringLiteral("paint_width"), ChannelValue(visible->width()));
        entry.insert(QStringLiteral("paint_height"), ChannelValue(visible->height()));
        if (tag && tag->measurementSize) {
            entry.insert(QStringLiteral("measurement_width"), ChannelValue(tag->measurementSize->width()));
            entry.insert(QStringLiteral("measurement_height"), ChannelValue(tag->measurementSize->height()));
        }
        entry.insert(QStringLiteral("widget_type"), ChannelValue(widgetTypeName(*element.widget)));
        entry.insert(QStringLiteral("parent_key"), ChannelValue(parentKey));
        entry.insert(QStringLiteral("semantic_role"), ChannelValue(tag ? tag->kind : QString()));
        entry.insert(QStringLiteral("semantic_public_id"), ChannelValue(publicId));
        entry.insert(QStringLiteral("public_label"), ChannelValue(publicLabel(element)));
        entry.insert(QStringLiteral("semantic_parent_id"), ChannelValue(semanticParentId));
        ChannelList candidateList;
        for (const Candidate& candidate : candidates) {
            candidateList.emplace_back(candidate.map);
        }
        entry.insert(QStringLiteral("paint_candidates"), ChannelValue(std::move(candidateList)));
        entry.insert(QStringLiteral("paint_visual_parts"), ChannelValue(paintVisualPartsFor(candidates)));
        entries.insert(key, ChannelValue(std::move(entry)));
    }
};

}  // namespace

// Writes lower-case "#rrggbb" with two digits per channel, so red 255, green 128 and blue 0 give
// "#ff8000". Alpha is dropped: colours that differ only in opacity look the same in the report.
QString captureColorHex(const QColor& color) {
    const QColor rgb = color.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(rgb.red(), 2, 16, QLatin1Char('0'))
        .arg(rgb.green(), 2, 16, QLatin1Char('0'))
        .arg(rgb.blue(), 2, 16, QLatin1Char('0'));
}

// Reports what lies inside the root, not the root itself. The builder has to live until the walk
// is over, because the elements point at its copies of painted elements.
ChannelMap keyedElementGeometry(const QWidget& root) {
    TreeBuilder builder(root);
    const QRectF rootBox(QPointF(), QSizeF(root.size()));
    std::vector<Element> children = builder.childrenOf(root, rootBox);
    // The open popovers and menus lie in the overlay over the root: their contents follow the
    // root's own children, as the entries stack over them.
    for (const QWidget* entry : AnchoredPopover::shownEntries(root)) {
        std::vector<Element> contents = builder.childrenOf(*entry, rootBox);
        std::move(contents.begin(), contents.end(), std::back_inserter(children));
    }
    Report report;
    for (const Element& child : children) {
        // Top-level elements have no parent key, no tagged ancestor and no paint owners.
        report.visit(child, QString(), QString(), {});
    }
    // A member of a local object is not moved on return by itself, so the move is spelled out.
    return std::move(report.entries);
}

// Draws the root and then the popovers over it. At a pixel ratio of 1 one image pixel is one
// layout unit, so the report's coordinates can be used on the image directly, whatever the
// screen's scale.
QImage renderCaptureImage(QWidget& root) {
    QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    // A new QImage holds undefined pixels, which would show wherever no widget paints.
    image.fill(Qt::transparent);
    root.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const QWidget* overlay = root.window();
    // The entries lie in the overlay and not below the root, so its render call misses them. They
    // are drawn afterwards, placed by the same subtraction as in TreeBuilder::originOf, and
    // without a window background, so that the page stays visible around them.
    for (QWidget* entry : AnchoredPopover::shownEntries(root)) {
        const QPoint at = entry->mapTo(overlay, QPoint(0, 0)) - root.mapTo(overlay, QPoint(0, 0));
        entry->render(&image, at, QRegion(), QWidget::DrawChildren);
    }
    return image;
}

std::optional<QString> focusedElementKey(const QWidget& root) {
    const QWidget* focus = QApplication::focusWidget();
    // Focus in another window says nothing about this root, so it is reported as none.
    if (focus == nullptr || focus->window() != root.window()) {
        return std::nullopt;
    }
    // Keyed as the report keys an element: its tag's id, else its object name, else its
    // accessibility identifier; a control without one reports the nearest keyed ancestor.
    for (const QWidget* w = focus; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (const std::optional<VisualElement> tag = visualElementOf(*w)) {
            return tag->id;
        }
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_"))) {
            return w->objectName();
        }
        const QString identifier = w->property(VisualElementProperties::accessibilityIdentifier).toString();
        if (!identifier.isEmpty()) {
            return identifier;
        }
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// root is held by a QPointer because the widget may be destroyed while the coroutine waits; it is
// tested again after the waits.
Future<CurrentCaptureReceipt> captureCurrentFrame(QPointer<QWidget> root, Future<void> rendered,
                                                  CurrentCaptureRequest request) {
    co_await rendered;
    // The end of the current frame: after the layout and paint already queued.
    auto frameEnd = std::make_shared<Promise<void>>();
    Future<void> frameEnded = frameEnd->future();
    // A zero timer gives the event loop a turn before the coroutine goes on. The callback shares
    // ownership of the promise, so the promise exists until the timer has fired.
    Scheduler::current().startTimer(Milliseconds(0), [frameEnd]() { frameEnd->complete(); });
    co_await frameEnded;
    if (root.isNull()) {
        throw StateError(QStringLiteral("live application capture boundary is unavailable"));
    }
    // Layouts still pending are done before the picture and the report are taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Nothing below awaits, so picture, geometry and focus come from one state of the widgets.
    QByteArray png;
    {
        const QImage image = renderCaptureImage(*root);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A root without an area gives a null image. That and a failed encoding both leave `png`
        // empty, which the test after this block turns into one error.
        if (image.isNull() || !image.save(&buffer, "PNG")) {
            png.clear();
        }
    }
    if (png.isEmpty() || root.isNull()) {
        throw StateError(QStringLiteral("live application capture image is unavailable"));
    }
    ChannelMap elements = keyedElementGeometry(*root);
    // The work surface's identifier must be among the keys: a capture taken while another screen
    // fills the root fails instead of passing for the product.
    if (!elements.contains(MacosWorkSurface::accessibilityIdentifier)) {
        throw StateError(QStringLiteral("normal product root lacks element.product-work-surface"));
    }
    CurrentCaptureReceipt receipt;
    receipt.requestId = request.requestId;
    // The ratio of the root's screen, for information: the picture itself is drawn at 1.
    receipt.devicePixelRatio = root->devicePixelRatioF();
    receipt.elements = std::move(elements);
    receipt.focusedElement = focusedElementKey(*root);
    receipt.captureScenarioId = request.captureScenarioId;
    receipt.pngBase64 = QString::fromLatin1(png.toBase64());
    co_return receipt;
}

// Ties capture and delivery into one future, so a failure of either step reaches whoever holds it.
// The shared pointer keeps `diagnostics` alive across both waits. The bool that the report call
// yields is not looked at.
Future<void> captureAndReport(QPointer<QWidget> root, Future<void> rendered, CurrentCaptureRequest request,
                              std::shared_ptr<VisualCaptureDiagnostics> diagnostics) {
    Future<CurrentCaptureReceipt> captured = captureCurrentFrame(root, std::move(rendered), std::move(request));
    const CurrentCaptureReceipt receipt = co_await captured;
    Future<bool> reported = diagnostics->reportCurrentCapture(receipt);
    co_await reported;
}

}  // namespace quorbel
