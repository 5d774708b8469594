/*
 * Finds the icon image and sets it for the whole application; loading a QPixmap first reveals an
 * unreadable file, which a QIcon made from a path would not report.
 */
#include "host/application_icon.h"

#include "product/assets/asset_locator.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

namespace quorbel::ApplicationIcon {

std::optional<QString> standardPath() {
    return AssetLocator::standard().locate(QString::fromLatin1(assetKey));
}

bool install(const std::optional<QString>& path) {
    if (!path) {
        return false;
    }
    QPixmap image;
    if (!image.load(*path)) {
        return false;
    }
    QGuiApplication::setWindowIcon(QIcon(image));
    return true;
}

}  // namespace quorbel::ApplicationIcon
