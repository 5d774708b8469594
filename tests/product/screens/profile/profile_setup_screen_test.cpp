// The profile setup screen as the learner meets it: the name typed into the field and sent with
// Return, the level chosen from the keyboard, the profile in the state file; the question asked
// as the screen appears; the screen empty once the profile is saved.
#include "tests/product/screens/profile/profile_setup_test_support.h"

#include "product/screens/profile/profile_composer.h"
#include "product/screens/profile/profile_setup_screen.h"
#include "product/screens/profile/profile_setup_view.h"
#include "product/state/application_state_file.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;
using test::settle;

// Keys go straight to a widget with sendEvent, which returns once the event has been handled, so a
// test can check the outcome on its next line.
class ProfileSetupScreenTest : public test::ProfileSetupFixture {
protected:
    void typeInto(QWidget* widget, const QString& text) {
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(widget, &press);
        }
    }
    void pressKey(QWidget* widget, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        // Qt's buttons click when Space is released, while a field takes Return on the press, so
        // both events are sent.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }
    void settleAll() {
        // Ending a sound can set off further work, hence three rounds; what the last endSounding
        // queues waits for the next call.
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
            scheduler.runUntilIdle();
            synthesis->endSounding();
        }
    }
};

TEST_F(ProfileSetupScreenTest, TheLearnerTypesTheNameAndChoosesTheLevelByKeyboard) {
    int backs = 0;
    // The callback holds backs by reference, so backs is declared first and outlives the screen.
    auto screen = std::make_unique<ProfileSetupScreen>(femaleTutor(), store, profileService, speechInput, [&] { ++backs; });
    screen->resize(1440, 900);
    screen->show();
    settleAll();
    ASSERT_FALSE(synthesis->log.isEmpty());
    EXPECT_EQ(synthesis->log.filter(q("speak ")).size(), 1) << "the name question is asked as the screen appears";

    ProfileComposerBody* body = screen->view()->composer()->body();
    ASSERT_NE(body, nullptr);
    ProfileNameField* field = body->inputSurface()->field();
    typeInto(field, q("I'm Zofia"));
    EXPECT_EQ(screen->flow()->draft(), q("I'm Zofia"));
    pressKey(field, Qt::Key_Return);
    // Microtasks alone carry the request to the model and leave it open, so the locked field can
    // be checked before the answer.
    scheduler.flushMicrotasks();
    ASSERT_EQ(model->names.size(), 1u);
    EXPECT_TRUE(field->isReadOnly()) << "the field is locked while the name is extracted";
    model->names[0]->complete(std::optional<QString>(q("Zofia")));
    settleAll();

    ASSERT_NE(screen->view()->levelOptions(), nullptr);
    // The level step has no composer body; the body and field pointers taken above must not be
    // used from here on.
    EXPECT_EQ(screen->view()->composer()->body(), nullptr);
    auto* elementary = screen->view()->levelOptions()->choices()->button(EnglishLevel::elementary);
    elementary->setFocus(Qt::TabFocusReason);
    pressKey(elementary, Qt::Key_Space);
    settleAll();
    EXPECT_EQ(store->data()->userConfiguration()->userProfile(), UserProfile(q("Zofia"), EnglishLevel::elementary));
    // A second load from the path checks the file itself, apart from the store's data in memory.
    const ApplicationState saved = settle(scheduler, ApplicationStateStore::loadApplicationState(path));
    EXPECT_EQ(saved.userConfiguration()->userProfile(), UserProfile(q("Zofia"), EnglishLevel::elementary));
    EXPECT_FALSE(screen->view()->workArea()->content()->isVisibleTo(screen.get())) << "a completed interview shows nothing";

    // Removing the screen must not count as going back: backs is still 0 after the remaining work
    // has run.
    screen.reset();
    settleAll();
    EXPECT_EQ(backs, 0);
}

TEST_F(ProfileSetupScreenTest, TheBackButtonAndRemovalEndTheSessions) {
    int backs = 0;
    auto screen = std::make_unique<ProfileSetupScreen>(femaleTutor(), store, profileService, speechInput, [&] { ++backs; });
    screen->resize(1440, 900);
    settleAll();
    // Taken before the reset, so that the flow and its two sessions can still be asked about
    // disposal once the screen is gone.
    const auto flow = screen->flow();
    screen->view()->header()->backButton()->click();
    EXPECT_EQ(backs, 1);
    screen.reset();
    settleAll();
    EXPECT_TRUE(flow->isDisposed());
    EXPECT_TRUE(flow->setupSession()->isDisposed());
    EXPECT_TRUE(flow->speechSession()->isDisposed());
}

}  // namespace
}  // namespace quorbel
