#include "host/platform/file_event_watch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quorbel {

struct FileEventWatch::State {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    std::function<void()> onChange;
    bool closed = false;
    // True while the notifier's signal runs: it must not be deleted from inside it.
    bool delivering = false;

    void close() {
        if (closed) {
            return;
        }
        closed = true;
        onChange = nullptr;
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            if (delivering) {
                // Inside the notifier's own signal: it goes once that has returned.
                notifier->deleteLater();
            } else {
                delete notifier;
            }
            notifier = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    // Reads every event that is waiting; says whether one of them is a change asked for. The
    // removal of the watched object itself (IN_IGNORED, IN_DELETE_SELF) is none: a file that
    // another one replaced is no longer the one observed.
    bool drain() const {
        bool any = false;
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t length = ::read(fd, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length <= 0) {
                return any;
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + offset, sizeof(inotify_event));
                if ((event.mask & mask) != 0) {
                    any = true;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }
    std::uint32_t mask = 0;
};

std::unique_ptr<FileEventWatch> FileEventWatch::open(const QString& path, Kind kind, std::function<void()> onChange) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const std::uint32_t mask = kind == Kind::fileWrites
                                   ? std::uint32_t{IN_MODIFY | IN_CLOSE_WRITE}
                                   : std::uint32_t{IN_ONLYDIR | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO};
    if (::inotify_add_watch(fd, QFile::encodeName(path).constData(), mask) < 0) {
        ::close(fd);
        return nullptr;
    }
    if (kind == Kind::fileWrites) {
        // A folder is not a file to watch for writes.
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISDIR(status.st_mode)) {
            ::close(fd);
            return nullptr;
        }
    }
    auto state = std::make_shared<State>();
    state->fd = fd;
    state->mask = mask & ~std::uint32_t{IN_ONLYDIR};
    state->onChange = std::move(onChange);
    state->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(state->notifier, &QSocketNotifier::activated, state->notifier,
                     [weak = std::weak_ptr<State>(state)] {
                         const auto current = weak.lock();
                         if (!current || current->closed || !current->drain()) {
                             return;
                         }
                         // The callback may close the watch; it runs from a copy.
                         const std::function<void()> callback = current->onChange;
                         if (callback) {
                             current->delivering = true;
                             callback();
                             current->delivering = false;
                         }
                     });
    return std::unique_ptr<FileEventWatch>(new FileEventWatch(std::move(state)));
}

FileEventWatch::~FileEventWatch() {
    state_->close();
}

}  // namespace quorbel
