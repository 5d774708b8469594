// Gallery sheets of the entry screens: the welcome screen, tutor selection (first use and with a
// recent tutor) and dialect selection, each as the window shows it, in several interface languages;
// and the welcome hero in its two narrower layouts.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/models/tutor_catalog.h"
#include "product/screens/entry/dialect_selection_screen.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/entry/welcome_screen.h"

namespace quorbel::gallery {

namespace {

// A screen at the window's size.
QWidget* windowSized(QWidget* screen) {
    screen->setFixedSize(pageWidth, pageHeight);
    return screen;
}

QWidget* welcomeSheet() { return windowSized(new WelcomeScreen([] {})); }

QWidget* tutorSelectionSheet(QStringList recent, std::optional<EnglishDialect> dialect) {
    TutorSelectionInputs inputs;
    inputs.tutors = tutorCatalog();
    inputs.recentTutorIds = std::move(recent);
    inputs.dialect = dialect;
    inputs.onSelectDialect = [](EnglishDialect) {};
    inputs.onSelectTutor = [](const Tutor&) {};
    inputs.onBack = [] {};
    return windowSized(new TutorSelectionScreen(std::move(inputs)));
}

QWidget* dialectSheet() { return windowSized(new DialectSelectionScreen([](EnglishDialect) {}, [] {})); }

// The hero on its own at 899 (56-px portraits) and 374 (50-px portraits) wide.
QWidget* narrowWelcomeSheet() {
    auto* page = new Page(QStringLiteral("WELCOME HERO - 899 WIDE (56-PX PORTRAITS, 30-PX HEADLINE), 374 WIDE (50, 28)"));
    page->place(new WelcomeHero([] {}), 40, 48, 899, 940);
    page->caption(QStringLiteral("899 x 940"), 40, 990 - 14, 200);
    page->place(new WelcomeHero([] {}), 1000, 48, 374, 940);
    page->caption(QStringLiteral("374 x 940"), 1000, 990 - 14, 200);
    return page;
}

}  // namespace

std::vector<Sheet> entrySheets() {
    std::vector<Sheet> list;
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"), QStringLiteral("hi"),
                                 QStringLiteral("de")}) {
        list.push_back({QStringLiteral("entry-welcome-") + locale, welcomeSheet, locale});
        list.push_back({QStringLiteral("entry-tutors-") + locale,
                        [] { return tutorSelectionSheet({QStringLiteral("x"), QStringLiteral("garrick-fenwold"), QStringLiteral("nefira")},
                                                        EnglishDialect::uk); },
                        locale});
        list.push_back({QStringLiteral("entry-dialect-") + locale, dialectSheet, locale});
    }
    list.push_back({QStringLiteral("entry-tutors-first-use-en"), [] { return tutorSelectionSheet({}, std::nullopt); }});
    list.push_back({QStringLiteral("entry-welcome-narrow-en"), narrowWelcomeSheet});
    list.push_back({QStringLiteral("entry-welcome-narrow-ja"), narrowWelcomeSheet, QStringLiteral("ja")});
    return list;
}

}  // namespace quorbel::gallery
