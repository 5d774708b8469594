/*
 * Puts fsync and fdatasync in front of the C library's, which they reach through dlsym. Both first
 * show the descriptor to the watch in place, on the flushing thread; fsync then fails for folders
 * while a FolderFlushFailure lives. These hooks can run on any thread, so they share their state
 * through atomics: a failure count, the watch pointer and a count of flushes inside the watch.
 * RecordedDiskFlushes builds on the watch to copy each flushed file and to block flushes whose
 * path matches.
 */
#include "tests/support/disk_flush_watch.h"
#include "tests/support/failing_folder_flush.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A count, not a flag, so failures may overlap: with two alive, the end of one leaves 1 and
// folders still fail.
std::atomic<int> failingFolderFlushes{0};

std::atomic<const quorbel::test::DiskFlushWatch::Watch*> flushWatch{nullptr};
std::atomic<int> flushesInWatch{0};

QString pathOf(int fd) {
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length))) : QString();
}

// Shows the flush to the watch in place, if any, before the system's flush runs.
void showToWatch(int fd) {
    if (flushWatch.load() == nullptr) {
        return;
    }
    // The watch may make system calls of its own, so errno is put back before the flush goes on.
    const int savedErrno = errno;
    flushesInWatch.fetch_add(1);
    // Read after the count went up: the watch's end clears it before it waits for the count.
    if (const auto* watch = flushWatch.load()) {
        (*watch)(fd, pathOf(fd));
    }
    flushesInWatch.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

namespace quorbel::test {

FolderFlushFailure::FolderFlushFailure() {
    ++failingFolderFlushes;
}

FolderFlushFailure::~FolderFlushFailure() {
    --failingFolderFlushes;
}

DiskFlushWatch::DiskFlushWatch(Watch watch) : watch_(std::move(watch)) {
    const Watch* none = nullptr;
    // A second watch throws here and its destructor never runs, so the first one stays in place.
    if (!flushWatch.compare_exchange_strong(none, &watch_)) {
        throw std::logic_error("another disk flush watch is in place");
    }
}

DiskFlushWatch::~DiskFlushWatch() {
    // watch_ is destroyed right after this body, so flushes that already hold the pointer must
    // leave first; later ones read null and skip the watch.
    flushWatch.store(nullptr);
    while (flushesInWatch.load() != 0) {
        sched_yield();
    }
}

// watch_ is the last member: it starts once the mutex and the list exist, and ends before they are
// destroyed.
RecordedDiskFlushes::RecordedDiskFlushes(QString held)
    : held_(std::move(held)), watch_([this](int fd, const QString& path) { record(fd, path); }) {}

RecordedDiskFlushes::~RecordedDiskFlushes() {
    // Without this, the end of watch_ would spin until a held flush reached its one-minute limit.
    release();
}

void RecordedDiskFlushes::record(int fd, const QString& path) {
    Flush flush{path, false, {}};
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        flush.folder = S_ISDIR(info.st_mode);
        // Opened anew for reading: the writer's own descriptor may be write-only.
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const int readable = S_ISREG(info.st_mode) ? ::open(link.constData(), O_RDONLY | O_CLOEXEC) : -1;
        if (readable >= 0) {
            flush.content.resize(static_cast<qsizetype>(info.st_size));
            const ssize_t read = ::pread(readable, flush.content.data(), static_cast<std::size_t>(info.st_size), 0);
            // A short read keeps just the bytes read, and a failed one (-1) leaves the content
            // empty.
            flush.content.resize(read > 0 ? static_cast<qsizetype>(read) : 0);
            ::close(readable);
        }
    }
    std::unique_lock lock(mutex_);
    flushes_.push_back(std::move(flush));
    if (held_.isEmpty() || !path.contains(held_) || released_) {
        return;
    }
    ++holding_;
    changed_.notify_all();
    // The wait gives up the mutex, so other flushes can still be recorded while this one is held.
    changed_.wait_for(lock, std::chrono::minutes(1), [this]() { return released_; });
    --holding_;
}

std::vector<RecordedDiskFlushes::Flush> RecordedDiskFlushes::flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

std::vector<RecordedDiskFlushes::Flush> RecordedDiskFlushes::flushesOf(const QString& suffix) const {
    std::vector<Flush> matching;
    for (Flush& flush : flushes()) {
        if (flush.path.endsWith(suffix)) {
            matching.push_back(std::move(flush));
        }
    }
    return matching;
}

bool RecordedDiskFlushes::waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this]() { return holding_ > 0; });
}

bool RecordedDiskFlushes::holding() const {
    std::lock_guard lock(mutex_);
    return holding_ > 0;
}

void RecordedDiskFlushes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

}  // namespace quorbel::test

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto systemFsync = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    // The watch comes before the failure check, so a folder flush that is about to fail is
    // recorded too.
    showToWatch(fd);
    struct stat info {};
    if (failingFolderFlushes.load() > 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return systemFsync(fd);
}

extern "C" int fdatasync(int fd) {
    using Fdatasync = int (*)(int);
    static const auto systemFdatasync = reinterpret_cast<Fdatasync>(::dlsym(RTLD_NEXT, "fdatasync"));
    showToWatch(fd);
    return systemFdatasync(fd);
}
