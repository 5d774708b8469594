#include "product/l10n/typography/text_style.h"

#include "product/l10n/typography/platform_font_faces.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <unordered_map>
#include <utility>

namespace quorbel {

namespace {

template <typename T>
void inherit(std::optional<T>& field, const std::optional<T>& outer) {
    if (!field.has_value()) {
        field = outer;
    }
}

// The resolution QFont converts point sizes with when no paint device is given; mirrored so that a
// size in logical pixels comes out exact, fractions included (QFont::setPixelSize takes whole
// pixels only, and the design uses sizes such as 12.5 and 14.5).
qreal fontResolution() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return qRound(screen->logicalDotsPerInchY());
    }
    return 100;
}

// Counts the changes of the installed fonts (fonts added or removed), from the first font made.
int fontDatabaseGeneration() {
    static std::atomic<int> generation{0};
    static const bool watching = [] {
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application, [] { ++generation; });
            return true;
        }
        return false;
    }();
    (void)watching;
    return generation.load();
}

QFont resolvedFont(const TextStyle& style, const QFont& applicationFont, qreal resolution) {
    QFont result = applicationFont;
    if (style.family.has_value()) {
        QStringList design{*style.family};
        if (style.fallback.has_value()) {
            design.append(*style.fallback);
        }
        result.setFamilies(PlatformFontFaces::installedFamilies(design));
    }
    result.setPointSizeF(style.resolvedSize() * 72.0 / resolution);
    result.setWeight(static_cast<QFont::Weight>(style.resolvedWeight()));
    result.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing.value_or(0));
    result.setUnderline(style.underline.value_or(false));
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

}  // namespace

TextStyle TextStyle::inheritingFrom(const TextStyle& outer) const {
    TextStyle result = *this;
    inherit(result.family, outer.family);
    inherit(result.fallback, outer.fallback);
    inherit(result.size, outer.size);
    inherit(result.weight, outer.weight);
    inherit(result.color, outer.color);
    inherit(result.letterSpacing, outer.letterSpacing);
    inherit(result.height, outer.height);
    inherit(result.underline, outer.underline);
    inherit(result.shadows, outer.shadows);
    return result;
}

TextStyle TextStyle::withFamily(QString familyName, QStringList fallbackFamilies) const {
    TextStyle result = *this;
    result.family = std::move(familyName);
    result.fallback = std::move(fallbackFamilies);
    return result;
}

TextStyle TextStyle::withSize(qreal value) const {
    TextStyle result = *this;
    result.size = value;
    return result;
}

TextStyle TextStyle::withWeight(int value) const {
    TextStyle result = *this;
    result.weight = value;
    return result;
}

TextStyle TextStyle::withColor(QColor value) const {
    TextStyle result = *this;
    result.color = value;
    return result;
}

TextStyle TextStyle::withLetterSpacing(qreal value) const {
    TextStyle result = *this;
    result.letterSpacing = value;
    return result;
}

TextStyle TextStyle::withHeight(qreal value) const {
    TextStyle result = *this;
    result.height = value;
    return result;
}

TextStyle TextStyle::withUnderline(bool value) const {
    TextStyle result = *this;
    result.underline = value;
    return result;
}

TextStyle TextStyle::withShadows(std::vector<TextShadow> value) const {
    TextStyle result = *this;
    result.shadows = std::move(value);
    return result;
}

QFont TextStyle::font() const {
    // Fonts are remembered per thread, by what decides them: a copy shares the remembered one's
    // resolved faces and fallbacks, where a new QFont would look them all up again. The memory is
    // dropped when the application font, the resolution or the installed fonts change.
    struct Key {
        std::optional<QString> family;
        std::optional<QStringList> fallback;
        qreal size;
        int weight;
        qreal letterSpacing;
        bool underline;

        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return qHashMulti(0, key.family.value_or(QString()), key.fallback.value_or(QStringList()), key.size, key.weight,
                              key.letterSpacing, key.underline);
        }
    };
    struct Memory {
        QFont applicationFont;
        qreal resolution = 0;
        int fontDatabaseGeneration = -1;
        std::unordered_map<Key, QFont, KeyHash> fonts;
    };
    constexpr std::size_t remembered = 512;
    thread_local Memory memory;

    const QFont applicationFont = QGuiApplication::font();
    const qreal resolution = fontResolution();
    const int generation = fontDatabaseGeneration();
    if (memory.resolution != resolution || memory.fontDatabaseGeneration != generation ||
        !(memory.applicationFont == applicationFont) || memory.fonts.size() >= remembered) {
        memory.fonts.clear();
        memory.applicationFont = applicationFont;
        memory.resolution = resolution;
        memory.fontDatabaseGeneration = generation;
    }
    Key key{family, fallback, resolvedSize(), resolvedWeight(), letterSpacing.value_or(0), underline.value_or(false)};
    if (const auto found = memory.fonts.find(key); found != memory.fonts.end()) {
        return found->second;
    }
    QFont result = resolvedFont(*this, applicationFont, resolution);
    memory.fonts.emplace(std::move(key), result);
    return result;
}

}  // namespace quorbel
