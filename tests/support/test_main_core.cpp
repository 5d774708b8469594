#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of logic: a core application (no display), so the sanitizer build can run them too.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
