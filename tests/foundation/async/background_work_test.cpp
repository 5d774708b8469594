#include "foundation/async/background_work.h"

#include "foundation/async/qt_scheduler.h"
#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_worker.h"
#include "tests/support/held_gate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

class BackgroundWorkTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
};

TEST_F(BackgroundWorkTest, WorkRunsOnItsOwnThreadAndCompletesFromTheQueueInOrder) {
    const std::thread::id loopThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<Future<std::thread::id>> futures;
    for (int i = 0; i < 5; ++i) {
        futures.push_back(runInBackground<std::thread::id>([&, i]() {
            std::lock_guard lock(mutex);
            ran.push_back(i);
            return std::this_thread::get_id();
        }));
    }
    QStringList completed;
    for (int i = 0; i < 5; ++i) {
        futures[i].onComplete([&, i](std::exception_ptr, const std::thread::id*) { completed.append(QString::number(i)); });
    }
    // Never inside the call, whatever the other thread has done meanwhile.
    EXPECT_TRUE(completed.isEmpty());
    scheduler.flushMicrotasks();
    EXPECT_EQ(completed, (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& future : futures) {
        EXPECT_NE(future.value(), loopThread);
    }
}

TEST_F(BackgroundWorkTest, AFailureTravelsToTheLoop) {
    auto failing = runInBackground<int>([]() -> int { throw ArgumentError(QStringLiteral("turns"), QStringLiteral("bad")); });
    auto fine = runInBackground<void>([]() {});
    EXPECT_THROW(test::settle(scheduler, failing), ArgumentError);
    test::settle(scheduler, fine);
    EXPECT_TRUE(uncaught.errors().empty());
}

// The names of this process's threads.
QStringList threadNames() {
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) {
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
    }
    return names;
}

// The queues whose work uses the Qt application's classes belong to the holder in place: when it
// goes, what they hold has run and their threads have ended (the host lets it go before the
// application object).
TEST(ApplicationWorkQueuesTest, TheHolderEndsItsQueuesAfterWhatTheyHold) {
    std::atomic<bool> ran = false;
    {
        ApplicationWorkQueues holder;
        BackgroundQueue& queue = ApplicationWorkQueues::queue("quorbel-held");
        EXPECT_EQ(&ApplicationWorkQueues::queue("quorbel-held"), &queue) << "one queue a name";
        EXPECT_NE(&ApplicationWorkQueues::queue("quorbel-other"), &queue);
        EXPECT_THROW(ApplicationWorkQueues second, StateError);
        std::promise<void> started;
        queue.queue([&started, &ran]() {
            started.set_value();
            std::this_thread::sleep_for(milliseconds(50));
            ran = true;
        });
        started.get_future().wait();
        EXPECT_TRUE(threadNames().contains(QStringLiteral("quorbel-held")));
    }
    EXPECT_TRUE(ran) << "what was queued ran before the holder ended";
    EXPECT_FALSE(threadNames().contains(QStringLiteral("quorbel-held")));
    EXPECT_FALSE(threadNames().contains(QStringLiteral("quorbel-other")));
}

TEST(BackgroundWorkWithoutFixtureTest, DestroyingTheSchedulerWaitsForItsWorkAndRunsNoContinuation) {
    std::atomic<bool> finished = false;
    bool continued = false;
    {
        VirtualScheduler scheduler;
        runInBackground<void>([&]() {
            std::this_thread::sleep_for(milliseconds(50));
            finished = true;
        }).onComplete([&](std::exception_ptr, const detail::Unit*) { continued = true; });
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(continued);
}

// The point of it all: the loop goes on (timers fire, events arrive) while the work blocks.
TEST(BackgroundWorkOnTheLoopTest, TheLoopRunsWhileTheWorkBlocks) {
    QtScheduler scheduler;
    std::promise<void> gate;
    auto released = gate.get_future();
    QThread* continuedOn = nullptr;
    auto work = runInBackground<int>([&released]() {
        released.wait();
        return 42;
    });
    int result = 0;
    work.onComplete([&](std::exception_ptr, const int* value) {
        continuedOn = QThread::currentThread();
        result = value ? *value : -1;
    });
    // Only the loop can open the gate: if the work held the loop, this timer would never fire.
    QTimer::singleShot(0, [&gate]() { gate.set_value(); });
    EXPECT_TRUE(test::spinLoopUntil([&]() { return result != 0; }, milliseconds(60000)));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(continuedOn, QThread::currentThread());
}

// A quit never waits without a bound for a thread held in the kernel (a file that never answers):
// the queue and the loop each wait for it only within their bound, and the held work, once it
// ends, finds nothing of theirs it could touch.
TEST(BackgroundWorkOnTheLoopTest, NeitherTheQueueNorTheLoopWaitsForHeldWorkBeyondItsBound) {
    auto gate = std::make_shared<test::HeldGate>();
    auto afterwards = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundQueue queue("quorbel-held", milliseconds(50));
        queue.queue([gate]() { gate->wait(); });
        queue.queue([afterwards]() { *afterwards = true; });
    }
    EXPECT_FALSE(*afterwards);

    BackgroundQueue loopQueue("quorbel-held");
    bool continued = false;
    {
        QtScheduler scheduler(milliseconds(50));
        runInBackground<void>(loopQueue, [gate]() { gate->wait(); })
            .onComplete([&continued](std::exception_ptr, const detail::Unit*) { continued = true; });
    }
    EXPECT_FALSE(continued);
    EXPECT_FALSE(gate->gaveUp()) << "a quit waited for the held work";

    // Let go, the left thread ends by itself with what was queued behind the held work.
    gate->open();
    EXPECT_TRUE(test::spinLoopUntil([&]() { return afterwards->load(); }, milliseconds(60000)));
}

// Within its bound, a queue that is destroyed still finishes what it was given.
TEST(BackgroundWorkOnTheLoopTest, AQueueFinishesItsJobsBeforeItGoes) {
    std::vector<int> ran;
    {
        BackgroundQueue queue("quorbel-brief");
        for (int i = 0; i < 3; ++i) {
            queue.queue([&ran, i]() {
                std::this_thread::sleep_for(milliseconds(5));
                ran.push_back(i);
            });
        }
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace quorbel
