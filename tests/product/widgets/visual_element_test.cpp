// Element tags: the identifier rule, shared component ids, refreshes, and the element tree dump.

#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The same widget is tagged twice, first hidden and then exposed, to show that the published
// identifier follows the flag while the tag itself is stored both times.
TEST(VisualElementTest, TheIdentifierIsThePublicIdOnlyWhenExposed) {
    QWidget widget;
    VisualElement element{QStringLiteral("chat-send"), QStringLiteral("button"), QStringLiteral("send-public")};
    element.exposeSemanticsIdentifier = false;
    element.explicitSemanticChildren = true;
    applyVisualElement(widget, element);
    EXPECT_EQ(widget.objectName(), QStringLiteral("chat-send"));
    EXPECT_FALSE(widget.property(VisualElementProperties::accessibilityIdentifier).isValid());
    // Without a node of its own the explicit-children flag has no effect.
    EXPECT_FALSE(visualElementOf(widget)->explicitSemanticChildren);
    // The dump still reports the public id of a hidden tag. Only the accessibility identifier is
    // null, so the two keys must not be filled from the same source.
    EXPECT_EQ(elementTree(widget)["public_id"], "send-public");
    EXPECT_TRUE(elementTree(widget)["accessibility_identifier"].is_null());

    // The local element still has explicitSemanticChildren set, because the flag was dropped only
    // in the stored tag. Exposing the element is therefore enough to bring it back.
    element.exposeSemanticsIdentifier = true;
    applyVisualElement(widget, element);
    EXPECT_EQ(widget.property(VisualElementProperties::accessibilityIdentifier).toString(), QStringLiteral("send-public"));
    EXPECT_TRUE(visualElementOf(widget)->explicitSemanticChildren);
}

// A button that names its own node tags itself as an element without publishing the tag's id: its
// node keeps the identifier it carries, whether the tag comes before or after it.
TEST(VisualElementTest, ATagThatPublishesNoIdentifierLeavesTheNodesOwn) {
    // The steps run in the listed order on one widget: node stands for a button writing its own
    // identifier, the other two for tags applied without or with a published id.
    enum Step { node, tagHidden, tagPublished };
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* identifier;  // nullptr: none
    } cases[] = {
        {"node, then a hidden tag", {node, tagHidden}, "variant-option-US"},
        {"a hidden tag, then the node", {tagHidden, node}, "variant-option-US"},
        {"node, hidden tag, hidden tag again", {node, tagHidden, tagHidden}, "variant-option-US"},
        {"node, then a published tag", {node, tagPublished}, "option-public"},
        {"a published tag, then a hidden one", {tagPublished, tagHidden}, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QWidget widget;
        for (const Step step : k.steps) {
            if (step == node) {
                // Writes the property directly, without going through applyVisualElement, so the
                // identifier belongs to the widget and not to a tag.
                widget.setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("variant-option-US"));
                continue;
            }
            VisualElement tag{QStringLiteral("actionButton:variant-option-US"), QStringLiteral("button"),
                              QStringLiteral("option-public")};
            // Both kinds of tag carry the same public id and differ only in this flag, so any
            // difference in the identifier comes from the flag alone.
            tag.exposeSemanticsIdentifier = step == tagPublished;
            applyVisualElement(widget, tag);
            EXPECT_EQ(visualElementOf(widget)->exposeSemanticsIdentifier, step == tagPublished);
        }
        const Json tree = elementTree(widget);
        // A hidden tag removes an identifier that an earlier tag published, but keeps one that the
        // widget set itself. The tagging code therefore has to tell the two apart, and simply
        // clearing the property would break the first three rows.
        if (k.identifier == nullptr) {
            EXPECT_FALSE(widget.property(VisualElementProperties::accessibilityIdentifier).isValid());
            EXPECT_TRUE(tree["accessibility_identifier"].is_null());
        } else {
            EXPECT_EQ(widget.property(VisualElementProperties::accessibilityIdentifier).toString(),
                      QString::fromLatin1(k.identifier));
            EXPECT_EQ(tree["accessibility_identifier"], k.identifier);
        }
        // Every row contains at least one tag step, so these ids are expected even where no
        // identifier is left.
        EXPECT_EQ(tree["id"], "actionButton:variant-option-US");
        EXPECT_EQ(tree["public_id"], "option-public");
    }
}

// An empty key leaves the widget untagged without an error, unlike markSharedMaterialComponent,
// which throws for one.
TEST(VisualElementTest, MarkingNeedsATextKey) {
    QWidget widget;
    markVisualElement(widget, QStringLiteral("text"), QString());
    EXPECT_FALSE(visualElementOf(widget).has_value());
    markVisualElement(widget, QStringLiteral("text"), QStringLiteral("profile-level-options"));
    const std::optional<VisualElement> tag = visualElementOf(widget);
    // Stops here if there is no tag, as the next lines dereference the optional.
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->publicId(), QStringLiteral("profile-level-options"));
    EXPECT_EQ(tag->kind, QStringLiteral("text"));
}

// The id of a shared component is its component name, a colon and the key, and the component also
// decides the kind: button, tag or card.
TEST(VisualElementTest, SharedComponentIdsAndTheEmptyKeyError) {
    const VisualElement option = sharedMaterialElement(MaterialComponent::actionButton, QStringLiteral("variant-option-US"), false);
    EXPECT_EQ(option.id, QStringLiteral("actionButton:variant-option-US"));
    EXPECT_EQ(option.kind, QStringLiteral("button"));
    EXPECT_EQ(option.reportedPublicId(), QStringLiteral("variant-option-US"));
    // The last argument of the call above was false, so publicId() is empty while
    // reportedPublicId() still gives the key.
    EXPECT_EQ(option.publicId(), std::nullopt);
    EXPECT_EQ(sharedMaterialElement(MaterialComponent::choiceTag, QStringLiteral("x")).kind, QStringLiteral("tag"));
    EXPECT_EQ(sharedMaterialElement(MaterialComponent::surfaceCard, QStringLiteral("x")).kind, QStringLiteral("card"));

    QWidget clear;
    // The element id given last replaces the derived "actionButton:clear" as the object name, and
    // it is published in place of the key "clear" too.
    markSharedMaterialComponent(clear, MaterialComponent::actionButton, QStringLiteral("clear"), QStringLiteral("composer-clear"));
    EXPECT_EQ(clear.objectName(), QStringLiteral("composer-clear"));
    EXPECT_EQ(clear.property(VisualElementProperties::accessibilityIdentifier).toString(), QStringLiteral("composer-clear"));

    QWidget untouched;
    try {
        markSharedMaterialComponent(untouched, MaterialComponent::actionButton, QString());
        // Reached only if nothing was thrown. It ends the test at once, so the check after the
        // catch runs only when the key was refused.
        FAIL() << "an empty key must be refused";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), QStringLiteral("publicKey"));
        EXPECT_EQ(error.message(), QStringLiteral("shared material component requires an existing string public key"));
    }
    // The key is checked before the widget is touched, so a refused call leaves no half-made tag
    // behind.
    EXPECT_FALSE(visualElementOf(untouched).has_value());
}

// The return value says whether the accessible node changed. A new identifier counts, and so do a
// flipped explicit-children flag and the node's removal, while applying an equal tag again gives
// false.
TEST(VisualElementTest, RefreshesAccessibilityOnlyWhenTheIdentifierChanges) {
    QWidget widget;
    // No public id is given, so the id serves as the identifier, which is why changing the id
    // alone counts as a change below.
    const VisualElement first{QStringLiteral("back-button"), QStringLiteral("button")};
    EXPECT_TRUE(applyVisualElement(widget, first));
    EXPECT_FALSE(applyVisualElement(widget, first));
    VisualElement renamed = first;
    renamed.id = QStringLiteral("back-button-2");
    EXPECT_TRUE(applyVisualElement(widget, renamed));
    renamed.explicitSemanticChildren = true;
    EXPECT_TRUE(applyVisualElement(widget, renamed));
    // Not exposed: neither the id nor the flag makes a node, so nothing to refresh after the change.
    renamed.exposeSemanticsIdentifier = false;
    // Hiding the tag takes the identifier away, which is itself a change, so this call still
    // returns true. Only the rename after it goes unnoticed.
    EXPECT_TRUE(applyVisualElement(widget, renamed));
    renamed.id = QStringLiteral("back-button-3");
    EXPECT_FALSE(applyVisualElement(widget, renamed));
}

// Searches depth first, looking at a node before its children, and returns the first match or
// null. The pointer leads into the given tree, so that tree must outlive it.
const Json* findNode(const Json& node, const std::string& id) {
    if (node["id"] == id) {
        return &node;
    }
    // Iterates by reference. With a copy of each child, the returned pointer would dangle as soon
    // as the loop moved on.
    for (const Json& child : node["children"]) {
        if (const Json* found = findNode(child, id)) {
            return found;
        }
    }
    return nullptr;
}

// Builds a root with an untagged holder, two tagged widgets inside it and a hidden one beside it,
// then checks which of them become nodes and that their rectangles are given relative to the root.
TEST(ElementTreeDumpTest, ReportsTaggedWidgetsPaintPartsAndClipping) {
    QWidget root;
    root.setObjectName(QStringLiteral("onboarding-screen"));
    root.resize(400, 300);
    // It has neither an object name nor a tag, yet its position still shifts its children and its
    // edges still clip them.
    auto* untaggedHolder = new QWidget(&root);
    untaggedHolder->setGeometry(20, 20, 300, 200);
    auto* title = new Text(QStringLiteral("Let's check your microphone"), TextStyle(), {}, untaggedHolder);
    title->setGeometry(10, 10, 250, 30);
    markVisualElement(*title, QStringLiteral("text"), QStringLiteral("mic-title"));
    auto* circle = new R12SoundCircle(R11Glyph::play, 14, untaggedHolder);
    circle->move(280, 180);  // partly outside the holder: clipped to 20 x 20
    VisualElement circleTag{QStringLiteral("replay-glyph-circle"), QStringLiteral("button")};
    // The dump gives this size under "measurement", separately from the rectangles that come from
    // the widget's geometry.
    circleTag.measurementSize = QSizeF(44, 44);
    circleTag.inheritedPaintAspects = {VisualPaintAspect::glyph};
    applyVisualElement(*circle, circleTag);
    auto* hidden = new QWidget(&root);
    // The object name would be enough for a node, as it is for the root, so only hide() can
    // explain why this widget is left out.
    hidden->setObjectName(QStringLiteral("hidden-thing"));
    hidden->hide();

    // The root itself is never shown, so the dump cannot rely on isVisible(), which would be false
    // for the title and the circle as well.
    const Json tree = elementTree(root);
    EXPECT_EQ(tree["id"], "onboarding-screen");
    ASSERT_EQ(tree["children"].size(), 2u) << writeJson(tree, 2);  // the holder adds no node

    const Json* titleNode = findNode(tree, "mic-title");
    ASSERT_NE(titleNode, nullptr);
    EXPECT_EQ((*titleNode)["kind"], "text");
    EXPECT_EQ((*titleNode)["label"], "Let's check your microphone");
    EXPECT_EQ((*titleNode)["widget_type"], "quorbel::Text");
    // The title sits at 10, 10 in a holder at 20, 20, which makes 30, 30 in the root.
    EXPECT_EQ((*titleNode)["layout"], Json({{"x", 30.0}, {"y", 30.0}, {"width", 250.0}, {"height", 30.0}}));

    const Json* circleNode = findNode(tree, "replay-glyph-circle");
    ASSERT_NE(circleNode, nullptr);
    // The circle starts at 280, 180 in a holder of 300 x 200, so 20 x 20 of it stays visible. In
    // the root that corner is 20 + 280 = 300 and 20 + 180 = 200.
    EXPECT_EQ((*circleNode)["visible"], Json({{"x", 300.0}, {"y", 200.0}, {"width", 20.0}, {"height", 20.0}}));
    EXPECT_EQ((*circleNode)["measurement"], Json({{"width", 44.0}, {"height", 44.0}}));
    EXPECT_EQ((*circleNode)["inherited_paint_aspects"], Json::array({"glyph"}));
    // The lines below read the first part, so the count has to be certain before them.
    ASSERT_EQ((*circleNode)["paint_parts"].size(), 1u);
    EXPECT_EQ((*circleNode)["paint_parts"][0]["visual_part_id"], "glyph");
    EXPECT_EQ((*circleNode)["paint_parts"][0]["aspects"], Json({{"glyph", "#ff1d1a16"}}));

    EXPECT_EQ(findNode(tree, "hidden-thing"), nullptr);
}

// The first field only names the paper. The second tags it, and the third replaces the default
// kind "card", so a card without an element id has an object name but no tag.
TEST(ComposerDockCardTest, TaggedOnlyWithAnElementIdAndCardByDefault) {
    R12ComposerDockCard plain({QStringLiteral("chat-composer-dock")});
    EXPECT_EQ(plain.paper()->objectName(), QStringLiteral("chat-composer-dock"));
    EXPECT_FALSE(visualElementOf(*plain.paper()).has_value());
    R12ComposerDockCard tagged({QStringLiteral("profile-composer"), QStringLiteral("profile-composer")});
    ASSERT_TRUE(visualElementOf(*tagged.paper()).has_value());
    EXPECT_EQ(visualElementOf(*tagged.paper())->kind, QStringLiteral("card"));
    R12ComposerDockCard composer({QStringLiteral("profile-composer"), QStringLiteral("profile-composer"), QStringLiteral("voice_composer")});
    EXPECT_EQ(visualElementOf(*composer.paper())->kind, QStringLiteral("voice_composer"));
}

// wrap() returns whether it added anything. With all fields empty it returns false, and a label
// alone sets the accessible name without marking the widget as a container.
TEST(MacosFrameSemanticsTest, AddsANodeOnlyWhenSomethingIsSet) {
    QWidget widget;
    EXPECT_FALSE(MacosFrameSemantics{}.wrap(widget));
    EXPECT_TRUE((MacosFrameSemantics{std::nullopt, QStringLiteral("Translation"), std::nullopt}.wrap(widget)));
    EXPECT_EQ(widget.accessibleName(), QStringLiteral("Translation"));
    EXPECT_FALSE(widget.property(MacosFrameSemantics::containerProperty).toBool());
}

}  // namespace
}  // namespace quorbel
