#include "host/platform/shared_library.h"

#include <QRegularExpression>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace quorbel {

namespace {

struct Opened {
    void* handle = nullptr;
    QString error;
};

// Every name opened so far. Opening holds the lock, so that a name is opened once; opening is rare
// (a few names per engine) and never on the loop.
std::mutex openedLock;
std::map<QString, Opened>& opened() {
    static std::map<QString, Opened> names;
    return names;
}

QString withRepair(const QString& message, const QString& repairCommand) {
    return repairCommand.isEmpty() ? message + QStringLiteral(" Reinstall it to repair it.")
                                   : message + QStringLiteral(" Reinstall it to repair it: %1").arg(repairCommand);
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

}  // namespace

SharedLibrary::SharedLibrary(QString name, QString repairCommand, void* handle, QString failure)
    : name_(std::move(name)), repairCommand_(std::move(repairCommand)), handle_(handle), failure_(std::move(failure)) {}

SharedLibrary SharedLibrary::open(const QString& name, const QString& package) {
    Opened outcome;
    {
        std::lock_guard lock(openedLock);
        const auto found = opened().find(name);
        if (found != opened().end()) {
            outcome = found->second;
        } else if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
            // A name with a slash would be taken as a path; only library names are looked up.
            outcome.error = QStringLiteral("not a library name");
        } else {
            outcome.handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
            if (outcome.handle != nullptr) {
                opened().emplace(name, outcome);
            } else {
                const char* error = dlerror();
                outcome.error = error != nullptr ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
            }
        }
    }
    const QString shippedBy = package.isEmpty() ? debianPackageOf(name) : package;
    const QString repairCommand =
        shippedBy.isEmpty() ? QString() : QStringLiteral("sudo apt-get install --reinstall ") + shippedBy;
    QString failure;
    if (outcome.handle == nullptr) {
        failure = withRepair(QStringLiteral("The library %1 could not be loaded (%2).").arg(name, outcome.error),
                             repairCommand);
    }
    return SharedLibrary(name, repairCommand, outcome.handle, std::move(failure));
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
