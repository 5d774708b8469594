#include "host/quit_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Turns the loop until `done`; the bound only ends a test that has already failed.
bool turnLoopUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return done();
}

TEST(QuitSignalsTest, EachEndingSignalAsksTheLoopToQuitOnce) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int quits = 0;
        {
            QuitSignals ending([&]() { ++quits; });
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(turnLoopUntil([&]() { return quits > 0; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(quits, 1);
        }
        // Gone: the signal's own action is back, here the one of this test process (none of ours).
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
}

TEST(QuitSignalsTest, ASecondSignalEndsTheProgramAtOnceAlsoDuringTheDrain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                QuitSignals ending([]() {});
                std::raise(signal);
                // The loop has ended and the drain runs (and waits): the first signal asked for it.
                ending.loopEnded();
                std::raise(signal);
                std::_Exit(0);  // not reached
            },
            ::testing::KilledBySignal(signal), "");
    }
    // A first signal while the drain runs only lets the drain go on.
    EXPECT_EXIT(
        {
            QuitSignals ending([]() { std::_Exit(3); });
            ending.loopEnded();
            std::raise(SIGTERM);
            QCoreApplication::processEvents();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorbel
