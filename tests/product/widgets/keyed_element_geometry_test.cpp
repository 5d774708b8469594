// The geometry report of a capture: which elements are recorded under which key, with which boxes,
// public ids, labels and declared paint.

#include "product/application/visual_capture_report.h"
#include "product/widgets/shared/visual_element.h"

#include "foundation/errors/errors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Declares paint without drawing anything: there is no paintEvent here, so the colours a report
// shows for this widget come from the parts handed to the constructor. The parts stay fixed for
// the widget's life. A test that needs different paint deletes the widget and makes another.
class PaintingWidget final : public QWidget, public VisualPaintSource {
public:
    explicit PaintingWidget(QWidget* parent, std::vector<VisualPaintPart> parts = {})
        : QWidget(parent), parts_(std::move(parts)) {}
    std::vector<VisualPaintPart> visualPaintParts() const override { return parts_; }

private:
    std::vector<VisualPaintPart> parts_;
};

// The geometry is relative to the parent, which also owns the widget. Without an object name the
// widget brings no key of its own unless it is tagged or given an identifier. A child made after
// its parent is on screen stays hidden until it is shown explicitly.
QWidget* child(QWidget* parent, const QRect& geometry, const QString& objectName = {}) {
    auto* widget = new QWidget(parent);
    widget->setGeometry(geometry);
    widget->setObjectName(objectName);
    return widget;
}

// The default kind comes back as semantic_role, which is why the wrapper below is expected to
// report "card" although its call names no kind.
void tag(QWidget& widget, const QString& id, const QString& kind = QStringLiteral("card")) {
    VisualElement element;
    element.id = id;
    element.kind = kind;
    applyVisualElement(widget, element);
}

// A missing key gives an empty map, so a failed lookup shows up as a failed comparison instead of
// a null dereference. The map is returned by value, so a temporary report can be passed, as the
// paint test does.
ChannelMap entry(const ChannelMap& report, const QString& key) {
    const ChannelValue* value = report.find(key);
    return value != nullptr ? value->asMap() : ChannelMap();
}

// One entry holds several boxes under prefixed names: no prefix reads x, y, width and height,
// while "layout_" reads layout_x, layout_y and so on, and "paint_" likewise.
QRectF box(const ChannelMap& entry, const QString& prefix = {}) {
    return QRectF(entry.value(prefix + "x").asNumber(), entry.value(prefix + "y").asNumber(),
                  entry.value(prefix + "width").asNumber(), entry.value(prefix + "height").asNumber());
}

TEST(KeyedElementGeometryTest, ClippedKeysDropOutWhileTaggedElementsKeepTheirLayoutBox) {
    QWidget root;
    root.resize(400, 300);
    // The viewport ends at y 100, and its children below are placed against that edge. Its object
    // name makes it a key and therefore the parent_key of what it holds.
    QWidget* viewport = child(&root, QRect(0, 0, 200, 100), QStringLiteral("viewport"));
    child(viewport, QRect(0, 150, 200, 40), QStringLiteral("row-out-of-view"));
    // The same rectangle as row-out-of-view, wholly below the viewport's edge. The two differ just
    // in one having a tag and the other an object name, so the tag alone decides whether the entry
    // survives clipping.
    QWidget* tagged = child(viewport, QRect(0, 150, 200, 40));
    tag(*tagged, QStringLiteral("card-out-of-view"));
    // Runs from y 80 to 120 and is cut at 100: the plain and paint boxes are 20 high, the layout
    // box keeps the full 40.
    QWidget* half = child(viewport, QRect(0, 80, 200, 40), QStringLiteral("row-half"));
    // A wrapper without a size of its own stands for its first sized descendant.
    QWidget* wrapper = child(&root, QRect(250, 10, 0, 0));
    tag(*wrapper, QStringLiteral("wrapper"));
    // The zero size is set again after tagging, so the layout_width of 30 expected below has to
    // come from the inner widget.
    wrapper->setGeometry(250, 10, 0, 0);
    QWidget* inner = child(wrapper, QRect(0, 0, 30, 20));
    Q_UNUSED(inner);
    Q_UNUSED(half);
    // Showing the root also shows the children made so far. Widgets added after this point need a
    // show() of their own.
    root.show();

    const ChannelMap report = keyedElementGeometry(root);
    EXPECT_FALSE(report.contains(QStringLiteral("row-out-of-view")));
    EXPECT_EQ(box(entry(report, "card-out-of-view")), QRectF(0, 150, 200, 40));
    EXPECT_EQ(entry(report, "card-out-of-view").value("parent_key"), ChannelValue("viewport"));
    EXPECT_EQ(box(entry(report, "row-half")), QRectF(0, 80, 200, 20));
    EXPECT_EQ(box(entry(report, "row-half"), "layout_"), QRectF(0, 80, 200, 40));
    EXPECT_EQ(box(entry(report, "row-half"), "paint_"), QRectF(0, 80, 200, 20));
    EXPECT_EQ(entry(report, "wrapper").value("layout_width"), ChannelValue(30.0));
    EXPECT_EQ(entry(report, "wrapper").value("semantic_role"), ChannelValue("card"));
    EXPECT_EQ(entry(report, "wrapper").value("semantic_public_id"), ChannelValue("wrapper"));
    // The root has neither name nor tag and gives no key, so its first child leads the list, ahead
    // of the rows inside it.
    EXPECT_EQ(report.keys().front(), QStringLiteral("viewport")) << "in order of first recording";

    // Inside a scroll area: Qt's own inner widgets are no keys.
    auto* scroll = new QScrollArea(&root);
    scroll->setObjectName(QStringLiteral("scroller"));
    scroll->setGeometry(0, 200, 200, 100);
    // Made without a parent because setWidget() below takes ownership and moves it under the
    // scroll area's internal viewport.
    auto* content = new QWidget();
    content->resize(180, 300);
    child(content, QRect(0, 0, 180, 40), QStringLiteral("first-row"));
    scroll->setWidget(content);
    scroll->show();
    const ChannelMap scrolled = keyedElementGeometry(root);
    // Between the row and the scroll area lie the unnamed content and Qt's internal viewport. Both
    // are passed over, and the nearest keyed ancestor is the scroll area itself.
    EXPECT_EQ(entry(scrolled, "first-row").value("parent_key"), ChannelValue("scroller"));
    for (const QString& key : scrolled.keys()) {
        EXPECT_FALSE(key.startsWith("qt_")) << key.toStdString();
    }
}

TEST(KeyedElementGeometryTest, PublicIdsAndReplacementsFollowTheElementsKind) {
    QWidget root;
    root.resize(400, 300);
    QWidget* card = child(&root, QRect(0, 0, 100, 50));
    tag(*card, QStringLiteral("card"));
    child(&root, QRect(0, 60, 100, 50), QStringLiteral("card"));  // an untagged namesake does not replace it
    child(&root, QRect(0, 120, 100, 50), QStringLiteral("plain"));
    QWidget* identified = child(&root, QRect(0, 180, 100, 50));
    // This widget has no object name, but its identifier equals the key of the one above. It lends
    // that entry its public id and nothing else: the box stays at y 120 and does not become 180.
    identified->setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("plain"));
    root.show();

    const ChannelMap report = keyedElementGeometry(root);
    EXPECT_EQ(box(entry(report, "card")), QRectF(0, 0, 100, 50));
    EXPECT_EQ(entry(report, "plain").value("semantic_public_id"), ChannelValue("plain"))
        << "an identifier equal to a key without a public id fills it";
    EXPECT_EQ(box(entry(report, "plain")), QRectF(0, 120, 100, 50));

    // A tagged element under the same key does replace the entry.
    QWidget* second = child(&root, QRect(200, 0, 100, 50));
    // The different kind tells the two apart: the role changes from "card" to "button" when the
    // later tagged element takes over the key.
    tag(*second, QStringLiteral("card"), QStringLiteral("button"));
    second->show();
    const ChannelMap again = keyedElementGeometry(root);
    EXPECT_EQ(entry(again, "card").value("semantic_role"), ChannelValue("button"));
}

// A tagged element whose tag publishes no identifier, around a node with an identifier of its own
// (a menu row): the node is an element of its own below the tagged one.
TEST(KeyedElementGeometryTest, ANodesOwnIdentifierUnderAHiddenTagIsAnElementBelowIt) {
    QWidget root;
    root.resize(400, 300);
    QWidget* row = child(&root, QRect(10, 20, 200, 40));
    row->setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("variant-option-US"));
    VisualElement tag{QStringLiteral("actionButton:variant-option-US"), QStringLiteral("button"),
                      QStringLiteral("variant-option-US")};
    // With the tag's identifier withheld, the row's own identifier counts as a separate element,
    // so this one widget yields two entries: first the tag's key, then the identifier.
    tag.exposeSemanticsIdentifier = false;
    applyVisualElement(*row, tag);
    // A button whose tag publishes its identifier is one element.
    QWidget* pill = child(&root, QRect(10, 80, 100, 32));
    // Assigning a whole new element also puts exposeSemanticsIdentifier back to its default, so
    // the setting made for the row does not carry over to the pill.
    tag = VisualElement{QStringLiteral("variant-pill"), QStringLiteral("button")};
    applyVisualElement(*pill, tag);
    root.show();

    const ChannelMap report = keyedElementGeometry(root);
    // Three keys from two widgets. Comparing the whole list checks the order and also rules out
    // any extra entry.
    EXPECT_EQ(report.keys(), (std::vector<QString>{"actionButton:variant-option-US", "variant-option-US", "variant-pill"}));
    const ChannelMap tagged = entry(report, "actionButton:variant-option-US");
    EXPECT_EQ(tagged.value("semantic_role"), ChannelValue("button"));
    EXPECT_EQ(tagged.value("semantic_public_id"), ChannelValue("variant-option-US"));
    const ChannelMap node = entry(report, "variant-option-US");
    // The box is the row's own, as the identifier sits on the same widget as the tag.
    EXPECT_EQ(box(node), QRectF(10, 20, 200, 40));
    // The kind belongs to the tag, so the identifier's entry has an empty role.
    EXPECT_EQ(node.value("semantic_role"), ChannelValue(""));
    EXPECT_EQ(node.value("semantic_public_id"), ChannelValue("variant-option-US"));
    EXPECT_EQ(node.value("parent_key"), ChannelValue("actionButton:variant-option-US"));
    EXPECT_EQ(node.value("semantic_parent_id"), ChannelValue("actionButton:variant-option-US"));
}

TEST(KeyedElementGeometryTest, TheLabelIsReadOnceFromTheNamedNode) {
    QWidget root;
    root.resize(400, 300);
    QWidget* button = child(&root, QRect(0, 0, 100, 40), QStringLiteral("send"));
    // An accessible name wins over the text of the label inside, so the result is "Send" and not
    // "Send now" or both.
    button->setAccessibleName(QStringLiteral("Send"));
    auto* text = new QLabel(QStringLiteral("Send now"), button);
    text->setGeometry(0, 0, 100, 40);
    // Without an accessible name the label is put together from the texts inside. " Hello " is
    // trimmed, the second "Hello" is dropped as a repeat, and "world" is joined with a space.
    QWidget* group = child(&root, QRect(0, 50, 200, 40), QStringLiteral("group"));
    (new QLabel(QStringLiteral(" Hello "), group))->setGeometry(0, 0, 50, 20);
    (new QLabel(QStringLiteral("Hello"), group))->setGeometry(50, 0, 50, 20);
    (new QLabel(QStringLiteral("world"), group))->setGeometry(100, 0, 50, 20);
    // A tooltip of nothing but spaces does not count as a label and must not keep the texts below
    // from being read.
    group->setToolTip(QStringLiteral("  "));
    root.show();

    const ChannelMap report = keyedElementGeometry(root);
    EXPECT_EQ(entry(report, "send").value("public_label"), ChannelValue("Send"));
    EXPECT_EQ(entry(report, "group").value("public_label"), ChannelValue("Hello world"));
}

TEST(KeyedElementGeometryTest, DeclaredPaintBecomesCandidatesAndCollections) {
    const QColor accent(0x9a, 0x34, 0x13, 0x80);
    EXPECT_EQ(captureColorHex(accent), QStringLiteral("#9a3413")) << "the alpha is not written";

    QWidget root;
    root.resize(400, 300);
    QWidget* element = child(&root, QRect(10, 10, 200, 100));
    tag(*element, QStringLiteral("meter"), QStringLiteral("meter"));
    // The owner paints "track" itself and names "bar" as a part that widgets below it supply. That
    // list is what gathers the bars into one collection under the track.
    auto* owner = new PaintingWidget(element, {{QStringLiteral("track"), {{VisualPaintAspect::surface, Qt::white}},
                                                {QStringLiteral("bar")}, std::nullopt}});
    owner->setGeometry(0, 0, 200, 100);
    // Both bars declare the same part id and the same colour, as the members of a collection must.
    auto* first = new PaintingWidget(owner, {{QStringLiteral("bar"), {{VisualPaintAspect::surface, accent}}, {}, std::nullopt}});
    first->setGeometry(0, 0, 20, 50);
    auto* second = new PaintingWidget(owner, {{QStringLiteral("bar"), {{VisualPaintAspect::surface, accent}}, {}, std::nullopt}});
    second->setGeometry(30, 10, 20, 50);
    root.show();

    const ChannelMap meter = entry(keyedElementGeometry(root), "meter");
    const ChannelList candidates = meter.value("paint_candidates").asList();
    // Two candidates from three painting widgets: the track, and one collection for both bars. The
    // assertion stops the test here because the list is indexed next.
    ASSERT_EQ(candidates.size(), 2u) << meter.value("paint_candidates").debugText().toStdString();
    EXPECT_EQ(candidates[0].asMap().value("node_ref"), ChannelValue("descendant:0"));
    EXPECT_EQ(candidates[0].asMap().value("visual_part_id"), ChannelValue("track"));
    const ChannelMap collection = candidates[1].asMap();
    EXPECT_EQ(collection.value("node_ref"), ChannelValue("collection:track:bar"));
    // The union of the bars in the root's coordinates. The element sits at (10, 10), so the bars
    // cover x 10 to 30 and 40 to 60, y 10 to 60 and 20 to 70, which gives 50 by 60 from (10, 10).
    EXPECT_EQ(collection.value("bounds"), ChannelValue(ChannelMap{{"x", 10.0}, {"y", 10.0}, {"width", 50.0}, {"height", 60.0}}));
    EXPECT_EQ(collection.value("members").asList().size(), 2u);
    EXPECT_EQ(collection.value("signals").asMap().value("surface"),
              ChannelValue(ChannelMap{{"painted", true}, {"style", ChannelMap{{"color", "#9a3413"}}}}));
    // An aspect that no member declares is still written, as unpainted and with an empty style.
    EXPECT_EQ(collection.value("signals").asMap().value("border"),
              ChannelValue(ChannelMap{{"painted", false}, {"style", ChannelMap()}}));
    EXPECT_EQ(meter.value("paint_visual_parts"),
              ChannelValue(ChannelMap{{"track", ChannelList{"surface"}}, {"bar", ChannelList{"surface"}}}));

    // Members that differ, or a single member, make the capture fail.
    delete second;
    // Deleting the second bar took it out of the owner's children, which leaves one member. The
    // message ends with the id of the part concerned.
    try {
        keyedElementGeometry(root);
        ADD_FAILURE() << "a collection of one member was accepted";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("paint_collection_members_not_homogeneous:bar"));
    }
    // There are two bars again, but one is black and the other has the accent colour. The size is
    // the same, so the colour alone makes them differ.
    auto* other = new PaintingWidget(owner, {{QStringLiteral("bar"), {{VisualPaintAspect::surface, Qt::black}}, {}, std::nullopt}});
    other->setGeometry(60, 0, 20, 50);
    other->show();
    EXPECT_THROW(keyedElementGeometry(root), StateError);

    // Colours declared for a part without an id.
    delete owner;
    // Deleting the owner deleted the bars with it, so this widget is the element's first
    // descendant. With no part id to report, the error names the node as descendant:0.
    auto* nameless = new PaintingWidget(element, {{QString(), {{VisualPaintAspect::border, Qt::red}}, {}, std::nullopt}});
    nameless->setGeometry(0, 0, 10, 10);
    nameless->show();
    try {
        keyedElementGeometry(root);
        ADD_FAILURE() << "a part without an id was accepted";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("visual_part_id_missing:descendant:0"));
    }
}

// The capture names the control that has the keyboard focus by its element key, or by its nearest
// keyed ancestor's; nothing while the focus is elsewhere.
TEST(FocusedElementKeyTest, NamesTheFocusedControlByItsKey) {
    QWidget root;
    auto* tagged = new QLineEdit(&root);
    applyVisualElement(*tagged, VisualElement{.id = QStringLiteral("chat-input-field"), .kind = QStringLiteral("text_field")});
    auto* named = new QLineEdit(&root);
    named->setObjectName(QStringLiteral("profile-name-input"));
    // The input inside gets neither a tag nor a name, so its key has to come from this box.
    auto* keyedBox = new QWidget(&root);
    keyedBox->setObjectName(QStringLiteral("voice-basic-consent"));
    auto* inner = new QLineEdit(keyedBox);
    root.show();
    // Keyboard focus belongs to the active window. Without this, setFocus() would just be
    // remembered and QApplication::focusWidget() would not report the inputs.
    QApplication::setActiveWindow(&root);
    if (QWidget* first = QApplication::focusWidget()) {
        first->clearFocus();  // the window's first focus
    }
    EXPECT_EQ(focusedElementKey(root), std::nullopt);
    // One case for each source of the key: the widget's own tag, its own object name, and the
    // object name of an ancestor.
    const std::pair<QWidget*, QString> cases[] = {
        {tagged, QStringLiteral("chat-input-field")},
        {named, QStringLiteral("profile-name-input")},
        {inner, QStringLiteral("voice-basic-consent")},
    };
    for (const auto& [widget, key] : cases) {
        widget->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(focusedElementKey(root), std::optional<QString>(key));
    }
    // The focus is still on the last input, but this window does not contain it, so there is no
    // key to report.
    QWidget elsewhere;
    EXPECT_EQ(focusedElementKey(elsewhere), std::nullopt);
}

}  // namespace
}  // namespace quorbel
