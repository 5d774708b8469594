#include "host/quit_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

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

const char* nameOf(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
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

// A log-out sends SIGTERM and SIGHUP straight after each other, a closing terminal may send SIGHUP
// twice: the second signal, before the loop has taken the first and again while the drain runs,
// asks nothing more and ends nothing, so the acknowledged changes are written. Only the learner's
// second Ctrl-C may cut the drain short.
TEST(QuitSignalsTest, ASecondSignalOtherThanASecondInterruptLetsTheDrainGoOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<int, int> pairs[] = {
        {SIGTERM, SIGHUP}, {SIGHUP, SIGHUP}, {SIGTERM, SIGTERM}, {SIGHUP, SIGTERM},
        {SIGINT, SIGTERM}, {SIGINT, SIGHUP}, {SIGTERM, SIGINT},  {SIGHUP, SIGINT},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(nameOf(first)) + " then " + nameOf(second));
        EXPECT_EXIT(
            {
                int quits = 0;
                QuitSignals ending([&]() { ++quits; });
                std::raise(first);
                std::raise(second);
                turnLoopUntil([&]() { return quits > 0; });
                QCoreApplication::processEvents();
                // The loop has ended and the drain runs; the same two signals come again.
                ending.loopEnded();
                if (first != SIGINT && second != SIGINT) {
                    std::raise(first);
                    std::raise(second);
                }
                QCoreApplication::processEvents();
                std::_Exit(quits == 1 ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(QuitSignalsTest, ASecondInterruptEndsTheProgramAtOnceAlsoDuringTheDrain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool draining : {false, true}) {
        SCOPED_TRACE(draining ? "while the drain runs" : "before the loop took the first");
        EXPECT_EXIT(
            {
                QuitSignals ending([]() {});
                std::raise(SIGINT);
                if (draining) {
                    QCoreApplication::processEvents();
                    ending.loopEnded();
                    std::raise(SIGTERM);
                }
                std::raise(SIGINT);
                std::_Exit(0);  // not reached
            },
            ::testing::KilledBySignal(SIGINT), "");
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

// Signals handled on another thread while instances come and go: a handler never writes to the
// descriptors of a gone instance, which the program may have opened again for something else.
TEST(QuitSignalsTest, AHandlerOnAnotherThreadNeverWritesToADescriptorOpenedAfterTheInstanceWent) {
    // The action the instances restore: a handler that does nothing, so that the signals the
    // other thread keeps receiving between two instances end nothing.
    struct sigaction ignoring {};
    ignoring.sa_handler = [](int) {};
    sigemptyset(&ignoring.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGHUP, &ignoring, &previous), 0);

    std::atomic<bool> stop{false};
    std::atomic<pthread_t> target{};
    std::thread receiver([&]() {
        target = pthread_self();
        while (!stop) {
            sched_yield();  // the signals are taken between these calls
        }
    });
    while (target.load() == pthread_t{}) {
        sched_yield();
    }
    std::thread sender([&]() {
        while (!stop) {
            pthread_kill(target.load(), SIGHUP);
        }
    });
    int reused[2] = {-1, -1};
    int strays = 0;
    for (int round = 0; round < 200; ++round) {
        {
            QuitSignals ending([]() {});
        }
        if (reused[0] >= 0) {
            char byte = 0;
            strays += read(reused[0], &byte, 1) > 0 ? 1 : 0;
            close(reused[0]);
            close(reused[1]);
        }
        // Most likely the numbers the gone instance's pipe had.
        ASSERT_EQ(pipe2(reused, O_CLOEXEC | O_NONBLOCK), 0);
    }
    stop = true;
    sender.join();
    receiver.join();
    char byte = 0;
    strays += read(reused[0], &byte, 1) > 0 ? 1 : 0;
    close(reused[0]);
    close(reused[1]);
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_EQ(strays, 0);
}

}  // namespace
}  // namespace quorbel
