#include "tests/support/named_pipe.h"

#include <QFile>

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorbel::test {

NamedPipe::NamedPipe(QString path) : path_(std::move(path)) {
    if (::mkfifo(QFile::encodeName(path_).constData(), 0600) != 0) {
        throw std::runtime_error("cannot make a named pipe");
    }
    watch_ = std::thread([this]() {
        std::unique_lock lock(mutex_);
        if (condition_.wait_for(lock, std::chrono::seconds(30), [this]() { return done_; })) {
            return;
        }
        waitedOn_ = true;
        // Both ends at once, again and again until the test ends: a reader and a writer that wait
        // to open are both let through; closed at once, so that a reader then reads the end.
        do {
            const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        } while (!condition_.wait_for(lock, std::chrono::milliseconds(100), [this]() { return done_; }));
    });
}

NamedPipe::~NamedPipe() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    condition_.notify_all();
    watch_.join();
}

bool NamedPipe::wasWaitedOn() const {
    std::lock_guard lock(mutex_);
    return waitedOn_;
}

}  // namespace quorbel::test
