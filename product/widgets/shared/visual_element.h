#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace quorbel {

// Tags for the automation and visual-capture interface. A tagged element is a widget whose object
// name is its element id (kebab-case, "chat-send") and whose dynamic properties carry its visual
// kind (snake_case, "button"), its public id and whether it publishes an accessibility identifier.
// Qt exposes no identifier over AT-SPI, so the element tree dump (element_tree_dump.h) is where
// automation and the capture read them. Tagging changes neither layout nor painting.
//
// Widgets that paint several visual parts themselves (a surface, its label and its glyph) declare
// them through VisualPaintSource; parts that are elements of their own without being widgets (the
// bars of a level meter) are listed there as painted elements.

// The paint aspects a part may declare colours for, in the order the capture lists them.
enum class VisualPaintAspect { surface, border, foreground, glyph };
inline constexpr VisualPaintAspect allVisualPaintAspects[] = {VisualPaintAspect::surface, VisualPaintAspect::border,
                                                              VisualPaintAspect::foreground, VisualPaintAspect::glyph};
QString visualPaintAspectName(VisualPaintAspect aspect);

// A set of aspects, kept in declaration order.
class VisualPaintAspects {
public:
    VisualPaintAspects() = default;
    VisualPaintAspects(std::initializer_list<VisualPaintAspect> aspects);
    bool contains(VisualPaintAspect aspect) const { return (bits_ >> static_cast<int>(aspect)) & 1U; }
    bool isEmpty() const { return bits_ == 0; }
    VisualPaintAspects with(VisualPaintAspect aspect) const {
        VisualPaintAspects result = *this;
        result.bits_ |= 1U << static_cast<int>(aspect);
        return result;
    }
    QStringList names() const;
    friend bool operator==(const VisualPaintAspects&, const VisualPaintAspects&) = default;

private:
    unsigned bits_ = 0;
};

// One visual part whose colours a widget paints: its part id ("container", "label", "glyph", ...),
// the colour of each declared aspect (declaration order kept), the part ids of a row of like parts
// it contains, and where it lies in the declaring widget (the whole widget when none).
struct VisualPaintPart {
    QString visualPartId;
    std::vector<std::pair<VisualPaintAspect, QColor>> explicitStyles;
    QStringList collectionPartIds;
    std::optional<QRectF> rect;

    friend bool operator==(const VisualPaintPart&, const VisualPaintPart&) = default;
};

// The tag of one element.
struct VisualElement {
    QString id;
    QString kind;
    std::optional<QString> semanticPublicId = std::nullopt;
    // The size the capture reports instead of the painted one.
    std::optional<QSizeF> measurementSize = std::nullopt;
    bool exposeSemanticsIdentifier = true;
    // When the identifier is published: the element's children stay separate accessible nodes.
    bool explicitSemanticChildren = false;
    // A declaration only: aspects that do not apply to this element.
    VisualPaintAspects paintNotApplicable = {};
    // Aspects for which the colours of enclosing paint parts count as this element's own.
    VisualPaintAspects inheritedPaintAspects = {};
    // How far the widget reaches past the element's frame on every side, to paint a ring around
    // it: the capture reports the frame without it.
    qreal paintOutset = 0;

    // The accessibility identifier: the public id (else the id) when exposed, none otherwise.
    std::optional<QString> publicId() const;
    // The public id the capture reports whether or not it is exposed: the public id, else the id.
    QString reportedPublicId() const { return semanticPublicId.value_or(id); }

    friend bool operator==(const VisualElement&, const VisualElement&) = default;
};

// An element a widget paints without being a widget of its own, with its box in the widget: a
// tagged element (a bar of a level meter), or one known by its element key alone, without a kind
// or an identifier (a glyph keyed "composer-hint-stop-glyph").
struct PaintedVisualElement {
    std::optional<VisualElement> element = std::nullopt;
    QString key = {};
    QRectF rect = {};
    QString label = {};
    std::vector<VisualPaintPart> paintParts = {};
};

// Implemented by widgets that paint visual parts (or whole elements) themselves.
class VisualPaintSource {
public:
    virtual ~VisualPaintSource() = default;
    virtual std::vector<VisualPaintPart> visualPaintParts() const { return {}; }
    virtual std::vector<PaintedVisualElement> paintedVisualElements() const { return {}; }
};

// Dynamic property names of a tagged widget.
struct VisualElementProperties {
    static constexpr const char* kind = "visualKind";
    static constexpr const char* semanticPublicId = "semanticPublicId";
    // The identifier of the widget's accessibility node: the one its tag publishes, else the one
    // its component gives its own node (a button, a badge).
    static constexpr const char* accessibilityIdentifier = "accessibilityIdentifier";
    // Whether the tag publishes its public id as that identifier.
    static constexpr const char* exposesIdentifier = "visualExposesIdentifier";
    static constexpr const char* explicitSemanticChildren = "explicitSemanticChildren";
    static constexpr const char* measurementSize = "measurementSize";
    static constexpr const char* paintNotApplicable = "paintNotApplicable";
    static constexpr const char* inheritedPaintAspects = "inheritedPaintAspects";
    static constexpr const char* paintOutset = "paintOutset";
};

// Tags `widget`. A tag that publishes its identifier makes it the widget's accessibility
// identifier; one that does not leaves the identifier that the widget's own node carries (a button
// that names its node itself), whichever was set first. Its accessibility information is refreshed
// (an object-attribute-changed event) only when the identifier or the explicit-children flag
// actually changes; the result tells whether it was.
bool applyVisualElement(QWidget& widget, const VisualElement& element);
// Takes the tag off `widget` again, with the identifier it published (the object name stays: it may
// be the widget's key). Refreshes accessibility when the identifier changed; the result tells
// whether it did.
bool clearVisualElement(QWidget& widget);
// The tag a widget carries, none for an untagged one.
std::optional<VisualElement> visualElementOf(const QWidget& widget);

// Tags `widget` with the key as id and public id, `kind`, the identifier published; an empty key
// leaves it untagged.
void markVisualElement(QWidget& widget, const QString& kind, const QString& key);

// The shared component families and the kind of each.
enum class MaterialComponent { actionButton, surfaceCard, choiceTag };
QString materialComponentName(MaterialComponent component);
QString materialComponentKind(MaterialComponent component);

// The tag of a shared component: id = the given public id, else "<component>:<key>" (the US
// option of the dialect menu: "actionButton:variant-option-US"); kind = the component's; public id
// = the given public id, else the key.
VisualElement sharedMaterialElement(MaterialComponent component, const QString& publicKey,
                                    bool exposeSemanticsIdentifier = true,
                                    const std::optional<QString>& semanticPublicId = std::nullopt);
// Tags `widget` as a shared component with the identifier published. An empty key is an
// ArgumentError named "publicKey"; nothing is tagged then.
void markSharedMaterialComponent(QWidget& widget, MaterialComponent component, const QString& publicKey,
                                 const std::optional<QString>& semanticPublicId = std::nullopt);

}  // namespace quorbel
