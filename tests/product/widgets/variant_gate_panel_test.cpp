// The dialect gate panel: which items are missing and in what order, the heading's count, the
// dialect named in each text, item sizes and the two actions.

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/gate/variant_gate_panel.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/text/text.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using VariantGatePanelTest = EnglishInterfaceTest;

// Looks the holder up by object name, then takes its first Text descendant. A missing holder or
// text gives a null string instead of a crash, so a wrong id shows up as a failed text comparison.
QString textOf(const QWidget& panel, const char* id) {
    const auto* holder = panel.findChild<QWidget*>(QString::fromLatin1(id));
    const auto* text = holder ? holder->findChild<Text*>() : nullptr;
    return text ? text->text() : QString();
}

// Each row is one panel. The three flags say what is already there, so the expected ids are those
// of the false flags, in the order speech, female voice, male voice.
TEST_F(VariantGatePanelTest, MissingItemsHeadingAndActions) {
    const struct {
        const char* name;
        bool speech, female, male;
        EnglishDialect current, target;
        std::vector<const char*> ids;
        const char* heading;
        const char* firstLabel;
        const char* stay;
    } rows[] = {
        {"all missing", false, false, false, EnglishDialect::us, EnglishDialect::uk,
         {"variant-gate-missing-item-stt", "variant-gate-missing-item-voiceF", "variant-gate-missing-item-voiceM"},
         "English UK still needs a few things", "Speech recognition - English UK", "Stay with English US"},
        {"male voice only", true, true, false, EnglishDialect::uk, EnglishDialect::us, {"variant-gate-missing-item-voiceM"},
         "English US still needs one thing", "Male voice - English US", "Stay with English UK"},
        {"two", true, false, false, EnglishDialect::us, EnglishDialect::uk,
         {"variant-gate-missing-item-voiceF", "variant-gate-missing-item-voiceM"}, "English UK still needs a few things",
         "Female voice - English UK", "Stay with English US"},
        {"nothing", true, true, true, EnglishDialect::us, EnglishDialect::uk, {}, "English UK still needs one thing", "",
         "Stay with English US"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int stayed = 0;
        int configured = 0;
        // The counters are declared before the panel, so the callbacks that hold references to
        // them never outlive them. They start at zero for each row.
        VariantGatePanel panel({row.current, row.target, row.speech, row.female, row.male, [&] { ++stayed; }, [&] { ++configured; }});
        // The height follows from the width, so the panel gets its real size before any position
        // inside it is measured.
        panel.resize(panel.sizeHint().width(), panel.heightForWidth(panel.sizeHint().width()));
        panel.show();
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(panel.items().size(), row.ids.size());
        for (size_t i = 0; i < row.ids.size(); ++i) {
            EXPECT_EQ(panel.items()[i].id, QString::fromLatin1(row.ids[i]));
            // The card's object name is the component name and the item id joined by a colon, as
            // in "surfaceCard:variant-gate-missing-item-stt".
            auto* card = panel.findChild<QWidget*>(QStringLiteral("surfaceCard:") + QString::fromLatin1(row.ids[i]));
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->width(), 420);
            EXPECT_EQ(card->property("semanticPublicId").toString(), QString::fromLatin1(row.ids[i]));
        }
        // With nothing missing there is no first item to read, so the empty firstLabel of that row
        // is never compared.
        if (!row.ids.empty()) {
            EXPECT_EQ(panel.items()[0].label, QString::fromLatin1(row.firstLabel));
        }
        // The plural starts at two items: two or three give "a few things", while one gives "one
        // thing", and so does none.
        EXPECT_EQ(textOf(panel, "variant-gate-heading"), QString::fromLatin1(row.heading));
        // The body names the target dialect, whereas the stay action names the current one, so
        // swapping the two would fail here or on the next line.
        EXPECT_TRUE(textOf(panel, "variant-gate-body").contains(row.target == EnglishDialect::uk ? "English UK" : "English US"));
        EXPECT_EQ(panel.stayAction()->label(), QString::fromLatin1(row.stay));
        EXPECT_EQ(panel.stayAction()->objectName(), QStringLiteral("variant-gate-stay"));
        EXPECT_EQ(panel.configureAction()->label(), QStringLiteral("Set up now"));
        EXPECT_GE(panel.stayAction()->height(), 54);
        EXPECT_GE(panel.configureAction()->width(), 160);
        // The actions follow 24 below the last item (or 16 + 24 below the body).
        const QWidget* above = row.ids.empty() ? panel.findChild<QWidget*>(QStringLiteral("variant-gate-body"))
                                               : panel.findChild<QWidget*>(QStringLiteral("surfaceCard:") + QString::fromLatin1(row.ids.back()))->parentWidget();
        // The two widgets have different parents, so both edges are mapped into the panel's
        // coordinates before they are subtracted.
        const int aboveBottom = above->mapTo(&panel, QPoint(0, above->height())).y();
        const int actionsTop = panel.stayAction()->mapTo(&panel, QPoint(0, 0)).y();
        EXPECT_EQ(actionsTop - aboveBottom, row.ids.empty() ? 40 : 24);
        // Both buttons are clicked before either count is read, so a button wired to both
        // callbacks would leave a 2 behind.
        panel.stayAction()->click();
        panel.configureAction()->click();
        EXPECT_EQ(stayed, 1);
        EXPECT_EQ(configured, 1);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(panel.configureAction());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Set up now"));
    }
}

}  // namespace
}  // namespace quorbel
