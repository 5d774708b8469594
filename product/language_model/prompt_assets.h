#pragma once

#include "product/assets/asset_locator.h"

#include <QHash>
#include <QString>

namespace quorbel {

// The fixed instructions that the language model reads, kept as plain UTF-8 text files under
// assets/prompts/ ("assets/prompts/<name>.txt") so that they can be read and reviewed as prose.
// Each file is read on first use and then kept for the run. Used on the event loop only.
class PromptAssets {
public:
    explicit PromptAssets(AssetLocator locator);

    // "assets/prompts/" + name + ".txt".
    static QString assetKey(const QString& name);

    // The file's text without the line feeds at its end. Throws AssetLoadError when the file is
    // missing or unreadable and FormatError when it is not valid UTF-8; a failed read is tried
    // again at the next call.
    QString text(const QString& name) const;

    const AssetLocator& locator() const { return locator_; }

private:
    AssetLocator locator_;
    mutable QHash<QString, QString> loaded_;
};

// Replaces every "{name}" in `text` by `value`, as the prompt templates are filled: plain text
// replacement, in the order the caller fills the placeholders.
QString fillPlaceholder(QString text, const QString& name, const QString& value);

}  // namespace quorbel
