// Every screen that shows a terminal command, in every interface language and in the program's
// lower windows: the command shows whole, on one line, inside its box and inside what the window
// (or the list it lies in) shows across, with the copy button beside it or, where the row is too
// narrow, under it. A learner who types the command as read types the right one.

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/learner_language_service.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/conversation/conversation_screen_layout.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/services/voices/voice_engines.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/onboarding_presentation_samples.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>

#include <cmath>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using Action = OnboardingPresentationAction;

// The window of a 1366 x 768 screen under its title bar, the lowest that lays a screen out at its
// own height, and the host's smallest canvas.
const QSize lowerWindows[] = {{1366, 744}, {1366, 700}};
constexpr QSize hostCanvasMinimum{1180, 700};

// The screens that show a command.
enum class Screen { speechSetUp, conversationNotice, voiceDownloadHelp, damagedVoices };

const char* screenName(Screen screen) {
    switch (screen) {
    case Screen::speechSetUp: return "speech set-up";
    case Screen::conversationNotice: return "conversation notice";
    case Screen::voiceDownloadHelp: return "voice download help";
    case Screen::damagedVoices: return "damaged voices";
    }
    return "";
}

// This computer's UK female voices: three espeak-ng voices per dialect, no Flite.
std::vector<SystemVoice> basicVoices() {
    std::vector<SystemVoice> voices;
    for (const int number : {1, 3, 5}) {
        const QString variant = QStringLiteral("f") + QString::number(number);
        voices.emplace_back(QStringLiteral("espeak-ng:en-us+") + variant,
                            QStringLiteral("English (America), Female %1").arg(number), QStringLiteral("en-US"),
                            TutorVoiceGender::female, VoiceQuality::basic);
        voices.emplace_back(QStringLiteral("espeak-ng:en-gb+") + variant,
                            QStringLiteral("English (Great Britain), Female %1").arg(number), QStringLiteral("en-GB"),
                            TutorVoiceGender::female, VoiceQuality::basic);
    }
    return voices;
}

// The female voice step; with `damaged`, the saved voices' engine (espeak-ng) lists nothing.
OnboardingPresentationState femaleVoiceStep(bool damaged) {
    OnboardingPresentationState state;
    state.stage = OnboardingStage::femaleVoice;
    state.dialect = EnglishDialect::uk;
    state.gender = TutorVoiceGender::female;
    state.voices = damaged ? std::vector<SystemVoice>{}
                           : offeredVoices(EnglishDialect::uk, basicVoices(), std::nullopt,
                                           VoiceSelectionSession::maximumOfferedVoices);
    state.kind = state.voices.empty() ? Kind::voiceMissing : Kind::voiceSelection;
    state.primaryAction = state.voices.empty() ? Action::recheckVoices : Action::selectVoice;
    if (damaged) {
        state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("espeak-ng:"));
        state.typedPracticeOffered = true;
    }
    return state;
}

// The widgets of class W below `root` (these classes have no meta-object of their own, so
// findChildren cannot tell them apart).
template <class W>
std::vector<W*> all(const QWidget& root) {
    std::vector<W*> found;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<W*>(widget)) {
            found.push_back(typed);
        }
    }
    return found;
}

// The part of `widget`'s width that its ancestors up to `top` leave visible, in its own x; the
// height does not count (a list scrolled down hides a command that is still whole).
std::pair<int, int> visibleAcross(const QWidget* widget, const QWidget* top) {
    int left = 0;
    int right = widget->width();
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        const int at = widget->mapTo(up, QPoint(0, 0)).x();
        left = std::max(left, -at);
        right = std::min(right, up->width() - at);
        if (up == top) {
            break;
        }
    }
    return {left, right};
}

class TerminalCommandScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }
    void TearDown() override {
        viewport.reset();
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    static void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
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

    // The screen as the program's window of `size` shows it.
    QWidget& show(Screen screen, const LocaleId& locale, QSize size) {
        installInterfaceLocale(locale);
        viewport.reset();
        QWidget* page = nullptr;
        if (screen == Screen::conversationNotice) {
            auto* layer = new ConversationDictationLayer({}, [] { return makeReadyFuture(); }, [] {});
            layer->setFailure(102, EnglishDialect::uk);
            page = layer;
        } else {
            OnboardingPresentationState state =
                screen == Screen::speechSetUp ? speechSetUpState() : femaleVoiceStep(screen == Screen::damagedVoices);
            OnboardingPresentationActions actions{.setBasicConsent = [](bool) {},
                                                  .performPrimaryAction = [](Action) { return makeReadyFuture(); },
                                                  .performSecondaryAction = [](Action) {}};
            page = new OnboardingPresentationView(state, [] {}, actions, nullptr, &keys);
        }
        viewport = std::make_unique<DesignCanvasViewport>(page, hostCanvasMinimum);
        viewport->resize(size);
        viewport->show();
        settle();
        if (screen == Screen::voiceDownloadHelp) {
            const std::vector<VoiceDownloadCallout*> callouts = all<VoiceDownloadCallout>(*page);
            VoiceDownloadCallout* callout = callouts.empty() ? nullptr : callouts.front();
            EXPECT_NE(callout, nullptr);
            if (callout != nullptr && !callout->isExpanded()) {
                click(*callout->header());
            }
        }
        return *page;
    }
    static OnboardingPresentationState speechSetUpState() {
        for (const auto& sample : test::onboardingPresentationSamples(EnglishDialect::uk)) {
            if (sample.name == QStringLiteral("speech-language-missing-no-pane")) {
                return sample.state;
            }
        }
        ADD_FAILURE() << "no sample of the speech set-up";
        return {};
    }
    void screenshot(const QString& name) const {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/terminal-command-screens");
        QDir().mkpath(folder);
        EXPECT_TRUE(viewport->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    VirtualScheduler scheduler;
    std::unique_ptr<DesignCanvasViewport> viewport;
    QHash<QString, QString> keys;
};

TEST_F(TerminalCommandScreensTest, EveryCommandShowsWholeOnEveryScreenInEveryLanguage) {
    // The interface's 31 languages.
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        for (const QSize& size : lowerWindows) {
            for (const Screen screen : {Screen::speechSetUp, Screen::conversationNotice, Screen::voiceDownloadHelp,
                                        Screen::damagedVoices}) {
                const std::string where = locale.toString().toStdString() + " " + std::to_string(size.height()) +
                                          " " + screenName(screen);
                SCOPED_TRACE(where);
                QWidget& page = show(screen, locale, size);
                const QWidget* window = viewport->viewport();
                int lines = 0;
                for (TerminalCommandLine* line : all<TerminalCommandLine>(page)) {
                    if (!line->isVisibleTo(&page)) {
                        continue;
                    }
                    ++lines;
                    SCOPED_TRACE(line->command().toStdString());
                    Text* text = line->commandText();
                    const TextLayout& shown = text->currentLayout();
                    EXPECT_EQ(shown.displayedText(), line->command());
                    EXPECT_EQ(shown.lineCount(), 1);
                    EXPECT_FALSE(shown.didExceedMaxLines());
                    // Laid out at its whole width, not squeezed by its row.
                    EXPECT_GE(text->width(), static_cast<int>(std::ceil(shown.maxIntrinsicWidth())))
                        << line->command().toStdString() << " in " << text->width() << " px";
                    // Inside its box, and inside what the window or its list shows across.
                    EXPECT_EQ(visibleAcross(text, line->commandBox()), std::make_pair(0, text->width()))
                        << line->command().toStdString();
                    EXPECT_EQ(visibleAcross(line->commandBox(), window),
                              std::make_pair(0, line->commandBox()->width()))
                        << line->command().toStdString();
                    EXPECT_EQ(visibleAcross(line->copyButton(), window), std::make_pair(0, line->copyButton()->width()))
                        << line->command().toStdString();
                    // Beside the box, or under it; never over it.
                    const QRect box = line->commandBox()->geometry();
                    const QRect copy = line->copyButton()->geometry();
                    EXPECT_FALSE(box.intersects(copy));
                    EXPECT_TRUE(line->rect().contains(box) && line->rect().contains(copy));
                }
                EXPECT_GE(lines, 1);
                // The panels without steps of their own say where and how to type the command.
                for (AdministratorCommands* commands : all<AdministratorCommands>(page)) {
                    bool steps = false;
                    for (QWidget* up = commands->parentWidget(); up != nullptr; up = up->parentWidget()) {
                        steps = steps || dynamic_cast<VoiceDownloadCallout*>(up) != nullptr;
                    }
                    EXPECT_EQ(commands->howTo() != nullptr, !steps);
                    if (commands->howTo() != nullptr) {
                        EXPECT_EQ(commands->howTo()->text(), AppLocalizations::of()->commonTerminalCommandHowTo());
                        EXPECT_TRUE(commands->howTo()->isVisibleTo(&page));
                        EXPECT_LT(commands->howTo()->mapTo(commands, QPoint(0, 0)).y(),
                                  commands->command()->mapTo(commands, QPoint(0, 0)).y());
                    }
                }
                if (HasFailure()) {
                    screenshot(QString::fromStdString(where).replace(QLatin1Char(' '), QLatin1Char('-')));
                    return;
                }
            }
        }
    }
}

// Where the row is too narrow for the command and its button side by side, the button goes under
// the command, and the command keeps its whole width; with room, they stand side by side again.
TEST_F(TerminalCommandScreensTest, TheCopyButtonGoesUnderACommandWhoseRowIsTooNarrow) {
    for (const TextAlign align : {TextAlign::start, TextAlign::center}) {
        SCOPED_TRACE(align == TextAlign::center ? "centred" : "at the start");
        QWidget host;
        auto* line = new TerminalCommandLine(QStringLiteral("su -c 'apt install --reinstall pocketsphinx-en-us'"),
                                             QStringLiteral("command"), align, &host);
        host.show();
        const QSize beside = line->sizeHint();
        const QSize under = line->minimumSizeHint();
        const int boxWidth = line->commandBox()->sizeHint().width();
        EXPECT_EQ(beside.width(), boxWidth + TerminalCommandLine::besideGap + line->copyButton()->width());
        EXPECT_EQ(under.width(), std::max(boxWidth, line->copyButton()->width()));

        line->setGeometry(0, 0, beside.width(), line->heightForWidth(beside.width()));
        EXPECT_FALSE(line->copyUnderCommand());
        EXPECT_NEAR(line->copyButton()->geometry().center().y(), line->commandBox()->geometry().center().y(), 1);
        EXPECT_GT(line->copyButton()->x(), line->commandBox()->geometry().right());

        const int narrow = beside.width() - 1;
        line->setGeometry(0, 0, narrow, line->heightForWidth(narrow));
        EXPECT_TRUE(line->copyUnderCommand());
        EXPECT_EQ(line->commandBox()->width(), boxWidth);
        EXPECT_GT(line->copyButton()->y(), line->commandBox()->geometry().bottom());
        EXPECT_EQ(line->height(), line->commandBox()->height() + TerminalCommandLine::underGap +
                                      line->copyButton()->height());
        if (align == TextAlign::center) {
            EXPECT_NEAR(line->copyButton()->geometry().center().x(), narrow / 2, 1);
            EXPECT_NEAR(line->commandBox()->geometry().center().x(), narrow / 2, 1);
        } else {
            EXPECT_EQ(line->copyButton()->x(), 0);
            EXPECT_EQ(line->commandBox()->x(), 0);
        }
        EXPECT_GE(line->commandText()->width(),
                  static_cast<int>(std::ceil(line->commandText()->currentLayout().maxIntrinsicWidth())));
    }
}

}  // namespace
}  // namespace quorbel
