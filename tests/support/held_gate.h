#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorbel::test {

// A gate that work on another thread waits on until the test opens it. It gives up waiting after a
// long while by itself, so that a test of a wait that should never happen (or should be bounded)
// fails (gaveUp) instead of hanging.
class HeldGate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        if (!condition_.wait_for(lock, std::chrono::seconds(30), [this]() { return open_; })) {
            gaveUp_ = true;
        }
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    bool gaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
    bool gaveUp_ = false;
};

}  // namespace quorbel::test
