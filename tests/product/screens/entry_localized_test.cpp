// The entry screens in languages with long words and other scripts: no text may be cut.

#include "product/models/tutor_catalog.h"
#include "product/screens/entry/dialect_selection_screen.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/entry/welcome_screen.h"
#include "tests/product/screens/entry_test_support.h"

#include <QScrollArea>
#include <QScrollBar>

namespace quorbel {
namespace {

using EntryScreensLocalizedTest = EntryScreenTest;

TEST_F(EntryScreensLocalizedTest, NoTextIsCutInAnyOfTheLanguages) {
    for (const char* language : {"de", "fi", "ru", "ja", "th", "hi", "ko", "en"}) {
        // The locale is installed before the screens are built, and they are built anew in each
        // round, so their texts are made under that language.
        installInterfaceLocale(LocaleId(QString::fromLatin1(language)));
        const std::string where(language);
        {
            WelcomeScreen welcome([] {});
            shown(welcome);
            expectNothingCut(welcome, where + " welcome");
            // A maximum of 0 leaves the bar no range: the welcome content must fit its height
            // without scrolling.
            EXPECT_EQ(welcome.hero()->scrollArea()->verticalScrollBar()->maximum(), 0) << where;
        }
        {
            // Filled afresh in each round because the constructor call below moves it away.
            TutorSelectionInputs inputs;
            inputs.tutors = tutorCatalog();
            inputs.recentTutorIds = {QStringLiteral("nefira")};
            inputs.dialect = EnglishDialect::us;
            inputs.onSelectTutor = [](const Tutor&) {};
            inputs.onBack = [] {};
            inputs.onSelectDialect = [](EnglishDialect) {};
            TutorSelectionScreen tutors(std::move(inputs));
            shown(tutors);
            QScrollBar* bar = tutors.scrollArea()->verticalScrollBar();
            // Scrolls to the end so that the check covers the lower part of the screen; settle()
            // runs first so that the new position has taken effect.
            bar->setValue(bar->maximum());
            settle();
            expectNothingCut(tutors, where + " tutor selection");
        }
        {
            DialectSelectionScreen dialect([](EnglishDialect) {}, [] {});
            shown(dialect);
            expectNothingCut(dialect, where + " dialect selection");
        }
    }
}

}  // namespace
}  // namespace quorbel
