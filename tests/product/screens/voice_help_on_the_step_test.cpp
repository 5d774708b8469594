// The help for installing better voices on the voice step as a learner meets it in the window of a
// 1366 x 768 screen: folded and unfolded, after "Copy command" and after "Check again", with and
// without Flite, in English and German; the speech step whose model is missing beside it.

#include "product/screens/onboarding/onboarding_presentation_view.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/services/voices/better_voices.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/keyboard_focus.h"
#include "tests/product/screens/onboarding_presentation_samples.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using Action = OnboardingPresentationAction;
using test::focusedKey;

// The window on a 1366 x 768 screen, under its title bar, and the host's smallest canvas.
constexpr QSize smallWindow{1366, 744};
constexpr QSize canvasMinimum{1180, 700};

// The English voices of a role as this computer lists them: three espeak-ng voices per dialect, and
// the Flite voices of the gender when `flite` is installed.
std::vector<SystemVoice> voicesOfRole(TutorVoiceGender gender, bool flite) {
    const bool isFemale = gender == TutorVoiceGender::female;
    const QString kind = isFemale ? QStringLiteral("Female") : QStringLiteral("Male");
    std::vector<SystemVoice> voices;
    // The numbers 1, 3 and 5 yield six voices, a US and a GB one per number: female number 1 gives
    // `espeak-ng:en-us+f1` and `espeak-ng:en-gb+f1`.
    for (const int number : {1, 3, 5}) {
        const QString variant = (isFemale ? QStringLiteral("f") : QStringLiteral("m")) + QString::number(number);
        voices.emplace_back(QStringLiteral("espeak-ng:en-us+") + variant,
                            QStringLiteral("English (America), %1 %2").arg(kind).arg(number), QStringLiteral("en-US"),
                            gender, VoiceQuality::basic);
        voices.emplace_back(QStringLiteral("espeak-ng:en-gb+") + variant,
                            QStringLiteral("English (Great Britain), %1 %2").arg(kind).arg(number),
                            QStringLiteral("en-GB"), gender, VoiceQuality::basic);
    }
    if (flite) {
        for (const KnownBetterVoice& better : knownBetterVoices()) {
            if (better.gender == gender) {
                // `mid(6)` drops the first six characters, so a name such as "Flite SLT" gives the
                // id `flite:slt`.
                voices.emplace_back(QStringLiteral("flite:") + better.name.mid(6).toLower(), better.name, better.locale,
                                    gender, VoiceQuality::enhanced);
            }
        }
    }
    return voices;
}

// Builds the page state of one voice step. The gender picks the stage, and the voices of both
// dialects go through `offeredVoices` with the session's maximum, so the rows a test meets are
// what that function returns, not the raw list above.
OnboardingPresentationState voiceStep(EnglishDialect dialect, TutorVoiceGender gender, bool flite) {
    OnboardingPresentationState state;
    state.stage = gender == TutorVoiceGender::female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
    state.kind = Kind::voiceSelection;
    state.primaryAction = Action::selectVoice;
    state.dialect = dialect;
    state.gender = gender;
    state.voices = offeredVoices(dialect, voicesOfRole(gender, flite), std::nullopt,
                                 VoiceSelectionSession::maximumOfferedVoices);
    return state;
}

// Each `show` puts a new page view into a viewport of the small window. The fixture keeps a raw
// pointer to the view and does not delete it itself, so `view` must not be used once `viewport` is
// reset. Work waits in two places: Qt's event queue, which `settle` drains, and the virtual
// scheduler, which a test moves with `advance` or `runUntilIdle`.
class VoiceHelpOnTheStepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        // A case may read a text before it shows anything.
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    // The order matters: the page goes first, then the scheduler runs what is left on it, and the
    // global texts and locale are reset last, when no page of this fixture can read them. English
    // goes back in because a test may end in German or Russian.
    void TearDown() override {
        viewport.reset();
        view = nullptr;
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    void show(const OnboardingPresentationState& state, const QString& locale = QStringLiteral("en")) {
        show(state, LocaleId(locale));
    }
    // The locale is installed before the new view is built, so that its texts come out in that
    // language. The page of an earlier call is dropped, which lets a test call this in a loop;
    // widget pointers taken from that page are dead afterwards.
    void show(const OnboardingPresentationState& state, const LocaleId& locale) {
        installInterfaceLocale(locale);
        viewport.reset();
        OnboardingPresentationActions actions{
            .setBasicConsent = [](bool) {},
            .performPrimaryAction = [this](Action action) {
                // `recheck` is read when the action runs, not when the view is built, so a test
                // can set or replace it after `show`. With no function set, and for other actions,
                // the answer is a finished future.
                return action == Action::recheckVoices && recheck ? recheck() : makeReadyFuture();
            },
            .performSecondaryAction = [](Action) {}};
        // The view gets the address of `keys`. That member is declared after `viewport` and would
        // be destroyed before it, so the explicit reset in TearDown has to stay: it ends the page
        // while the map still exists.
        view = new OnboardingPresentationView(state, [] {}, actions, nullptr, &keys);
        viewport = std::make_unique<DesignCanvasViewport>(view, canvasMinimum);
        viewport->resize(smallWindow);
        viewport->show();
        settle();
    }
    // Handling one event can post another, such as a layout request after a text change, hence
    // several rounds. This does not move the virtual scheduler: a timer waiting there needs
    // `advance` first.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
    // Finds a widget by object name, passing over matches of another type and those hidden inside
    // the view. Null can therefore mean absent, hidden or not a `W`; with the default QWidget a
    // type mismatch cannot pass for absence.
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : view->findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget); typed && widget->isVisibleTo(view)) {
                return typed;
            }
        }
        return nullptr;
    }
    VoiceDownloadCallout* callout() const { return element<VoiceDownloadCallout>(QStringLiteral("voice-download-callout")); }
    // Unlike `element`, this takes the first scroll area of that name whether it is visible or
    // not. The test of the help card also uses it on the page without voices.
    QScrollArea* list() const { return view->findChild<QScrollArea*>(VoiceCatalogList::scrollAreaName); }
    // Sends press and release straight to the widget's centre without a hit test, so a control
    // scrolled out of the list still gets them. Whether a learner could see it has to be checked
    // with `shownInList`.
    static void click(QWidget& widget) {
        const QPointF local = QRectF(widget.rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, local, widget.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, widget.mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&widget, &release);
        settle();
    }
    // A key pressed where the keyboard focus is, and the page settled after it.
    static void pressKey(Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        test::pressKey(key);
        settle();
    }
    // The header is a toggle, so the help must be folded before this call: on an open one the
    // click would fold it and the second ASSERT would fail. A failed ASSERT leaves this helper
    // only, and the calling test goes on.
    void unfoldHelp() {
        ASSERT_NE(callout(), nullptr);
        click(*callout()->header());
        ASSERT_TRUE(callout()->isExpanded());
    }
    // Scrolls the list until `widget` (inside it) is in view.
    void bringIntoList(QWidget* widget) {
        list()->ensureWidgetVisible(widget, 0, 24);
        settle();
    }
    // Maps the widget into the coordinates of the list's viewport and asks for its whole box, so a
    // control cut off by one pixel counts as not shown. `mapTo` needs `widget` to be a descendant
    // of that viewport.
    bool shownInList(QWidget* widget) const {
        const QRect box(widget->mapTo(list()->viewport(), QPoint(0, 0)), widget->size());
        return list()->viewport()->rect().contains(box);
    }
    // The window as drawn at device pixel ratios 1 and 2.
    void screenshot(const QString& name) const {
        // The pictures land beside the test program and are not compared with anything; the one
        // check is that saving worked. A later run overwrites files of the same name.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/voice-help-on-the-step");
        QDir().mkpath(folder);
        for (const int ratio : {1, 2}) {
            QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            // At ratio 2 the 1366 x 744 window gets an image of 2732 x 1488 pixels. Setting the
            // ratio before rendering keeps the painter in window coordinates, so the same layout
            // is drawn finer instead of filling a quarter of the image.
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            viewport->render(&image);
            EXPECT_TRUE(image.save(folder + QStringLiteral("/%1@%2x.png").arg(name).arg(ratio))) << name.toStdString();
        }
    }

    VirtualScheduler scheduler;
    std::unique_ptr<DesignCanvasViewport> viewport;
    OnboardingPresentationView* view = nullptr;
    QHash<QString, QString> keys;
    std::function<Future<void>()> recheck;
};

// "Check again" through the whole step, with the wizard's answer arriving before the check ends,
// as the voice catalogue delivers it: nothing new says "Still not installed"; the Flite voices
// arriving show in the list, and the help goes with nothing left to install.
TEST_F(VoiceHelpOnTheStepTest, CheckAgainShowsWhatTheCheckFound) {
    const OnboardingPresentationState without = voiceStep(EnglishDialect::us, TutorVoiceGender::female, false);
    show(without);
    unfoldHelp();
    int checks = 0;
    recheck = [&checks] {
        ++checks;
        Promise<void> done;
        Future<void> future = done.future();
        // The future is taken before the promise is moved away. The timer's callback then owns the
        // promise through a shared pointer, which keeps it alive after this function returns and
        // lets the callback be copied.
        Scheduler::current().startTimer(Milliseconds(40), [done = std::make_shared<Promise<void>>(std::move(done))] {
            done->complete();
        });
        return future;
    };
    auto* again = element<R11Cta>(QStringLiteral("voice-recheck"));
    ASSERT_NE(again, nullptr);
    click(*again);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(element(QStringLiteral("voice-recheck-result")), nullptr);
    // `advance(40)` reaches the timer, `runUntilIdle` runs what waits on the completed future, and
    // `settle` lets the widgets catch up. Until then the check is pending, which is why no result
    // was expected just before.
    scheduler.advance(40);
    scheduler.runUntilIdle();
    settle();
    auto* result = element<Text>(QStringLiteral("voice-recheck-result"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(), "Still not installed");

    // Installed meanwhile: the wizard's new voices come, then the check ends.
    const OnboardingPresentationState with = voiceStep(EnglishDialect::us, TutorVoiceGender::female, true);
    // `with` is captured by reference, so it must live until the timer has fired, which happens in
    // the `advance(40)` below.
    recheck = [this, &with] {
        Promise<void> done;
        Future<void> future = done.future();
        Scheduler::current().startTimer(Milliseconds(40), [this, &with, done = std::make_shared<Promise<void>>(std::move(done))] {
            view->setState(with);
            done->complete();
        });
        return future;
    };
    click(*element<R11Cta>(QStringLiteral("voice-recheck")));
    scheduler.advance(40);
    scheduler.runUntilIdle();
    settle();
    EXPECT_EQ(callout(), nullptr);
    // The check ends on a page that already has the new voices, so its end must not bring the
    // result line back.
    EXPECT_EQ(element(QStringLiteral("voice-recheck-result")), nullptr);
    bool sltListed = false;
    for (const QWidget* widget : view->findChildren<QWidget*>()) {
        sltListed = sltListed || widget->objectName() == QStringLiteral("voice-option-us-f-flite slt");
    }
    EXPECT_TRUE(sltListed);
}

// The rows of AWB, installed or still to install, say that it speaks American pronunciations with
// a Scottish speaker's voice; no other row has such a line.
TEST_F(VoiceHelpOnTheStepTest, TheAwbRowSaysWhatItSoundsLike) {
    // Read before the first `show`, in the English that SetUp installed. The line is compared with
    // this text and with the literal, which ties the row to the right message and the message to
    // its wording.
    const QString detail = AppLocalizations::of()->voiceFliteAwbDetail();
    for (const bool flite : {true, false}) {
        SCOPED_TRACE(flite);
        show(voiceStep(EnglishDialect::uk, TutorVoiceGender::male, flite));
        const QString awb = flite ? QStringLiteral("voice-option-uk-m-flite awb") : QStringLiteral("voice-download-option-en-gb-m-flite-awb");
        auto* line = element<Text>(awb + QStringLiteral("-detail"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), detail);
        EXPECT_EQ(line->text(), "Scottish speaker, American pronunciation");
        int lines = 0;
        for (const QWidget* widget : view->findChildren<QWidget*>()) {
            // Counts over the whole page and without a visibility check, so a second such line
            // fails the test even while it is hidden.
            lines += widget->objectName().endsWith(QLatin1String("-detail")) ? 1 : 0;
        }
        EXPECT_EQ(lines, 1) << "KAL, RMS and the espeak-ng voices have none";
        // Whole inside its row, under the name.
        QWidget* row = line->parentWidget();
        while (row != nullptr && row->objectName() != awb) {
            row = row->parentWidget();
        }
        ASSERT_NE(row, nullptr);
        const QRect inRow(line->mapTo(row, QPoint(0, 0)), line->size());
        EXPECT_TRUE(row->rect().contains(inRow));
        bringIntoList(line);
        screenshot(QStringLiteral("en-uk-male-%1-awb").arg(flite ? QStringLiteral("flite") : QStringLiteral("no-flite")));
    }
}

// The open help read by keyboard follows the page: its toggle, the two Copy buttons, "Check
// again", then the list ("Show me how" before the voices); through the help the list only moves
// down, and each control shows whole in it, in English, German and Russian.
TEST_F(VoiceHelpOnTheStepTest, TheOpenHelpsTabOrderFollowsThePage) {
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru")}) {
        SCOPED_TRACE(locale.toStdString());
        show(voiceStep(EnglishDialect::uk, TutorVoiceGender::female, false), locale);
        // Qt gives keyboard focus to widgets of the active window, so without this `focusWidget()`
        // could stay null and `pressKey` would stop at its ASSERT.
        QApplication::setActiveWindow(viewport.get());
        ASSERT_NE(callout(), nullptr);
        callout()->header()->setFocus(Qt::TabFocusReason);
        settle();
        pressKey(Qt::Key_Space);
        ASSERT_TRUE(callout()->isExpanded());
        ASSERT_EQ(focusedKey(), QStringLiteral("voice-download-callout-toggle"));
        QStringList stops{focusedKey()};
        std::vector<int> listAt{list()->verticalScrollBar()->value()};
        // Ends at the first voice's button, which the expected order reaches after five presses.
        // The limit of 8 ends the loop when the focus never gets there. `listAt` grows with
        // `stops`, so equal indexes belong together.
        for (int press = 0; press < 8 && !stops.back().startsWith(QLatin1String("select-voice-")); ++press) {
            pressKey(Qt::Key_Tab);
            stops.append(focusedKey());
            listAt.push_back(list()->verticalScrollBar()->value());
            // Sizes 2, 3 and 4 stand for the two Copy buttons and "Check again", the stops inside
            // the help after its toggle.
            if (stops.size() <= 4) {
                EXPECT_TRUE(shownInList(QApplication::focusWidget())) << stops.back().toStdString();
            }
            if (locale == QStringLiteral("ru")) {
                screenshot(QStringLiteral("ru-no-flite-open-help-tab-%1").arg(stops.size() - 1));
            }
        }
        EXPECT_EQ(stops, (QStringList{"voice-download-callout-toggle", "voice-install-command-copy",
                                      "voice-install-command-as-root-copy", "voice-recheck",
                                      "voice-download-group-howto", "select-voice-espeak-ng:en-gb+f1"}))
            << stops.join(QLatin1String(" > ")).toStdString();
        ASSERT_GE(listAt.size(), 4U);
        // Compares the scroll positions of the four stops inside the help. Equal neighbours pass:
        // 0, 0, 40, 90 is sorted, while 0, 40, 30, 90 is not. The move on to "Show me how" may go
        // back up and is left out.
        EXPECT_TRUE(std::is_sorted(listAt.begin(), listAt.begin() + 4)) << "the list jumps back up inside the help";
    }
}

// In every interface language, the help's card lies inside the view that holds it, with room for
// the ring of its focused toggle, and holds all of its content: in the list (voices listed, none of
// them Flite's) and in the box that stands in for the list without voices.
TEST_F(VoiceHelpOnTheStepTest, TheHelpCardFitsItsViewInEveryLanguage) {
    // Starts from an ordinary step so that stage, dialect and gender agree, then turns it into the
    // page without voices. There the help is expected open from the start, so the loop unfolds it
    // in the listed case alone.
    OnboardingPresentationState none = voiceStep(EnglishDialect::uk, TutorVoiceGender::female, false);
    none.voices.clear();
    none.kind = Kind::voiceMissing;
    none.primaryAction = Action::recheckVoices;
    for (const LocaleId& locale : AppLocalizations::supportedLocales()) {
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(locale.toString().toStdString() + (listed ? " in the list" : " without voices"));
            show(listed ? voiceStep(EnglishDialect::uk, TutorVoiceGender::female, false) : none, locale);
            if (listed) {
                unfoldHelp();
            }
            VoiceDownloadCallout* card = callout();
            ASSERT_NE(card, nullptr);
            ASSERT_TRUE(card->isExpanded());
            QApplication::setActiveWindow(viewport.get());
            card->header()->setFocus(Qt::TabFocusReason);
            settle();
            const QWidget* view = list()->viewport();
            // The toggle's ring: 2 px wide, 2 px outside it.
            const QRect withRing = QRect(card->mapTo(view, QPoint(0, 0)), card->size()).adjusted(-4, 0, 4, 0);
            EXPECT_GE(withRing.left(), 0);
            EXPECT_LE(withRing.right(), view->rect().right())
                << "a card " << card->width() << " wide from " << card->mapTo(view, QPoint(0, 0)).x()
                << " in a view " << view->width() << " wide";
            for (const QWidget* part : card->findChildren<QWidget*>()) {
                if (part->isVisibleTo(card)) {
                    const QRect inCard(part->mapTo(card, QPoint(0, 0)), part->size());
                    EXPECT_TRUE(inCard.left() >= 0 && inCard.right() <= card->rect().right())
                        << part->objectName().toStdString() << " " << inCard.x() << "+" << inCard.width() << " in "
                        << card->width();
                }
            }
            if (locale.toString() == QStringLiteral("ru")) {
                screenshot(QStringLiteral("ru-help-card-") + (listed ? QStringLiteral("in-the-list")
                                                                     : QStringLiteral("without-voices")));
            }
        }
    }
}

// The pictures follow one course, each state built on the one before: folded, unfolded, copied,
// checked again. With Flite the help is absent, so that round ends after the first picture.
TEST_F(VoiceHelpOnTheStepTest, Screenshots) {
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
        for (const bool flite : {false, true}) {
            const QString name = locale + (flite ? QStringLiteral("-flite") : QStringLiteral("-no-flite"));
            show(voiceStep(EnglishDialect::uk, TutorVoiceGender::male, flite), locale);
            screenshot(name + QStringLiteral("-folded"));
            if (flite) {
                EXPECT_EQ(callout(), nullptr) << "nothing left to install";
                continue;
            }
            unfoldHelp();
            screenshot(name + QStringLiteral("-unfolded"));
            TerminalCommandLine* command = callout()->commandLine();
            ASSERT_NE(command, nullptr);
            bringIntoList(callout()->commands());
            EXPECT_TRUE(shownInList(command));
            click(*command->copyButton());
            EXPECT_TRUE(command->showsCopied());
            screenshot(name + QStringLiteral("-copied"));
            // Lets the whole feedback time of the Copy button pass in virtual time, so that the
            // later picture shows the check's result without it.
            scheduler.advance(TerminalCommandLine::copiedFeedbackMs);
            settle();
            recheck = [] { return makeReadyFuture(); };
            auto* again = element<R11Cta>(QStringLiteral("voice-recheck"));
            ASSERT_NE(again, nullptr);
            click(*again);
            scheduler.runUntilIdle();
            settle();
            auto* result = element(QStringLiteral("voice-recheck-result"));
            ASSERT_NE(result, nullptr);
            bringIntoList(result);
            EXPECT_TRUE(shownInList(result));
            screenshot(name + QStringLiteral("-checked-again"));
        }
        for (const auto& sample : test::onboardingPresentationSamples(EnglishDialect::uk)) {
            if (sample.name == QStringLiteral("speech-language-missing-no-pane")) {
                show(sample.state, locale);
                screenshot(locale + QStringLiteral("-speech-model-missing"));
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
