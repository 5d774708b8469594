// The voice step as a whole page, in every interface language: what a learner must reach (the
// consent box, "Use this voice", "Practise by typing") stays on the design's 900-high work surface
// without anything but the list scrolling, and the keyboard reaches it in a few presses; in the
// program's lower windows the chosen voice, the list's card and the texts stay whole.

#include "product/screens/onboarding/onboarding_presentation_view.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "product/services/voices/better_voices.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/keyboard_focus.h"
#include "tests/product/screens/visible_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using test::focusedKey;
using test::visiblePart;
using Action = OnboardingPresentationAction;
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

SystemVoice voice(const QString& id, const QString& name, const char* locale, TutorVoiceGender gender,
                  VoiceQuality quality = VoiceQuality::basic) {
    return SystemVoice(id, name, QString::fromLatin1(locale), gender, quality);
}

// This computer's English voices of a role as the catalogue lists them: a few espeak-ng voices per
// dialect (the variants `numbers`), and the Flite voices when `flite` is installed.
std::vector<SystemVoice> installedVoices(TutorVoiceGender gender, bool flite, std::vector<int> numbers = {1, 2, 3, 4}) {
    const bool isFemale = gender == female;
    const QString kind = isFemale ? QStringLiteral("Female") : QStringLiteral("Male");
    const QString variant = isFemale ? QStringLiteral("f") : QStringLiteral("m");
    std::vector<SystemVoice> voices;
    for (const int number : numbers) {
        voices.push_back(voice(QStringLiteral("espeak-ng:en-us+%1%2").arg(variant).arg(number),
                               QStringLiteral("English (America), %1 %2").arg(kind).arg(number), "en-US", gender));
        voices.push_back(voice(QStringLiteral("espeak-ng:en-gb+%1%2").arg(variant).arg(number),
                               QStringLiteral("English (Great Britain), %1 %2").arg(kind).arg(number), "en-GB",
                               gender));
    }
    if (flite) {
        for (const KnownBetterVoice& better : knownBetterVoices()) {
            if (better.gender == gender) {
                voices.push_back(voice(better.name.toLower().replace(QLatin1Char(' '), QLatin1Char(':')), better.name,
                                       better.locale.toLatin1().constData(), gender, VoiceQuality::enhanced));
            }
        }
    }
    return voices;
}

// A preview session whose samples fail (the sample error line under the list) or never end.
std::shared_ptr<VoicePreviewSession> previewSession(bool failing) {
    return VoicePreviewSession::create(
        [failing](QString, QString) -> Future<VoicePreviewPlayback> {
            if (failing) {
                return makeFailedFuture<VoicePreviewPlayback>(
                    std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_did_not_start"))));
            }
            return makeReadyFuture(VoicePreviewPlayback{Promise<void>().future()});
        },
        [] { return makeReadyFuture(); });
}

struct Step {
    EnglishDialect dialect = EnglishDialect::us;
    TutorVoiceGender gender = female;
    // With Flite installed an Enhanced voice is picked; without it a Basic one, which asks for the
    // consent.
    bool flite = true;
    bool failedSample = false;
    // The saved voices' engine is broken: no espeak-ng voice is listed.
    bool espeakBroken = false;
    // The saved voice, Flite's first of the role, is damaged; Flite's other voices still work.
    bool fliteVoiceDamaged = false;
    // The espeak-ng variants installed per dialect.
    std::vector<int> variants = {1, 2, 3, 4};
    // Without: the best voice of the dialect is selected; with: none (a learner's first visit).
    bool nothingSelected = false;
    // The conversation's change of the voice, not the wizard's step.
    bool voiceChangeOnly = false;
};

QString confirmKey(const Step& step) {
    return QStringLiteral("confirm-") + tutorVoiceGenderName(step.gender) + QStringLiteral("-voice");
}

QString nameOf(const Step& step) {
    return QStringLiteral("%1-%2-%3%4%5%6%7")
        .arg(englishDialectName(step.dialect), tutorVoiceGenderName(step.gender),
             step.flite ? QStringLiteral("enhanced") : QStringLiteral("basic-consent"),
             step.failedSample ? QStringLiteral("-sample-failed") : QString(),
             step.espeakBroken ? QStringLiteral("-espeak-broken") : QString(),
             step.fliteVoiceDamaged ? QStringLiteral("-flite-voice-damaged") : QString(),
             step.voiceChangeOnly ? QStringLiteral("-voice-change") : QString());
}

OnboardingPresentationState stateOf(const Step& step) {
    std::vector<SystemVoice> installed = installedVoices(step.gender, step.flite, step.variants);
    if (step.espeakBroken) {
        std::erase_if(installed, [](const SystemVoice& v) { return v.id().startsWith(QLatin1String("espeak-ng:")); });
    }
    std::optional<SystemVoice> damaged;
    if (step.fliteVoiceDamaged) {
        const auto flite = std::find_if(installed.begin(), installed.end(),
                                        [](const SystemVoice& v) { return v.quality() == VoiceQuality::enhanced; });
        damaged = *flite;
        installed.erase(flite);
    }
    OnboardingPresentationState state;
    state.stage = step.gender == female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
    state.dialect = step.dialect;
    state.gender = step.gender;
    state.voices = offeredVoices(step.dialect, installed, std::nullopt, VoiceSelectionSession::maximumOfferedVoices);
    state.kind = state.voices.empty() ? Kind::voiceMissing : Kind::voiceSelection;
    state.voiceChangeOnly = step.voiceChangeOnly;
    state.primaryAction = state.voices.empty() ? Action::recheckVoices : Action::selectVoice;
    if (step.espeakBroken) {
        state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("espeak-ng:"));
        state.typedPracticeOffered = true;
    } else if (damaged) {
        // The saved voice is gone from the list, so nothing is selected.
        state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("flite:"));
        state.unusableVoices = {*damaged};
        state.damagedVoices = {*damaged};
        state.typedPracticeOffered = true;
    } else if (!step.nothingSelected) {
        // The best voice of the dialect: the first of its own in the list.
        state.selectedVoiceId = groupVoicesForDisplay(step.dialect, state.voices).primary.front().id();
    }
    return state;
}

// The least canvas of the program's window: a lower window lays the page out at its own height
// down to 700.
constexpr QSize windowCanvas{1180, 700};

// The window sizes the voice step is looked at in: the design's, the window on a 1366 x 768
// screen, and the lowest that still lays the page out at its own height.
struct WindowSize {
    QSize size;
    const char* name;
};
const std::vector<WindowSize> windowSizes{
    {{1440, 1004}, "1440x1004"}, {{1366, 744}, "1366x768"}, {{1366, 700}, "h700"}};

// The espeak-ng variants this computer's catalogue lists per dialect.
std::vector<int> machineVariants(TutorVoiceGender gender) {
    return gender == female ? std::vector<int>{1, 3, 5} : std::vector<int>{6, 7, 8};
}

enum class Row { first, third, last };

const char* rowName(Row row) {
    switch (row) {
    case Row::first: return "first";
    case Row::third: return "third";
    case Row::last: return "last";
    }
    return "";
}

class VoiceStepLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    void TearDown() override {
        close();
        view = nullptr;
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    // The page in the window's viewport onto the design canvas, at `window`'s size.
    // `canvas` is the least size of the canvas: the design's by default, the program's window's
    // (windowCanvas) for a page laid out in a smaller window as the learner sees it.
    OnboardingPresentationView& show(const Step& step, const LocaleId& locale, QSize window = {1440, 1004},
                                     QSize canvas = {1440, 1004}) {
        installInterfaceLocale(locale);
        preview = previewSession(step.failedSample);
        const OnboardingPresentationState state = stateOf(step);
        if (step.failedSample && state.selectedVoiceId) {
            for (const SystemVoice& voice : state.voices) {
                if (voice.id() == *state.selectedVoiceId) {
                    preview->preview(voice).ignore();
                }
            }
            scheduler.runUntilIdle();
        }
        close();
        OnboardingPresentationActions actions{
            .setBasicConsent = [this](bool consent) {
                ++consents;
                // The wizard's answer: the same step with the consent given.
                OnboardingPresentationState next = view->state();
                next.basicConsentGiven = consent;
                view->setState(next);
            },
            .performPrimaryAction = [](Action) { return makeReadyFuture(); },
            .performSecondaryAction = [](Action) {},
            .selectVoice = [this](const SystemVoice& chosen) {
                // The wizard's answer: the voice selected, its consent not yet given.
                OnboardingPresentationState next = view->state();
                next.selectedVoiceId = chosen.id();
                next.basicConsentGiven = false;
                view->setState(next);
            }};
        view = new OnboardingPresentationView(state, [] {}, actions, preview, &keys);
        viewport = std::make_unique<DesignCanvasViewport>(view, canvas);
        viewport->resize(window);
        viewport->show();
        settle();
        return *view;
    }
    // The window goes with the focus where the test left it (a control showing its ring, often), as
    // the program's window goes at the end of a run.
    void close() { viewport.reset(); }
    // As the event loop's next turns would: a change deep in the page reaches the column's layout
    // one turn per level.
    static void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    VoiceSelectionPanel* panel() const { return dynamic_cast<VoiceSelectionPanel*>(view->panel()); }
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : view->findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget); typed && widget->isVisibleTo(view)) {
                return typed;
            }
        }
        return nullptr;
    }
    // The widget's box on the page, with room for its focus ring (2 px outside, 2 px wide).
    QRect onPage(const QWidget* widget, int ring = 4) const {
        return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()).adjusted(-ring, -ring, ring, ring);
    }
    void screenshot(const QString& name) const {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/voice-step-layout");
        QDir().mkpath(folder);
        EXPECT_TRUE(viewport->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }
    // The window as a screen of device pixel ratio `ratio` shows it.
    void screenshotAt(const QString& name, qreal ratio) const {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/voice-step-layout/windows");
        QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        viewport->render(&image);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral("@%1x.png").arg(static_cast<int>(ratio));
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Little compression: written quickly, looked at once.
        EXPECT_TRUE(image.save(file, "PNG", 90)) << file.toStdString();
    }
    // A key pressed where the keyboard focus is, and the page settled after it.
    static void pressKey(Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        test::pressKey(key);
        settle();
    }
    VoiceCatalogList* list() const {
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<VoiceCatalogList*>(widget); found != nullptr && found->isVisibleTo(view)) {
                return found;
            }
        }
        return nullptr;
    }
    VoiceOption* row(const QString& voiceId) const {
        for (VoiceOption* each : list()->rows()) {
            if (each->voice().id() == voiceId) {
                return each;
            }
        }
        return nullptr;
    }
    // Selects the voice as a click on its row does, after the learner scrolled the row into sight.
    void choose(const QString& voiceId) {
        list()->scrollArea()->ensureWidgetVisible(row(voiceId), 0, 0);
        OnboardingPresentationState next = view->state();
        next.selectedVoiceId = voiceId;
        view->setState(next);
        settle();
    }

    VirtualScheduler scheduler;
    std::shared_ptr<VoicePreviewSession> preview;
    std::unique_ptr<DesignCanvasViewport> viewport;
    OnboardingPresentationView* view = nullptr;
    QHash<QString, QString> keys;
    int consents = 0;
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
    const QString keyboardShots = QStringLiteral("keyboard-route");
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
                        screenshotAt(keyboardShots + QLatin1Char('/') + name + QStringLiteral("-consented"), 1);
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
                for (const qreal ratio : {1.0, 2.0}) {
                    if (ratio == 1 || (route.gender == female && std::string(code) == "ru" &&
                                       window.size == QSize(1366, 700))) {
                        screenshotAt(keyboardShots + QLatin1Char('/') + name + QStringLiteral("-confirm-focused"), ratio);
                    }
                }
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

// The voice steps as the program's window shows them at each height, in English and German, before
// and after choosing the third Basic voice of the dialect (at device pixel ratio 2 too for the UK
// steps), in voice-step-layout/windows.
TEST_F(VoiceStepLayoutTest, ScreenshotsOfTheVoiceStepsInTheProgramsWindows) {
    for (const WindowSize& window : windowSizes) {
        for (const QString& code : {QStringLiteral("en"), QStringLiteral("de")}) {
            for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
                for (const TutorVoiceGender gender : {female, male}) {
                    for (const bool flite : {true, false}) {
                        const Step step{.dialect = dialect, .gender = gender, .flite = flite,
                                        .variants = machineVariants(gender), .nothingSelected = true};
                        const QString name = QStringLiteral("%1-%2-%3-%4-%5")
                                                 .arg(code, englishDialectName(dialect), tutorVoiceGenderName(gender),
                                                      flite ? QStringLiteral("flite") : QStringLiteral("no-flite"),
                                                      QString::fromLatin1(window.name));
                        const std::vector<qreal> ratios =
                            dialect == EnglishDialect::uk ? std::vector<qreal>{1, 2} : std::vector<qreal>{1};
                        show(step, LocaleId(code), window.size, windowCanvas);
                        for (const qreal ratio : ratios) {
                            screenshotAt(name + QStringLiteral("-before"), ratio);
                        }
                        const std::vector<SystemVoice> own = groupVoicesForDisplay(dialect, view->state().voices).primary;
                        std::vector<SystemVoice> basic;
                        std::copy_if(own.begin(), own.end(), std::back_inserter(basic),
                                     [](const SystemVoice& v) { return v.quality() == VoiceQuality::basic; });
                        ASSERT_GE(basic.size(), 3U);
                        choose(basic[2].id());
                        for (const qreal ratio : ratios) {
                            screenshotAt(name + QStringLiteral("-basic-chosen"), ratio);
                        }
                    }
                }
            }
        }
    }
    // Where even the shortest list leaves too little room, the column scrolls: a failed sample of a
    // Basic voice in the lowest window, at its top and with the consent ticked and confirm focused.
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de")}) {
        const Step step{.dialect = EnglishDialect::us, .gender = male, .flite = false, .failedSample = true,
                        .variants = machineVariants(male)};
        show(step, LocaleId(code), QSize(1366, 700), windowCanvas);
        QApplication::setActiveWindow(viewport.get());
        ASSERT_TRUE(panel()->columnScrolls());
        const QString name = code + QStringLiteral("-us-male-no-flite-sample-failed-h700");
        screenshotAt(name, 1);
        screenshotAt(name, 2);
        OnboardingPresentationState next = view->state();
        next.basicConsentGiven = true;
        view->setState(next);
        settle();
        element(confirmKey(step))->setFocus(Qt::TabFocusReason);
        settle();
        screenshotAt(name + QStringLiteral("-confirm-focused"), 1);
    }
}

// The steps whose voices cannot be used, in English, German, Russian and Japanese, in the windows
// on a 1366 x 768 screen and in the lowest, at device pixel ratio 1 (and 2 for Russian in the
// lowest), in voice-step-layout/windows: a saved Flite voice damaged while Flite's other voices
// work (its heading names the voice, the list offers the voices that work), and the espeak-ng
// voices broken with and without Flite's. The commands repair them; the column scrolls there, and
// "Practise by typing" shows whole once the keyboard reaches it.
TEST_F(VoiceStepLayoutTest, ScreenshotsOfTheStepsWhoseVoicesCannotBeUsed) {
    const std::vector<Step> steps{
        {.dialect = EnglishDialect::us, .gender = female, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(female)},
        {.dialect = EnglishDialect::us, .gender = male, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(male)},
        {.dialect = EnglishDialect::uk, .gender = male, .flite = true, .espeakBroken = true},
        {.dialect = EnglishDialect::uk, .gender = female, .flite = false, .espeakBroken = true},
    };
    const std::vector<WindowSize> lowWindows{{{1366, 744}, "1366x744"}, {{1366, 700}, "1366x700"}};
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("ja")}) {
        for (const WindowSize& window : lowWindows) {
            for (const Step& step : steps) {
                SCOPED_TRACE(code.toStdString() + " " + window.name + " " + nameOf(step).toStdString());
                show(step, LocaleId(code), window.size, windowCanvas);
                ASSERT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
                const QString name = QStringLiteral("unusable-%1-%2-%3").arg(code, nameOf(step), QString::fromLatin1(window.name));
                screenshotAt(name, 1);
                if (code == QStringLiteral("ru") && window.size.height() == 700 && step.fliteVoiceDamaged &&
                    step.gender == female) {
                    screenshotAt(name, 2);
                }
                QApplication::setActiveWindow(viewport.get());
                QWidget* practise = element(QStringLiteral("voice-practise-typing"));
                ASSERT_NE(practise, nullptr);
                practise->setFocus(Qt::TabFocusReason);
                settle();
                EXPECT_EQ(visiblePart(practise, viewport->viewport()), practise->rect());
                screenshotAt(name + QStringLiteral("-practise-focused"), 1);
            }
        }
    }
}

// The pictures of the voice steps that the closing note of the work shows, in English, German and
// Japanese, at the design size and on a 1366 x 768 screen before and after its one scroll.
TEST_F(VoiceStepLayoutTest, ScreenshotsOfTheVoiceSteps) {
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ja")}) {
        const LocaleId locale(code);
        for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
            for (const TutorVoiceGender gender : {female, male}) {
                for (const bool flite : {true, false}) {
                    const Step step{.dialect = dialect, .gender = gender, .flite = flite};
                    const QString name = code + QLatin1Char('-') + nameOf(step);
                    show(step, locale);
                    screenshot(name + QStringLiteral("-1440x1004"));
                    show(step, locale, QSize(1366, 768));
                    screenshot(name + QStringLiteral("-1366x768-top"));
                    QWidget* confirm = element(confirmKey(step));
                    ASSERT_NE(confirm, nullptr);
                    viewport->reveal(confirm);
                    QApplication::processEvents();
                    const QRect shown(confirm->mapTo(viewport->viewport(), QPoint(0, 0)), confirm->size());
                    EXPECT_TRUE(viewport->viewport()->rect().contains(shown.adjusted(-4, -4, 4, 4))) << name.toStdString();
                    screenshot(name + QStringLiteral("-1366x768-scrolled"));
                }
            }
        }
    }
    const LocaleId english(QStringLiteral("en"));
    show({.dialect = EnglishDialect::uk, .gender = male, .flite = true, .espeakBroken = true}, english);
    screenshot(QStringLiteral("en-uk-male-espeak-broken-1440x1004"));
    show({.dialect = EnglishDialect::us, .gender = female, .flite = false, .espeakBroken = true}, english);
    screenshot(QStringLiteral("en-us-female-espeak-broken-no-voice-1440x1004"));
}

}  // namespace
}  // namespace quorbel
