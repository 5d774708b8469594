#include <QApplication>

#include <gtest/gtest.h>

// Tests of widgets run offscreen; screenshots come from QWidget::grab().
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
