// The voice step as a whole page, in every interface language: what a learner must reach (the
// consent box, "Use this voice", "Practise by typing") stays on the design's 900-high work surface
// without anything but the list scrolling, and the keyboard reaches it in a few presses; in the
// program's lower windows the chosen voice, the list's card and the texts stay whole.

#include "tests/product/screens/voice_step_page_fixture.h"

#include "product/screens/onboarding/voice_help_components.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/keyboard_focus.h"
#include "tests/product/screens/visible_part.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScrollArea>

namespace quorbel {
namespace {

using test::focusedKey;
using test::visiblePart;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

// The interface's 31 locales.
const std::vector<LocaleId> everyLocale{
    LocaleId(QStringLiteral("cs")), LocaleId(QStringLiteral("da")), LocaleId(QStringLiteral("de")),
    LocaleId(QStringLiteral("el")), LocaleId(QStringLiteral("en")), LocaleId(QStringLiteral("es")),
    LocaleId(QStringLiteral("fi")), LocaleId(QStringLiteral("fr")), LocaleId(QStringLiteral("hi")),
    LocaleId(QStringLiteral("hr")), LocaleId(QStringLiteral("hu")), LocaleId(QStringLiteral("id")),
    LocaleId(QStringLiteral("it")), LocaleId(QStringLiteral("ja")), LocaleId(QStringLiteral("ko")),
    LocaleId(QStringLiteral("ms")), LocaleId(QStringLiteral("nb")), LocaleId(QStringLiteral("nl")),
    LocaleId(QStringLiteral("pl")), LocaleId(QStringLiteral("pt")), LocaleId(QStringLiteral("pt"), {}, QStringLiteral("PT")),
    LocaleId(QStringLiteral("ro")), LocaleId(QStringLiteral("ru")), LocaleId(QStringLiteral("sk")),
    LocaleId(QStringLiteral("sv")), LocaleId(QStringLiteral("th")), LocaleId(QStringLiteral("tr")),
    LocaleId(QStringLiteral("uk")), LocaleId(QStringLiteral("vi")), LocaleId(QStringLiteral("zh")),
    LocaleId(QStringLiteral("zh"), QStringLiteral("Hant"))};

enum class Row { first, third, last };

const char* rowName(Row row) {
    switch (row) {
    case Row::first: return "first";
    case Row::third: return "third";
    case Row::last: return "last";
    }
    return "";
}

// The page's layout checked; the keyboard's stops are drawn on the way (keyboard-*.png in
// voice-step-layout next to the test program).
class VoiceStepLayoutTest : public test::VoiceStepPageFixture {
protected:
    void screenshot(const QString& name) const {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/voice-step-layout");
        QDir().mkpath(folder);
        EXPECT_TRUE(viewport->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }
    // A key pressed where the keyboard focus is, and the page settled after it.
    static void pressKey(Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        test::pressKey(key);
        settle();
    }
};

TEST_F(VoiceStepLayoutTest, TheConsentAndTheActionsStayOnTheWorkSurfaceInEveryLanguage) {
    const QRect surface(0, 0, 1440, ProductWorkArea::surfaceHeight);
    const std::vector<Step> steps{
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false},
        {.dialect = EnglishDialect::us, .gender = male, .flite = false, .failedSample = true},
        {.dialect = EnglishDialect::uk, .gender = male, .flite = true, .espeakBroken = true},
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false, .espeakBroken = true},
        {.dialect = EnglishDialect::us, .gender = male, .flite = true, .fliteVoiceDamaged = true},
    };
    for (const LocaleId& locale : everyLocale) {
        for (const Step& step : steps) {
            SCOPED_TRACE(locale.toString().toStdString() + " " + nameOf(step).toStdString());
            show(step, locale);
            ASSERT_NE(panel(), nullptr);
            // Nothing scrolls but the list (or the help's box).
            EXPECT_FALSE(panel()->columnScrolls());
            EXPECT_GE(panel()->listBoxHeight(), VoiceCatalogList::minimumBoxHeight);
            for (const QString& id : {QStringLiteral("voice-basic-consent"), confirmKey(step),
                                      QStringLiteral("voice-practise-typing"), QStringLiteral("voice-sample-retry"),
                                      QStringLiteral("voice-reinstall-command")}) {
                if (QWidget* shown = element(id)) {
                    EXPECT_TRUE(surface.contains(onPage(shown)))
                        << id.toStdString() << " at " << onPage(shown).y() << "+" << onPage(shown).height();
                }
            }
            if (!step.espeakBroken && !step.fliteVoiceDamaged) {
                ASSERT_NE(element(confirmKey(step)), nullptr);
            }
            if (!step.flite && !step.espeakBroken) {
                ASSERT_NE(element(QStringLiteral("voice-basic-consent")), nullptr);
            }
            if (step.espeakBroken || step.fliteVoiceDamaged) {
                ASSERT_NE(element(QStringLiteral("voice-practise-typing")), nullptr);
                ASSERT_NE(element(QStringLiteral("voice-reinstall-command-as-root")), nullptr);
            }
        }
    }
}

// In the lowest window that lays the page out at its own height, in every language: no text of the
// step is squeezed under its lines, the list's card is whole, and where the shortest list still
// leaves too little room the column scrolls (and only then), bringing each action into view.
TEST_F(VoiceStepLayoutTest, InTheLowestWindowNothingIsSqueezedOrCutInEveryLanguage) {
    const std::vector<Step> steps{
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false, .variants = {1, 3, 5}},
        {.dialect = EnglishDialect::us, .gender = male, .flite = false, .failedSample = true, .variants = {6, 7, 8}},
        {.dialect = EnglishDialect::uk, .gender = male, .flite = true, .espeakBroken = true},
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false, .espeakBroken = true},
        {.dialect = EnglishDialect::us, .gender = female, .flite = false, .failedSample = true, .voiceChangeOnly = true},
        {.dialect = EnglishDialect::us, .gender = male, .flite = true, .fliteVoiceDamaged = true},
        {.dialect = EnglishDialect::uk, .gender = female, .flite = true, .fliteVoiceDamaged = true},
    };
    for (const LocaleId& locale : everyLocale) {
        for (const Step& step : steps) {
            SCOPED_TRACE(locale.toString().toStdString() + " " + nameOf(step).toStdString());
            show(step, locale, QSize(1366, 700), windowCanvas);
            ASSERT_NE(panel(), nullptr);
            QApplication::setActiveWindow(viewport.get());
            const QWidget* window = viewport->viewport();
            for (QWidget* widget : panel()->findChildren<QWidget*>()) {
                auto* text = dynamic_cast<Text*>(widget);
                if (text != nullptr && text->isVisibleTo(panel()) && text->width() > 0) {
                    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
                }
            }
            const bool scrolls = panel()->columnScrolls();
            EXPECT_TRUE(!scrolls || panel()->listBoxHeight() == VoiceCatalogList::minimumBoxHeight);
            // The list's card, or the help's box of the same card without voices.
            for (QWidget* widget : panel()->findChildren<QWidget*>()) {
                if (dynamic_cast<VoiceListCard*>(widget) != nullptr && widget->isVisibleTo(panel())) {
                    EXPECT_EQ(visiblePart(widget, window), widget->rect());
                }
            }
            // Each action shows whole once the keyboard reaches it; confirm, once the consent is
            // ticked where a Basic voice asks for it.
            for (QWidget* widget : view->findChildren<QWidget*>()) {
                auto* check = dynamic_cast<QAbstractButton*>(widget);
                if (check != nullptr && check->isVisibleTo(view) &&
                    check->property("elementKey").toString() == QStringLiteral("voice-basic-consent-check")) {
                    check->click();
                    settle();
                    ASSERT_TRUE(element(confirmKey(step))->isEnabled());
                    break;
                }
            }
            for (const QString& id : {confirmKey(step), QStringLiteral("voice-practise-typing"),
                                      QStringLiteral("voice-change-cancel-bottom")}) {
                if (QWidget* action = element(id); action != nullptr && action->isEnabled()) {
                    action->setFocus(Qt::TabFocusReason);
                    settle();
                    EXPECT_EQ(visiblePart(action, window), action->rect()) << id.toStdString() << (scrolls ? " scrolled" : "");
                }
            }
        }
    }
}

TEST_F(VoiceStepLayoutTest, TheKeyboardReachesTheConsentAndTheConfirmInAFewPresses) {
    const Step step{.dialect = EnglishDialect::uk, .gender = female, .flite = false};
    show(step, LocaleId(QStringLiteral("en")));
    ASSERT_NE(element(confirmKey(step)), nullptr);
    QApplication::setActiveWindow(viewport.get());
    QApplication::processEvents();
    QWidget* first = view->nextInFocusChain();
    while (first != nullptr && !(first->focusPolicy() & Qt::TabFocus) && first != view) {
        first = first->nextInFocusChain();
    }
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList stops;
    QWidget* previous = nullptr;
    for (int press = 0; press < 20 && QApplication::focusWidget() != previous; ++press) {
        previous = QApplication::focusWidget();
        ASSERT_NE(previous, nullptr);
        const QString key = previous->property("elementKey").toString();
        stops.append(!key.isEmpty() ? key : previous->objectName());
        // Every stop that Tab reaches shows that it has the focus: the product's controls draw their
        // ring; no container takes the focus unseen.
        auto* button = dynamic_cast<ProductButton*>(previous);
        EXPECT_NE(button, nullptr) << stops.back().toStdString();
        EXPECT_TRUE(button == nullptr || press == 0 || button->isFocusRingVisible()) << stops.back().toStdString();
        if (stops.back().startsWith(QLatin1String("select-voice-")) || stops.back() == confirmKey(step)) {
            screenshot(QStringLiteral("keyboard-") + stops.back().section(QLatin1Char(':'), 0, 0));
        }
        if (stops.back() == confirmKey(step)) {
            break;
        }
        if (stops.back() == QLatin1String("voice-basic-consent-check")) {
            // The Basic voice taken: confirm takes the focus from now on.
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QKeyEvent released(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
            QApplication::sendEvent(previous, &space);
            QApplication::sendEvent(previous, &released);
            ASSERT_EQ(consents, 1);
            // Confirm is enabled now, a new control in place of the inert one.
            ASSERT_TRUE(element<QAbstractButton>(confirmKey(step))->isEnabled());
        }
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(previous, &tab);
    }
    // Back, the how-to, "Show me how", the voices (one stop), the consent check, its link, confirm.
    EXPECT_EQ(stops, (QStringList{"back-button", "voice-download-callout-toggle", "voice-download-group-howto",
                                  "select-voice-espeak-ng:en-gb+f1", "voice-basic-consent-check",
                                  "voice-basic-consent-howto", confirmKey(step)}))
        << stops.join(QLatin1String(" > ")).toStdString();
}

// Without Flite, a learner who chooses a Basic voice by keyboard (into the list, Down to the voice,
// Space) goes on with Tab to the consent, ticks it with Space and Tabs on to "Use this voice": at
// every stop from the choice on, the chosen row shows whole in the list and in the window, in the
// program's windows, in English, German and Russian, on the female and the male step.
TEST_F(VoiceStepLayoutTest, TheKeyboardRouteToUseThisVoiceKeepsTheChosenVoiceInView) {
    struct Route {
        TutorVoiceGender gender;
        // The voice the learner moves to with Down: one of the other dialect's group.
        const char* voiceId;
    };
    const std::vector<Route> routes{{female, "espeak-ng:en-us+f1"}, {male, "espeak-ng:en-us+m8"}};
    for (const WindowSize& window : windowSizes) {
        for (const char* code : {"en", "de", "ru"}) {
            for (const Route& route : routes) {
                const Step step{.dialect = EnglishDialect::uk, .gender = route.gender, .flite = false,
                                .variants = machineVariants(route.gender), .nothingSelected = true};
                const QString name = QStringLiteral("%1-%2-%3")
                                         .arg(QString::fromLatin1(code), tutorVoiceGenderName(route.gender),
                                              QString::fromLatin1(window.name));
                SCOPED_TRACE(name.toStdString());
                show(step, LocaleId(QString::fromLatin1(code)), window.size, windowCanvas);
                QApplication::setActiveWindow(viewport.get());
                const QString chosenKey = QStringLiteral("select-voice-") + QString::fromLatin1(route.voiceId);
                // Tab from the top of the page into the voices.
                element(QStringLiteral("back-button"))->setFocus(Qt::TabFocusReason);
                settle();
                for (int press = 0; press < 6 && !focusedKey().startsWith(QLatin1String("select-voice-")); ++press) {
                    pressKey(Qt::Key_Tab);
                }
                ASSERT_TRUE(focusedKey().startsWith(QLatin1String("select-voice-"))) << focusedKey().toStdString();
                for (int press = 0; press < 12 && focusedKey() != chosenKey; ++press) {
                    pressKey(Qt::Key_Down);
                }
                ASSERT_EQ(focusedKey(), chosenKey);
                pressKey(Qt::Key_Space);
                ASSERT_EQ(view->state().selectedVoiceId, QString::fromLatin1(route.voiceId));
                QStringList stops{focusedKey()};
                const auto chosenShowsWhole = [&] {
                    VoiceOption* chosen = row(QString::fromLatin1(route.voiceId));
                    ASSERT_NE(chosen, nullptr);
                    const QWidget* listViewport = list()->scrollArea()->viewport();
                    const QRect inList(chosen->mapTo(listViewport, QPoint(0, 0)), chosen->size());
                    EXPECT_TRUE(listViewport->rect().contains(inList))
                        << "at " << stops.back().toStdString() << " the row is at " << inList.y() << "+"
                        << inList.height() << " in a list part of " << listViewport->height();
                    EXPECT_EQ(visiblePart(chosen, viewport->viewport()), chosen->rect()) << stops.back().toStdString();
                };
                chosenShowsWhole();
                for (int press = 0; press < 8 && stops.back() != confirmKey(step); ++press) {
                    if (stops.back() == QLatin1String("voice-basic-consent-check")) {
                        pressKey(Qt::Key_Space);
                        ASSERT_TRUE(view->state().basicConsentGiven);
                    }
                    pressKey(Qt::Key_Tab);
                    stops.append(focusedKey());
                    chosenShowsWhole();
                }
                // From the choice straight on to the consent and the action: nothing in the list.
                EXPECT_EQ(stops, (QStringList{chosenKey, "voice-basic-consent-check", "voice-basic-consent-howto",
                                              confirmKey(step)}))
                    << stops.join(QLatin1String(" > ")).toStdString();
                QWidget* confirm = element(confirmKey(step));
                ASSERT_NE(confirm, nullptr);
                EXPECT_EQ(visiblePart(confirm, viewport->viewport()), confirm->rect());
            }
        }
    }
}

// After the learner chose a voice (and ticked the consent of a Basic one), in every window the
// program lays the page out in, in English and German: the chosen row stays wholly in the list's
// visible part, the list's card is nowhere cut by what holds it, the consent text is whole, and
// "Use this voice" stays in the window.
TEST_F(VoiceStepLayoutTest, TheChosenVoiceTheListAndTheConsentStayWholeAtEveryWindowHeight) {
    struct Case {
        TutorVoiceGender gender;
        bool flite;
        VoiceQuality quality;
        Row row;
    };
    std::vector<Case> cases;
    for (const TutorVoiceGender gender : {female, male}) {
        for (const bool flite : {false, true}) {
            for (const Row row : {Row::first, Row::third, Row::last}) {
                cases.push_back({gender, flite, VoiceQuality::basic, row});
            }
        }
    }
    // The Enhanced voices come with Flite: one female (first and last alike), three male.
    cases.push_back({female, true, VoiceQuality::enhanced, Row::first});
    for (const Row row : {Row::first, Row::third, Row::last}) {
        cases.push_back({male, true, VoiceQuality::enhanced, row});
    }
    for (const WindowSize& window : windowSizes) {
        for (const char* code : {"en", "de"}) {
            for (const Case& c : cases) {
                const Step step{.dialect = EnglishDialect::uk, .gender = c.gender, .flite = c.flite,
                                .variants = machineVariants(c.gender), .nothingSelected = true};
                const std::string name = std::string(window.name) + " " + code + " " +
                                         tutorVoiceGenderName(c.gender).toStdString() +
                                         (c.flite ? " flite " : " espeak-only ") +
                                         (c.quality == VoiceQuality::basic ? "basic " : "enhanced ") + rowName(c.row);
                SCOPED_TRACE(name);
                show(step, LocaleId(QString::fromLatin1(code)), window.size, windowCanvas);
                ASSERT_NE(list(), nullptr);
                std::vector<VoiceOption*> rows;
                for (VoiceOption* each : list()->rows()) {
                    if (each->voice().quality() == c.quality) {
                        rows.push_back(each);
                    }
                }
                ASSERT_GE(rows.size(), c.row == Row::third ? 3U : 1U);
                VoiceOption* chosen = c.row == Row::first ? rows.front() : c.row == Row::third ? rows[2] : rows.back();
                const QString chosenId = chosen->voice().id();
                // The learner scrolls the row into sight (just) and clicks it; then, for a Basic
                // voice, ticks the consent.
                choose(chosenId);
                for (const bool consented : {false, true}) {
                    if (consented) {
                        if (c.quality != VoiceQuality::basic) {
                            break;
                        }
                        OnboardingPresentationState next = view->state();
                        next.basicConsentGiven = true;
                        view->setState(next);
                        settle();
                    }
                    SCOPED_TRACE(consented ? "consent ticked" : "just chosen");
                    VoiceOption* shown = row(chosenId);
                    ASSERT_NE(shown, nullptr);
                    ASSERT_TRUE(shown->selected());
                    const QWidget* listViewport = list()->scrollArea()->viewport();
                    const QRect rowInList(shown->mapTo(listViewport, QPoint(0, 0)), shown->size());
                    EXPECT_TRUE(listViewport->rect().contains(rowInList))
                        << "row at " << rowInList.y() << "+" << rowInList.height() << " in a list part of "
                        << listViewport->height();
                    const QWidget* window = viewport->viewport();
                    const QWidget* card = list()->box();
                    EXPECT_EQ(visiblePart(card, window), card->rect())
                        << "card " << card->height() << " high, " << visiblePart(card, window).height() << " shown";
                    if (c.quality == VoiceQuality::basic) {
                        auto* text = element<Text>(QStringLiteral("voice-basic-consent-text"));
                        ASSERT_NE(text, nullptr);
                        EXPECT_EQ(visiblePart(text, window), text->rect());
                        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
                    }
                    QWidget* confirm = element(confirmKey(step));
                    ASSERT_NE(confirm, nullptr);
                    EXPECT_EQ(visiblePart(confirm, window), confirm->rect());
                }
            }
        }
    }
}

// The design's page in the window of a 1366 x 768 screen, in English, German and Japanese, in each
// voice step: "Use this voice", with its focus ring, shows whole once the window scrolls to it.
TEST_F(VoiceStepLayoutTest, UseThisVoiceShowsWholeOnceTheWindowScrollsToIt) {
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ja")}) {
        for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
            for (const TutorVoiceGender gender : {female, male}) {
                for (const bool flite : {true, false}) {
                    const Step step{.dialect = dialect, .gender = gender, .flite = flite};
                    SCOPED_TRACE(code.toStdString() + " " + nameOf(step).toStdString());
                    show(step, LocaleId(code), QSize(1366, 768));
                    QWidget* confirm = element(confirmKey(step));
                    ASSERT_NE(confirm, nullptr);
                    viewport->reveal(confirm);
                    QApplication::processEvents();
                    const QRect shown(confirm->mapTo(viewport->viewport(), QPoint(0, 0)), confirm->size());
                    EXPECT_TRUE(viewport->viewport()->rect().contains(shown.adjusted(-4, -4, 4, 4)));
                }
            }
        }
    }
}

// The steps whose voices cannot be used: a saved Flite voice damaged while Flite's other voices
// work, and the espeak-ng voices broken with and without Flite's, in English, German, Russian and
// Japanese, in the window on a 1366 x 768 screen and in the lowest: the column scrolls there, and
// "Practise by typing" shows whole once the keyboard reaches it.
TEST_F(VoiceStepLayoutTest, WhereVoicesCannotBeUsedPractiseByTypingShowsWholeOnceReached) {
    const std::vector<Step> steps{
        {.dialect = EnglishDialect::us, .gender = female, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(female)},
        {.dialect = EnglishDialect::us, .gender = male, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(male)},
        {.dialect = EnglishDialect::uk, .gender = male, .flite = true, .espeakBroken = true},
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false, .espeakBroken = true},
    };
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("ja")}) {
        for (const QSize window : {QSize(1366, 744), QSize(1366, 700)}) {
            for (const Step& step : steps) {
                SCOPED_TRACE(code.toStdString() + " " + std::to_string(window.height()) + " " + nameOf(step).toStdString());
                show(step, LocaleId(code), window, windowCanvas);
                ASSERT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
                QApplication::setActiveWindow(viewport.get());
                QWidget* practise = element(QStringLiteral("voice-practise-typing"));
                ASSERT_NE(practise, nullptr);
                practise->setFocus(Qt::TabFocusReason);
                settle();
                EXPECT_EQ(visiblePart(practise, viewport->viewport()), practise->rect());
            }
        }
    }
}
}  // namespace
}  // namespace quorbel
