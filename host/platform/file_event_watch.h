#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quorbel {

// A watch for changes of one file or folder, over inotify, delivered on the loop's thread (the Qt
// event loop of the thread that opened it). The watch is on the object the path names when it is
// opened: a file that is later replaced by another one (a new file moved over it) is no longer
// observed. Destroying the watch closes it; no callback arrives afterwards, also when it is
// destroyed from inside its own callback.
class FileEventWatch {
public:
    enum class Kind {
        // Writes into the file.
        fileWrites,
        // Entries of the folder added, removed or given a new name.
        folderEntries,
    };

    // Opens the watch and starts it; none when the path cannot be watched (it does not exist, is of
    // the other kind, or inotify is unavailable). `onChange` is called once for every batch of
    // events read together.
    static std::unique_ptr<FileEventWatch> open(const QString& path, Kind kind, std::function<void()> onChange);

    ~FileEventWatch();
    FileEventWatch(const FileEventWatch&) = delete;
    FileEventWatch& operator=(const FileEventWatch&) = delete;

    struct State;

private:
    explicit FileEventWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace quorbel
