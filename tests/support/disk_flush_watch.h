#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace quorbel::test {

// While one lives, every flush to disk of the test program (fsync or fdatasync, on any thread) is
// shown to `watch` before it runs, with the open descriptor and the path of the file or folder
// flushed; `watch` may hold it there, as a slow or stuck disk would. One at a time. Its end waits
// for the flushes still inside `watch`, so a test lets go of a flush it holds first.
//
// It works as FolderFlushFailure does, by defining fsync and fdatasync in the test program.
class DiskFlushWatch {
public:
    using Watch = std::function<void(int fd, const QString& path)>;
    explicit DiskFlushWatch(Watch watch);
    ~DiskFlushWatch();
    DiskFlushWatch(const DiskFlushWatch&) = delete;
    DiskFlushWatch& operator=(const DiskFlushWatch&) = delete;

private:
    Watch watch_;
};

// The flushes of the program while it lives, in order, each with the content of the file flushed;
// the flushes of every path that contains `held` wait until release() (a disk that does not answer
// for that file). Its end releases them.
class RecordedDiskFlushes {
public:
    struct Flush {
        QString path;
        bool folder = false;
        QByteArray content;
    };

    explicit RecordedDiskFlushes(QString held = QString());
    ~RecordedDiskFlushes();
    RecordedDiskFlushes(const RecordedDiskFlushes&) = delete;
    RecordedDiskFlushes& operator=(const RecordedDiskFlushes&) = delete;

    std::vector<Flush> flushes() const;
    // The flushes whose path ends with `suffix`.
    std::vector<Flush> flushesOf(const QString& suffix) const;
    // Blocks until a flush is held (false when none came within a minute: the test has failed).
    bool waitUntilHeld();
    // Whether a flush is held now (one held for a minute is let go, and the test has failed).
    bool holding() const;
    void release();

private:
    void record(int fd, const QString& path);

    const QString held_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Flush> flushes_;
    int holding_ = 0;
    bool released_ = false;
    DiskFlushWatch watch_;
};

}  // namespace quorbel::test
