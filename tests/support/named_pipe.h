#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorbel::test {

// A named pipe made at `path`, in a file's place, as a mistake or a hostile folder can leave one.
// Code that waits to open it (a read waits for a writer, a write for a reader) would wait for
// ever: after a long while the pipe opens its own other end, which lets such an open return, so
// that the test fails (wasWaitedOn) instead of hanging.
class NamedPipe {
public:
    explicit NamedPipe(QString path);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Whether something waited so long to open the pipe that it had to be let through.
    bool wasWaitedOn() const;

private:
    QString path_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
    bool waitedOn_ = false;
    std::thread watch_;
};

}  // namespace quorbel::test
