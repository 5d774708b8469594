#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// A shared library opened by name when it is first needed, instead of by the dynamic loader before
// the program starts: a library (and every library it needs) that only some screens use then costs
// nothing until one of them shows.
//
// Each name (or file) is opened once per process, on the thread that asks first (later askers of
// the same name wait for that and share it), and stays open until the process ends: the engines
// keep their state in the library's globals. A name that could not be opened is tried again when
// next asked for, since its package may have been installed meanwhile.
class SharedLibrary {
public:
    // The library with the file name the dynamic loader looks up ("libespeak-ng.so.1"). A failure
    // message tells to install the Debian package that ships it when no file of that name is on the
    // library path, and to reinstall it otherwise: `package` when given, else the one named by the
    // packaging rule ("libespeak-ng.so.1" -> "libespeak-ng1"), or only to (re)install it where the
    // name does not follow that rule.
    static SharedLibrary open(const QString& name, const QString& package = {});
    // The library in the file at `path` (absolute): the very file that was checked before, where
    // opening by name could find another one. Failures name the file and say to reinstall `package`.
    static SharedLibrary openFile(const QString& path, const QString& package);

    // Where the dynamic loader finds the library of that name for this program: the file of that
    // name in the first folder of the program's library search path (its own run path,
    // LD_LIBRARY_PATH, the system's library folders) that holds one, as given (a link is not
    // followed); none when no folder does. A library that the loader would find only through its
    // cache of further folders (ld.so.conf) is not found.
    static std::optional<QString> locate(const QString& name);

    // Why the library or one of its functions could not be loaded, naming it, and how to repair it;
    // empty while nothing failed.
    const QString& failure() const { return failure_; }

    // Resolves `function` to the symbol; on failure leaves it null and records why (the first
    // failure is kept). Does nothing once something failed.
    template <typename Function>
    void resolve(const char* symbol, Function*& function) {
        function = reinterpret_cast<Function*>(address(symbol));
    }

private:
    SharedLibrary(QString name, QString repairCommand, void* handle, QString failure);
    void* address(const char* symbol);

    QString name_;
    QString repairCommand_;
    void* handle_ = nullptr;
    QString failure_;
};

}  // namespace quorbel
