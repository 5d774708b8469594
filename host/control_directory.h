#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// A folder named by a launch argument in which the host reads and writes the files of an outside
// harness (the capture control, the controlled set-up's gate files).
//
// A harness names the folder; the host never guesses it. The folder must be given as an absolute
// path to a folder that exists already, and the folder itself must not be a symbolic link: the
// host creates no folder, takes no relative path against whatever its current folder happens to
// be, and refuses the empty value. Once opened, the folder is held open, and every file is
// reached relative to it by a plain name (no "/", not "." or ".."), so that nothing is ever read
// or written outside it, also when the path is replaced later. Files are opened without following
// symbolic links: a link placed in the folder is neither read nor written through.
//
// Every operation reports failure by its result and never throws. The folder is one open
// descriptor, and every operation one or a few system calls relative to it, so copies may be used
// from any thread (also at once); the descriptor closes with the last copy.
class ControlDirectory {
public:
    struct Opened;
    struct FileStart;

    // Opens the folder at `path`. `argument` names the launch argument in the refusal, which is a
    // sentence a maintainer can act on ("--capture-current-control= needs an absolute folder path,
    // got \"out\"").
    static Opened open(const QString& path, const QString& argument);

    const QString& path() const { return path_; }
    // The path of the plain file `name` inside the folder, for messages.
    QString filePath(const QString& name) const;

    // The whole content of `name`, or none when it is missing, unreadable, a symbolic link, not a
    // regular file, or larger than `maxBytes`.
    std::optional<QByteArray> readFile(const QString& name, qint64 maxBytes) const;
    // At most the first `maxBytes` of `name`, and the file's size; none on the same grounds as
    // readFile, whatever the size.
    std::optional<FileStart> readFileStart(const QString& name, qint64 maxBytes) const;
    // At most `maxBytes` of `name` from `offset` on (fewer where the file ends); none on the same
    // grounds as readFileStart.
    std::optional<QByteArray> readFileRange(const QString& name, qint64 offset, qint64 maxBytes) const;
    // Writes `bytes` as the whole content of `name`, made anew (a file or link there is removed
    // first) and flushed to disk.
    bool writeFile(const QString& name, QByteArrayView bytes) const;
    // Appends `line` and a line feed to `name` in one write, creating the file when missing.
    bool appendLine(const QString& name, const QByteArray& line) const;
    // Whether an entry (of any kind, a link included) named `name` exists.
    bool exists(const QString& name) const;
    // Removes the entry `name` (a link is removed itself, never its target).
    bool remove(const QString& name) const;
    // Renames `from` to `to` within the folder, replacing `to`.
    bool rename(const QString& from, const QString& to) const;

    static bool isPlainName(const QString& name);

private:
    struct Handle;
    ControlDirectory(QString path, std::shared_ptr<Handle> handle);
    // Opens the regular file `name` for reading, without following a link, into `file`: its size,
    // or none when it cannot be opened or is no regular file.
    std::optional<qint64> openForReading(const QString& name, std::optional<Handle>& file) const;

    QString path_;
    std::shared_ptr<Handle> handle_;
};

// The first bytes of a file and the size of the whole file when they were read: `bytes` is the
// whole content when it is as long as `fileSize`.
struct ControlDirectory::FileStart {
    QByteArray bytes;
    qint64 fileSize = 0;
};

// The outcome of ControlDirectory::open: the folder, or the sentence that says why it was refused.
struct ControlDirectory::Opened {
    std::optional<ControlDirectory> directory;
    QString refusal;
};

}  // namespace quorbel
