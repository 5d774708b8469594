/*
 * Keeps a description of a visual element on a QWidget as dynamic properties, so that it can be
 * read back from the widget alone. Applying writes the properties, clearing removes them and
 * reading rebuilds the description; a valid kind property is what marks a widget as tagged. The
 * accessibility identifier may also be set by others, so a separate flag records whether the tag
 * published it. The marking helpers build a description and pass it to applyVisualElement().
 */
#include "product/widgets/shared/visual_element.h"

#include "foundation/errors/errors.h"

#include <QAccessible>
#include <QVariant>
#include <QWidget>

namespace quorbel {

namespace {

using P = VisualElementProperties;

// Looks up the known aspects in the list rather than the reverse, so unknown names are ignored and
// duplicates make no difference.
VisualPaintAspects aspectsFromNames(const QStringList& names) {
    VisualPaintAspects result;
    for (const VisualPaintAspect aspect : allVisualPaintAspects) {
        if (names.contains(visualPaintAspectName(aspect))) {
            result = result.with(aspect);
        }
    }
    return result;
}

}  // namespace

// These names are stored in widget properties and matched again by aspectsFromNames(), so each
// aspect needs a distinct, non-empty one.
QString visualPaintAspectName(VisualPaintAspect aspect) {
    switch (aspect) {
    case VisualPaintAspect::surface:
        return QStringLiteral("surface");
    case VisualPaintAspect::border:
        return QStringLiteral("border");
    case VisualPaintAspect::foreground:
        return QStringLiteral("foreground");
    case VisualPaintAspect::glyph:
        return QStringLiteral("glyph");
    }
    return {};
}

VisualPaintAspects::VisualPaintAspects(std::initializer_list<VisualPaintAspect> aspects) {
    for (const VisualPaintAspect aspect : aspects) {
        // Each aspect owns the bit at its enumerator's value: value 2 sets bit 4. Values must
        // therefore stay below the width of an unsigned int.
        bits_ |= 1U << static_cast<int>(aspect);
    }
}

// The order follows allVisualPaintAspects, so equal sets give equal lists however they were built.
QStringList VisualPaintAspects::names() const {
    QStringList result;
    for (const VisualPaintAspect aspect : allVisualPaintAspects) {
        if (contains(aspect)) {
            result.append(visualPaintAspectName(aspect));
        }
    }
    return result;
}

std::optional<QString> VisualElement::publicId() const {
    if (!exposeSemanticsIdentifier) {
        return std::nullopt;
    }
    return semanticPublicId.value_or(id);
}

// Returns true, after notifying assistive technology, when the identifier or the explicit-children
// flag changed. The old values have to be read before the properties are overwritten. Applying the
// same element twice rewrites the properties but returns false the second time.
bool applyVisualElement(QWidget& widget, const VisualElement& element) {
    const QVariant previousIdentifier = widget.property(P::accessibilityIdentifier);
    const bool previousExplicitChildren = widget.property(P::explicitSemanticChildren).toBool();
    const bool previouslyPublished = widget.property(P::exposesIdentifier).toBool();

    widget.setObjectName(element.id);
    widget.setProperty(P::kind, element.kind);
    // Setting an invalid QVariant removes a dynamic property, which is how an unset optional stays
    // distinct from a set one.
    widget.setProperty(P::semanticPublicId, element.semanticPublicId ? QVariant(*element.semanticPublicId) : QVariant());
    const std::optional<QString> identifier = element.publicId();
    widget.setProperty(P::exposesIdentifier, identifier.has_value());
    if (identifier) {
        widget.setProperty(P::accessibilityIdentifier, *identifier);
    } else if (previouslyPublished) {
        // The identifier was the earlier tag's own; a node's own identifier is never the tag's to clear.
        widget.setProperty(P::accessibilityIdentifier, QVariant());
    }
    // Without a published identifier the element has no node of its own, so the flag has no effect.
    const bool explicitChildren = identifier.has_value() && element.explicitSemanticChildren;
    widget.setProperty(P::explicitSemanticChildren, explicitChildren ? QVariant(true) : QVariant());
    widget.setProperty(P::measurementSize,
                       element.measurementSize ? QVariant(*element.measurementSize) : QVariant());
    widget.setProperty(P::paintNotApplicable,
                       element.paintNotApplicable.isEmpty() ? QVariant() : QVariant(element.paintNotApplicable.names()));
    // An outset of zero or less is not stored and reads back as 0.
    widget.setProperty(P::paintOutset, element.paintOutset > 0 ? QVariant(element.paintOutset) : QVariant());
    widget.setProperty(P::inheritedPaintAspects, element.inheritedPaintAspects.isEmpty()
                                                     ? QVariant()
                                                     : QVariant(element.inheritedPaintAspects.names()));

    const QVariant newIdentifier = widget.property(P::accessibilityIdentifier);
    if (newIdentifier == previousIdentifier && explicitChildren == previousExplicitChildren) {
        return false;
    }
    QAccessibleEvent event(&widget, QAccessible::ObjectAttributeChanged);
    QAccessible::updateAccessibility(&event);
    return true;
}

// Returns true when a published identifier was withdrawn. The object name set by
// applyVisualElement() stays on the widget.
bool clearVisualElement(QWidget& widget) {
    if (!widget.property(P::kind).isValid()) {
        return false;
    }
    // Read before the loop below, which removes this flag along with the rest.
    const bool published = widget.property(P::exposesIdentifier).toBool();
    for (const char* property : {P::kind, P::semanticPublicId, P::exposesIdentifier, P::explicitSemanticChildren,
                                 P::measurementSize, P::paintNotApplicable, P::inheritedPaintAspects,
                                 P::paintOutset}) {
        widget.setProperty(property, QVariant());
    }
    // The tag published no identifier, so one found on the widget belongs to someone else and
    // stays.
    if (!published) {
        return false;
    }
    widget.setProperty(P::accessibilityIdentifier, QVariant());
    QAccessibleEvent event(&widget, QAccessible::ObjectAttributeChanged);
    QAccessible::updateAccessibility(&event);
    return true;
}

// Reverses applyVisualElement() from the stored properties. An explicit-children flag applied
// without a published identifier comes back false, since it was dropped on writing.
std::optional<VisualElement> visualElementOf(const QWidget& widget) {
    const QVariant kind = widget.property(P::kind);
    if (!kind.isValid()) {
        return std::nullopt;
    }
    VisualElement element;
    element.id = widget.objectName();
    element.kind = kind.toString();
    if (const QVariant v = widget.property(P::semanticPublicId); v.isValid()) {
        element.semanticPublicId = v.toString();
    }
    element.exposeSemanticsIdentifier = widget.property(P::exposesIdentifier).toBool();
    element.explicitSemanticChildren = widget.property(P::explicitSemanticChildren).toBool();
    if (const QVariant v = widget.property(P::measurementSize); v.isValid()) {
        element.measurementSize = v.toSizeF();
    }
    element.paintNotApplicable = aspectsFromNames(widget.property(P::paintNotApplicable).toStringList());
    element.inheritedPaintAspects = aspectsFromNames(widget.property(P::inheritedPaintAspects).toStringList());
    element.paintOutset = widget.property(P::paintOutset).toReal();
    return element;
}

void markVisualElement(QWidget& widget, const QString& kind, const QString& key) {
    // An empty key leaves the widget as it is, including any earlier tag.
    if (key.isEmpty()) {
        return;
    }
    VisualElement element;
    element.id = key;
    element.kind = kind;
    element.semanticPublicId = key;
    applyVisualElement(widget, element);
}

QString materialComponentName(MaterialComponent component) {
    switch (component) {
    case MaterialComponent::actionButton:
        return QStringLiteral("actionButton");
    case MaterialComponent::surfaceCard:
        return QStringLiteral("surfaceCard");
    case MaterialComponent::choiceTag:
        return QStringLiteral("choiceTag");
    }
    return {};
}

QString materialComponentKind(MaterialComponent component) {
    switch (component) {
    case MaterialComponent::actionButton:
        return QStringLiteral("button");
    case MaterialComponent::surfaceCard:
        return QStringLiteral("card");
    case MaterialComponent::choiceTag:
        return QStringLiteral("tag");
    }
    return {};
}

// A given semantic id serves as both the element's id and its public id. Without one, the key
// "save" on an action button gives the id "actionButton:save" and the public id "save", so the
// component name keeps ids of different components apart.
VisualElement sharedMaterialElement(MaterialComponent component, const QString& publicKey,
                                    bool exposeSemanticsIdentifier, const std::optional<QString>& semanticPublicId) {
    VisualElement element;
    element.id = semanticPublicId.value_or(materialComponentName(component) + QLatin1Char(':') + publicKey);
    element.kind = materialComponentKind(component);
    element.semanticPublicId = semanticPublicId.value_or(publicKey);
    element.exposeSemanticsIdentifier = exposeSemanticsIdentifier;
    return element;
}

void markSharedMaterialComponent(QWidget& widget, MaterialComponent component, const QString& publicKey,
                                 const std::optional<QString>& semanticPublicId) {
    // Checked before the widget is touched, and required even when a semantic id is given that
    // would replace the key.
    if (publicKey.isEmpty()) {
        throw ArgumentError(QStringLiteral("publicKey"),
                            QStringLiteral("shared material component requires an existing string public key"),
                            publicKey);
    }
    applyVisualElement(widget, sharedMaterialElement(component, publicKey, true, semanticPublicId));
}

}  // namespace quorbel
