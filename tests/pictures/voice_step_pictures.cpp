// The voice steps as people look at them: in the program's windows at each height, with a damaged
// voice, and at the design's size, in voice-step-layout (see picture_folder.h).

#include "tests/pictures/picture_folder.h"
#include "tests/product/screens/voice_step_page_fixture.h"

#include "product/services/voices/voice_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <QApplication>
#include <QImage>

namespace quorbel {
namespace {

constexpr auto femaleVoice = TutorVoiceGender::female;
constexpr auto maleVoice = TutorVoiceGender::male;

class VoiceStepPictures : public test::VoiceStepPageFixture {
protected:
    // The window as the viewport grabs it, in voice-step-layout.
    void screenshot(const QString& name) const {
        const QString file = test::pictureFolder(QStringLiteral("voice-step-layout")) + QLatin1Char('/') + name +
                             QStringLiteral(".png");
        EXPECT_TRUE(viewport->grab().save(file)) << file.toStdString();
    }
    // The window as a screen of device pixel ratio `ratio` shows it, in voice-step-layout/windows.
    void screenshotAt(const QString& name, qreal ratio) const {
        QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        viewport->render(&image);
        const QString file = test::pictureFolder(QStringLiteral("voice-step-layout/windows")) + QLatin1Char('/') +
                             name + QStringLiteral("@%1x.png").arg(static_cast<int>(ratio));
        // Little compression: written quickly, looked at once.
        EXPECT_TRUE(image.save(file, "PNG", 90)) << file.toStdString();
    }
};

// The voice steps as the program's window shows them at each height, in English and German, before
// and after choosing the third Basic voice of the dialect (at device pixel ratio 2 too for the UK
// steps).
TEST_F(VoiceStepPictures, InTheProgramsWindows) {
    for (const WindowSize& window : windowSizes) {
        for (const QString& code : {QStringLiteral("en"), QStringLiteral("de")}) {
            for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
                for (const TutorVoiceGender gender : {femaleVoice, maleVoice}) {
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
        const Step step{.dialect = EnglishDialect::us, .gender = maleVoice, .flite = false, .failedSample = true,
                        .variants = machineVariants(maleVoice)};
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
// voices broken with and without Flite's; then with "Practise by typing" reached by the keyboard.
TEST_F(VoiceStepPictures, TheStepsWhoseVoicesCannotBeUsed) {
    const std::vector<Step> steps{
        {.dialect = EnglishDialect::us, .gender = femaleVoice, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(femaleVoice)},
        {.dialect = EnglishDialect::us, .gender = maleVoice, .flite = true, .fliteVoiceDamaged = true,
         .variants = machineVariants(maleVoice)},
        {.dialect = EnglishDialect::uk, .gender = maleVoice, .flite = true, .espeakBroken = true},
        {.dialect = EnglishDialect::uk, .gender = femaleVoice, .flite = false, .espeakBroken = true},
    };
    const std::vector<WindowSize> lowWindows{{{1366, 744}, "1366x744"}, {{1366, 700}, "1366x700"}};
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("ja")}) {
        for (const WindowSize& window : lowWindows) {
            for (const Step& step : steps) {
                show(step, LocaleId(code), window.size, windowCanvas);
                ASSERT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
                const QString name = QStringLiteral("unusable-%1-%2-%3").arg(code, nameOf(step), QString::fromLatin1(window.name));
                screenshotAt(name, 1);
                if (code == QStringLiteral("ru") && window.size.height() == 700 && step.fliteVoiceDamaged &&
                    step.gender == femaleVoice) {
                    screenshotAt(name, 2);
                }
                QApplication::setActiveWindow(viewport.get());
                QWidget* practise = element(QStringLiteral("voice-practise-typing"));
                ASSERT_NE(practise, nullptr);
                practise->setFocus(Qt::TabFocusReason);
                settle();
                screenshotAt(name + QStringLiteral("-practise-focused"), 1);
            }
        }
    }
}

// The voice steps in English, German and Japanese at the design size and on a 1366 x 768 screen
// before and after its one scroll; the steps whose espeak-ng is broken at the design size.
TEST_F(VoiceStepPictures, AtTheDesignSizeAndOnA1366x768Screen) {
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ja")}) {
        const LocaleId locale(code);
        for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
            for (const TutorVoiceGender gender : {femaleVoice, maleVoice}) {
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
                    screenshot(name + QStringLiteral("-1366x768-scrolled"));
                }
            }
        }
    }
    const LocaleId english(QStringLiteral("en"));
    show({.dialect = EnglishDialect::uk, .gender = maleVoice, .flite = true, .espeakBroken = true}, english);
    screenshot(QStringLiteral("en-uk-male-espeak-broken-1440x1004"));
    show({.dialect = EnglishDialect::us, .gender = femaleVoice, .flite = false, .espeakBroken = true}, english);
    screenshot(QStringLiteral("en-us-female-espeak-broken-no-voice-1440x1004"));
}

}  // namespace
}  // namespace quorbel
