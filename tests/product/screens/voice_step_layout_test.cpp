// The voice step as a whole page, in every interface language: what a learner must reach (the
// consent box, "Use this voice", "Practise by typing") stays on the design's 900-high work surface
// without anything but the list scrolling, and the keyboard reaches it in a few presses.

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
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScrollArea>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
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
// dialect, and the Flite voices when `flite` is installed.
std::vector<SystemVoice> installedVoices(TutorVoiceGender gender, bool flite) {
    const bool isFemale = gender == female;
    const QString kind = isFemale ? QStringLiteral("Female") : QStringLiteral("Male");
    const QString variant = isFemale ? QStringLiteral("f") : QStringLiteral("m");
    std::vector<SystemVoice> voices;
    for (int number = 1; number <= 4; ++number) {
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
};

QString confirmKey(const Step& step) {
    return QStringLiteral("confirm-") + tutorVoiceGenderName(step.gender) + QStringLiteral("-voice");
}

QString nameOf(const Step& step) {
    return QStringLiteral("%1-%2-%3%4%5")
        .arg(englishDialectName(step.dialect), tutorVoiceGenderName(step.gender),
             step.flite ? QStringLiteral("enhanced") : QStringLiteral("basic-consent"),
             step.failedSample ? QStringLiteral("-sample-failed") : QString(),
             step.espeakBroken ? QStringLiteral("-espeak-broken") : QString());
}

OnboardingPresentationState stateOf(const Step& step) {
    std::vector<SystemVoice> installed = installedVoices(step.gender, step.flite);
    if (step.espeakBroken) {
        std::erase_if(installed, [](const SystemVoice& v) { return v.id().startsWith(QLatin1String("espeak-ng:")); });
    }
    OnboardingPresentationState state;
    state.stage = step.gender == female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
    state.dialect = step.dialect;
    state.gender = step.gender;
    state.voices = offeredVoices(step.dialect, installed, std::nullopt, VoiceSelectionSession::maximumOfferedVoices);
    state.kind = state.voices.empty() ? Kind::voiceMissing : Kind::voiceSelection;
    state.primaryAction = state.voices.empty() ? Action::recheckVoices : Action::selectVoice;
    if (step.espeakBroken) {
        state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("espeak-ng:"));
        state.typedPracticeOffered = true;
    } else {
        // The best voice of the dialect: the first of its own in the list.
        state.selectedVoiceId = groupVoicesForDisplay(step.dialect, state.voices).primary.front().id();
    }
    return state;
}

class VoiceStepLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    void TearDown() override {
        viewport.reset();
        view = nullptr;
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    // The page in the window's viewport onto the design canvas, at `window`'s size.
    OnboardingPresentationView& show(const Step& step, const LocaleId& locale, QSize window = {1440, 1004}) {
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
        viewport.reset();
        OnboardingPresentationActions actions{
            .setBasicConsent = [this, state](bool consent) {
                ++consents;
                // The wizard's answer: the same step with the consent given.
                OnboardingPresentationState next = state;
                next.basicConsentGiven = consent;
                view->setState(next);
            },
            .performPrimaryAction = [](Action) { return makeReadyFuture(); },
            .performSecondaryAction = [](Action) {}};
        view = new OnboardingPresentationView(state, [] {}, actions, preview, &keys);
        viewport = std::make_unique<DesignCanvasViewport>(view, QSize(1440, 1004));
        viewport->resize(window);
        viewport->show();
        QApplication::processEvents();
        QApplication::processEvents();
        return *view;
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
    };
    for (const LocaleId& locale : everyLocale) {
        for (const Step& step : steps) {
            SCOPED_TRACE(locale.toString().toStdString() + " " + nameOf(step).toStdString());
            show(step, locale);
            ASSERT_NE(panel(), nullptr);
            // Nothing scrolls but the list (or the help's box).
            EXPECT_EQ(panel()->findChildren<QScrollArea*>().size(), 1);
            EXPECT_GE(panel()->listBoxHeight(), VoiceCatalogList::minimumBoxHeight);
            for (const QString& id : {QStringLiteral("voice-basic-consent"), confirmKey(step),
                                      QStringLiteral("voice-practise-typing"), QStringLiteral("voice-sample-retry"),
                                      QStringLiteral("voice-reinstall-command")}) {
                if (QWidget* shown = element(id)) {
                    EXPECT_TRUE(surface.contains(onPage(shown)))
                        << id.toStdString() << " at " << onPage(shown).y() << "+" << onPage(shown).height();
                }
            }
            if (!step.espeakBroken) {
                ASSERT_NE(element(confirmKey(step)), nullptr);
            }
            if (!step.flite && !step.espeakBroken) {
                ASSERT_NE(element(QStringLiteral("voice-basic-consent")), nullptr);
            }
            if (step.espeakBroken) {
                ASSERT_NE(element(QStringLiteral("voice-practise-typing")), nullptr);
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
    // Back, the how-to, the voices (one stop), "Show me how", the consent check, its link, confirm.
    EXPECT_EQ(stops, (QStringList{"back-button", "voice-download-callout-toggle", "select-voice-espeak-ng:en-gb+f1",
                                  "voice-download-group-howto", "voice-basic-consent-check", "voice-basic-consent-howto",
                                  confirmKey(step)}))
        << stops.join(QLatin1String(" > ")).toStdString();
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
