#include "host/platform/speech_data_check.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace quorbel {

namespace {

// Relative path -> recorded MD5 (lower-case hex) of the files the list names under `folder`.
std::optional<std::map<QString, QByteArray>> recordedSums(const SpeechDataPackage& package) {
    QFile list(package.checksumList);
    if (!list.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QString prefix = QDir::cleanPath(package.installedFolder);
    if (prefix.startsWith(QLatin1Char('/'))) {
        prefix.remove(0, 1);
    }
    prefix += QLatin1Char('/');
    std::map<QString, QByteArray> sums;
    while (!list.atEnd()) {
        const QByteArray line = list.readLine().trimmed();
        const qsizetype gap = line.indexOf("  ");
        if (gap != 32) {
            continue;
        }
        const QString path = QString::fromUtf8(line.mid(gap + 2));
        if (path.startsWith(prefix)) {
            sums.emplace(path.mid(prefix.size()), line.left(gap).toLower());
        }
    }
    if (sums.empty()) {
        return std::nullopt;
    }
    return sums;
}

std::optional<QByteArray> md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return hash.result().toHex();
}

}  // namespace

SpeechDataCheck::SpeechDataCheck(QString dataFolder, QStringList requiredFiles, std::optional<SpeechDataPackage> package)
    : dataFolder_(std::move(dataFolder)), requiredFiles_(std::move(requiredFiles)), package_(std::move(package)) {}

QString SpeechDataCheck::damaged(const QString& relativePath, const QString& what) const {
    QString message = QStringLiteral("The speech data file %1 is %2.").arg(QDir(dataFolder_).filePath(relativePath), what);
    if (package_ && !package_->repairCommand.isEmpty()) {
        message += QStringLiteral(" Reinstall the speech data to repair it: %1").arg(package_->repairCommand);
    } else {
        message += QStringLiteral(" Reinstall the speech data to repair it.");
    }
    return message;
}

std::optional<QString> SpeechDataCheck::problem() const {
    const QDir folder(dataFolder_);
    for (const QString& required : requiredFiles_) {
        const QFileInfo info(folder.filePath(required));
        if (!info.isFile()) {
            return damaged(required, QStringLiteral("missing"));
        }
        if (info.size() == 0) {
            return damaged(required, QStringLiteral("empty"));
        }
    }
    const auto sums = package_ ? recordedSums(*package_) : std::nullopt;
    if (!sums) {
        return std::nullopt;
    }
    for (const auto& [relative, recorded] : *sums) {
        const QString path = folder.filePath(relative);
        const QFileInfo info(path);
        if (!info.isFile()) {
            return damaged(relative, QStringLiteral("missing"));
        }
        if (info.size() == 0) {
            return damaged(relative, QStringLiteral("empty"));
        }
        const auto sum = md5Of(path);
        if (!sum) {
            return damaged(relative, QStringLiteral("unreadable"));
        }
        if (*sum != recorded) {
            return damaged(relative, QStringLiteral("damaged (its contents differ from the installed package's)"));
        }
    }
    return std::nullopt;
}

}  // namespace quorbel
