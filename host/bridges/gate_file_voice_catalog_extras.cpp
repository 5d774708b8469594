/*
 * Reads extra voices from a JSON file in the control folder and turns them into catalogue records.
 * rawItems() and voices() each parse the file anew and share no result, so calls on either side of
 * a file change can disagree. parse() judges the shape of the file as a whole, whereas voiceOf()
 * judges each voice alone. watch() only reports that the folder changed; the new content has to be
 * read again.
 */
#include "host/bridges/gate_file_voice_catalog_extras.h"

#include "foundation/json/json.h"


namespace quorbel {
namespace {

// A text value of the object, or none.
std::optional<QString> textOf(const ChannelMap& item, const QString& key) {
    const ChannelValue* value = item.find(key);
    if (value == nullptr || !value->isString()) {
        return std::nullopt;
    }
    return value->asString();
}

// A JSON object's texts as a channel map; values of other kinds are kept as null, which no rule
// accepts as a text.
ChannelMap itemOf(const Json& object) {
    ChannelMap item;
    for (const auto& entry : object.items()) {
        const QString key = fromJsonText(entry.key());
        if (entry.value().is_string()) {
            item.insert(key, fromJsonText(entry.value().get<std::string>()));
        } else {
            item.insert(key, ChannelValue());
        }
    }
    return item;
}

// Every element of `list` as an item, or none when one of them is not an object.
std::optional<std::vector<ChannelMap>> itemsOf(const Json& list) {
    std::vector<ChannelMap> items;
    for (const Json& element : list) {
        // One element that is not an object spoils the whole list: an object followed by 5 gives
        // none, not one item.
        if (!element.is_object()) {
            return std::nullopt;
        }
        items.push_back(itemOf(element));
    }
    return items;
}

}  // namespace

std::optional<GateFileVoiceCatalogExtras::Parsed> GateFileVoiceCatalogExtras::parse() const {
    try {
        const std::optional<QByteArray> bytes = folder_.readFile(name_, readLimit);
        if (!bytes) {
            return std::nullopt;
        }
        const Json document = parseJson(*bytes);
        if (document.is_array()) {
            if (auto items = itemsOf(document)) {
                return Parsed{std::move(*items), false};
            }
            return std::nullopt;
        }
        if (document.is_object()) {
            const auto voices = document.find("voices");
            // An empty list is still valid: {"voices": []} gives no items with replace set, which
            // asks for the system's voices to be replaced by none.
            if (voices != document.end() && voices->is_array()) {
                if (auto items = itemsOf(*voices)) {
                    return Parsed{std::move(*items), true};
                }
            }
        }
        return std::nullopt;
    } catch (...) {
        // Unreadable or not JSON.
        return std::nullopt;
    }
}

ControlledVoiceCatalogExtras::Items GateFileVoiceCatalogExtras::rawItems() {
    const std::optional<Parsed> parsed = parse();
    if (!parsed) {
        return {};
    }
    // True here means that the file has a valid shape, not that a voice in it counts: a list with
    // one nameless object gives true, while voices() returns nothing.
    return {true, parsed->replace};
}

std::vector<VoiceCatalogRecord> GateFileVoiceCatalogExtras::voices() {
    std::vector<VoiceCatalogRecord> records;
    const std::optional<Parsed> parsed = parse();
    if (!parsed) {
        return records;
    }
    // Objects that do not count are skipped singly, so one bad voice does not cost the others;
    // file order and repeated ids are kept.
    for (const ChannelMap& item : parsed->items) {
        if (auto record = voiceOf(item)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::optional<VoiceCatalogRecord> GateFileVoiceCatalogExtras::voiceOf(const ChannelMap& item) {
    const auto id = textOf(item, QStringLiteral("id"));
    const auto name = textOf(item, QStringLiteral("name"));
    const auto locale = textOf(item, QStringLiteral("locale"));
    const auto gender = textOf(item, QStringLiteral("gender"));
    if (!id || id->isEmpty() || !name || name->isEmpty() || !locale || !gender) {
        return std::nullopt;
    }
    // The dashed form is both tested and stored: "en_GB" passes as "en-GB", while a bare "en" and
    // "EN-us" fail, since the test needs the dash and minds case.
    const QString dashed = QString(*locale).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (!dashed.startsWith(QLatin1String("en-"))) {
        return std::nullopt;
    }
    if (*gender != QLatin1String("female") && *gender != QLatin1String("male")) {
        return std::nullopt;
    }
    // Unlike the fields above, an odd quality does not drop the voice: "Premium" with a capital is
    // read as "default".
    const auto quality = textOf(item, QStringLiteral("quality"));
    const QString kept = quality && (*quality == QLatin1String("premium") || *quality == QLatin1String("enhanced"))
                             ? *quality
                             : QStringLiteral("default");
    return VoiceCatalogRecord{*id, *name, dashed, *gender, kept};
}

void GateFileVoiceCatalogExtras::watch(std::function<void()> onChange) {
    // The old watch goes before the new one opens, so the two never overlap, and if opening yields
    // none, isWatching() answers false.
    source_.reset();
    source_ = FileEventWatch::open(folder_.path(), FileEventWatch::Kind::folderEntries,
                                   std::move(onChange));
}

}  // namespace quorbel
