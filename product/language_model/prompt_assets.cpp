/*
 * Loads prompt texts by name and keeps them in a hash that the const text() fills, and completes
 * templates by plain replacement.
 */
#include "product/language_model/prompt_assets.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"

namespace quorbel {

PromptAssets::PromptAssets(AssetLocator locator) : locator_(std::move(locator)) {}

QString PromptAssets::assetKey(const QString& name) {
    return QStringLiteral("assets/prompts/") + name + QStringLiteral(".txt");
}

QString PromptAssets::text(const QString& name) const {
    const auto found = loaded_.constFind(name);
    if (found != loaded_.constEnd()) {
        return *found;
    }
    const QString key = assetKey(name);
    QByteArray bytes = locator_.read(key);
    // Checked before decoding, because QString::fromUtf8 would silently put replacement characters
    // in place of invalid bytes.
    if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        throw FormatError(QStringLiteral("The prompt asset ") + key + QStringLiteral(" is not valid UTF-8."));
    }
    while (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    const QString text = QString::fromUtf8(bytes);
    loaded_.insert(name, text);
    return text;
}

QString fillPlaceholder(QString text, const QString& name, const QString& value) {
    // A value that itself contains {x} is changed too if the caller fills x afterwards.
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

}  // namespace quorbel
