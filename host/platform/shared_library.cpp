#include "host/platform/shared_library.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <memory>
#include <mutex>

namespace quorbel {

namespace {

struct Opened {
    void* handle = nullptr;
    QString error;
};

// Every name or file opened so far. Opening holds the lock, so that each is opened once; opening
// is rare (a few per engine) and never on the loop.
std::mutex openedLock;
std::map<QString, Opened>& opened() {
    static std::map<QString, Opened> names;
    return names;
}

QString withRepair(const QString& message, const QString& command) {
    return command.isEmpty() ? message + QStringLiteral(" Reinstall it to repair it.")
                             : message + QStringLiteral(" Reinstall it to repair it: %1").arg(command);
}

// The Debian package that ships a library by the packaging rule; empty when the name is not of
// the form "lib<name>.so.<version>".
QString debianPackageOf(const QString& name) {
    static const QRegularExpression soname(QStringLiteral("^(lib[A-Za-z0-9+.-]+)\\.so\\.([0-9]+)$"));
    const QRegularExpressionMatch match = soname.match(name);
    if (!match.hasMatch()) {
        return {};
    }
    // A name that ends in a digit is set apart from the version by a hyphen.
    const QString base = match.captured(1);
    return base + (base.back().isDigit() ? QStringLiteral("-") : QString()) + match.captured(2);
}

QString reinstallCommand(const QString& package) {
    return package.isEmpty() ? QString() : QStringLiteral("sudo apt-get install --reinstall ") + package;
}

// The library the loader finds by `name` (a name or a path), opened once.
Opened openOnce(const QString& name) {
    std::lock_guard lock(openedLock);
    const auto found = opened().find(name);
    if (found != opened().end()) {
        return found->second;
    }
    Opened outcome;
    outcome.handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (outcome.handle != nullptr) {
        opened().emplace(name, outcome);
    } else {
        const char* error = dlerror();
        outcome.error = error != nullptr ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
    }
    return outcome;
}

}  // namespace

SharedLibrary::SharedLibrary(QString name, QString repairCommand, void* handle, QString failure)
    : name_(std::move(name)), repairCommand_(std::move(repairCommand)), handle_(handle), failure_(std::move(failure)) {}

SharedLibrary SharedLibrary::open(const QString& name, const QString& package) {
    const QString shippedBy = package.isEmpty() ? debianPackageOf(name) : package;
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        // A name with a slash would be taken as a path; only library names are looked up.
        return SharedLibrary(name, reinstallCommand(shippedBy), nullptr,
                             QStringLiteral("The library %1 could not be loaded (not a library name).").arg(name));
    }
    const Opened outcome = openOnce(name);
    QString failure;
    if (outcome.handle == nullptr) {
        if (!locate(name)) {
            // Nothing to reinstall: the package was never installed, or has been removed.
            failure = QStringLiteral("The library %1 is not installed (%2).").arg(name, outcome.error) +
                      (shippedBy.isEmpty() ? QStringLiteral(" Install it.")
                                           : QStringLiteral(" Install it: sudo apt-get install ") + shippedBy);
        } else {
            failure = withRepair(QStringLiteral("The library %1 could not be loaded (%2).").arg(name, outcome.error),
                                 reinstallCommand(shippedBy));
        }
    }
    return SharedLibrary(name, reinstallCommand(shippedBy), outcome.handle, std::move(failure));
}

SharedLibrary SharedLibrary::openFile(const QString& path, const QString& package) {
    const Opened outcome = QFileInfo(path).isAbsolute() ? openOnce(path)
                                                        : Opened{nullptr, QStringLiteral("not an absolute path")};
    QString failure;
    if (outcome.handle == nullptr) {
        failure = withRepair(QStringLiteral("The library %1 could not be loaded (%2).").arg(path, outcome.error),
                             reinstallCommand(package));
    }
    return SharedLibrary(path, reinstallCommand(package), outcome.handle, std::move(failure));
}

std::optional<QString> SharedLibrary::locate(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    // The loader's own list of folders for what the program opens, in its order.
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<void, int (*)(void*)> closing(program, &dlclose);
    Dl_serinfo size{};
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size == 0) {
        return std::nullopt;
    }
    const auto storage = std::make_unique<std::byte[]>(size.dls_size);
    auto* folders = new (storage.get()) Dl_serinfo;
    *folders = size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, folders) != 0 || dlinfo(program, RTLD_DI_SERINFO, folders) != 0) {
        return std::nullopt;
    }
    for (unsigned int index = 0; index < folders->dls_cnt; ++index) {
        const QString folder = QString::fromLocal8Bit(folders->dls_serpath[index].dls_name);
        const QString path = folder + QLatin1Char('/') + name;
        if (!folder.isEmpty() && QFileInfo(path).isFile()) {
            return QFileInfo(path).absoluteFilePath();
        }
    }
    return std::nullopt;
}

void* SharedLibrary::address(const char* symbol) {
    if (handle_ == nullptr || !failure_.isEmpty()) {
        return nullptr;
    }
    // dlerror() is per thread; the call clears what an earlier call left there.
    dlerror();
    void* found = dlsym(handle_, symbol);
    if (found == nullptr) {
        failure_ = withRepair(QStringLiteral("The library %1 lacks the function %2: it is not the version this "
                                             "program was built for.")
                                  .arg(name_, QString::fromLatin1(symbol)),
                              repairCommand_);
    }
    return found;
}

}  // namespace quorbel
