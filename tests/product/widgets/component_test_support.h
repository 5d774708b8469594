#pragma once

#include "tests/product/widgets/english_interface.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/widgets/animation/loop_animation.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>

#include <memory>

namespace quorbel {

// Screen components in English, on a virtual clock, with the English teaching texts loaded.
class ComponentTest : public EnglishInterfaceTest {
protected:
    void SetUp() override {
        EnglishInterfaceTest::SetUp();
        clock_ = std::make_unique<VirtualScheduler>();
        if (!loadedSharedEnglishTexts()) {
            (void)loadSharedEnglishTexts(AssetLocator::standard());
            clock_->flushMicrotasks();
        }
        MotionPreference::setReduceMotion(false);
    }
    void TearDown() override {
        MotionPreference::setReduceMotion(false);
        EnglishInterfaceTest::TearDown();
    }
    // Destroyed after every widget of a test (widgets are locals of the test body).
    VirtualScheduler& clock() { return *clock_; }

    // Lets the frame pass after which popovers open, close and rebuild.
    static void nextFrame() {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    static QAccessibleInterface* accessible(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
    static bool acts(QWidget* widget) {
        QAccessibleInterface* node = accessible(widget);
        return node && node->actionInterface() &&
               node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
    }
    static void key(QWidget& widget, int key, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    static void press(QWidget& widget, int keyCode) {
        key(widget, keyCode, QEvent::KeyPress);
        key(widget, keyCode, QEvent::KeyRelease);
    }

private:
    std::unique_ptr<VirtualScheduler> clock_;
};

}  // namespace quorbel
