#include "foundation/async/background_work.h"

#include <QApplication>

#include <gtest/gtest.h>

// Tests of widgets run offscreen; screenshots come from QWidget::grab(). A run on a real display
// server (an Xvfb run of an end-to-end test) names its platform in QUORBEL_TEST_PLATFORM.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QUORBEL_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication application(argc, argv);
    // As in the program: the queues that use Qt's classes end before the application object.
    quorbel::ApplicationWorkQueues workQueues;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
