// The profile setup's name and level steps in the window on a 1366 x 768 screen, at device pixel
// ratio 1 and 2, in profile-setup-view (see picture_folder.h).

#include "tests/pictures/picture_folder.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/profile/profile_composer.h"
#include "product/screens/profile/profile_setup_flow.h"
#include "product/screens/profile/profile_setup_view.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/r11_back_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <stdexcept>

namespace quorbel {
namespace {

// Renders one profile setup view to PNG files, first with its text field focused and then on the
// level step, and checks only that each file could be written; how the pictures look is left to a
// person. The suite registers the fonts once, while the locale and the shared English texts are
// installed anew before each test, ahead of any view that is built. Within the test, one lambda
// puts a presentation on the view and lets Qt settle, and another draws the view as it stands, so
// each save shows whatever was shown or focused last.
class ProfileSetupPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    void TearDown() override {
        // The test's view is already destroyed here; work left on the clock runs while the shared
        // texts are still installed.
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
    }

    static Tutor femaleTutor() {
        for (const Tutor& tutor : tutorCatalog()) {
            if (tutor.voiceGender() == TutorVoiceGender::female) {
                return tutor;
            }
        }
        // GoogleTest reports the exception as a failure of the test.
        throw std::logic_error("the catalogue has no tutor with a female voice");
    }

    // The clock of the view's animations.
    VirtualScheduler scheduler;
};

TEST_F(ProfileSetupPictures, TheNameAndLevelSteps) {
    const Tutor tutor = femaleTutor();
    // Actions that do nothing let the view stand without a flow behind it; steps change only
    // through the presentations applied below.
    ProfileActions actions;
    actions.setDraft = [](const QString&) {};
    actions.submitText = [] {};
    actions.startRecognition = [] {};
    actions.stopRecognition = [] {};
    actions.replayQuestion = [] {};
    actions.translateQuestion = [] {};
    actions.selectLevel = [](EnglishLevel) {};
    actions.onDone = [] {};
    ProfileSetupView shown(tutor, actions);
    const QString folder = test::pictureFolder(QStringLiteral("profile-setup-view"));
    const auto show = [&](ProfilePresentation presentation) {
        // Depends on the field, so the caller must set that first; a question already in the
        // presentation is overwritten.
        presentation.question = profileQuestion(presentation.field, tutor);
        presentation.canStartNewAttempt = true;
        presentation.canTranslate = true;
        shown.apply(presentation);
        // The window's height, less than the 768 of the screen that the file names give.
        shown.resize(1366, 744);
        shown.show();
        QApplication::processEvents();
        // processEvents() can leave deleteLater() requests pending, so they are carried out here,
        // before the view is drawn.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto save = [&](const QString& name) {
        for (const qreal ratio : {1.0, 2.0}) {
            // At ratio 2 the 1366 x 744 view fills 2732 x 1488 pixels; the ratio set on the image
            // keeps the painting in the view's own coordinates.
            QImage image(shown.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            shown.render(&image);
            const QString file = folder + QStringLiteral("/%1@%2x.png").arg(name).arg(int(ratio));
            EXPECT_TRUE(image.save(file, "PNG", 90)) << file.toStdString();
        }
    };
    show({});
    QApplication::setActiveWindow(&shown);
    // Focus goes elsewhere first: were the field focused already, focusing it again would send no
    // focus event, and the Tab reason would not reach it.
    shown.header()->backButton()->setFocus(Qt::TabFocusReason);
    shown.composer()->body()->inputSurface()->field()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    save(QStringLiteral("name-field-focused-1366x768"));
    ProfilePresentation level;
    level.field = ProfileField::level;
    show(level);
    save(QStringLiteral("level-1366x768"));
}

}  // namespace
}  // namespace quorbel
