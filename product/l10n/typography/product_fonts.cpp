#include "product/l10n/typography/product_fonts.h"

#include <QFontDatabase>

#include <mutex>
#include <optional>

namespace quorbel {

const QStringList& ProductFonts::assetKeys() {
    static const QStringList keys{
        QStringLiteral("assets/fonts/instrument-sans/InstrumentSans-Regular.ttf"),
        QStringLiteral("assets/fonts/instrument-sans/InstrumentSans-Medium.ttf"),
        QStringLiteral("assets/fonts/instrument-sans/InstrumentSans-SemiBold.ttf"),
        QStringLiteral("assets/fonts/instrument-sans/InstrumentSans-Bold.ttf"),
        QStringLiteral("assets/fonts/instrument-serif/InstrumentSerif-Regular.ttf"),
        QStringLiteral("assets/fonts/onest/Onest-Regular.ttf"),
        QStringLiteral("assets/fonts/onest/Onest-Medium.ttf"),
        QStringLiteral("assets/fonts/onest/Onest-SemiBold.ttf"),
        QStringLiteral("assets/fonts/onest/Onest-Bold.ttf"),
    };
    return keys;
}

void ProductFonts::registerAll(const AssetLocator& assets) {
    static std::mutex mutex;
    static bool registered = false;
    const std::lock_guard lock(mutex);
    if (registered) {
        return;
    }
    for (const QString& key : assetKeys()) {
        // Registered by path, the face is read from its file when it is drawn, not kept in memory
        // for the whole run.
        const std::optional<QString> path = assets.locate(key);
        if (!path || QFontDatabase::addApplicationFont(*path) < 0) {
            throw AssetLoadError(key, QStringLiteral("The font %1 could not be loaded.").arg(key));
        }
    }
    registered = true;
}

}  // namespace quorbel
