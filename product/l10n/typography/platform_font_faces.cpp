#include "product/l10n/typography/platform_font_faces.h"

#include <QLatin1String>

namespace quorbel {

namespace {

struct FaceMapping {
    QLatin1String designFamily;
    QLatin1String installedFamily;
};

// The text and display faces of the Latin-script system face keep their split: Noto Sans below 20
// points, Noto Sans Display from 20 points, as the design asks of its own faces.
constexpr FaceMapping faceTable[] = {
    {QLatin1String(".AppleSystemUIFont"), QLatin1String("Noto Sans")},
    {QLatin1String("SF Pro Text"), QLatin1String("Noto Sans")},
    {QLatin1String("SF Pro Display"), QLatin1String("Noto Sans Display")},
    {QLatin1String("Helvetica Neue"), QLatin1String("Noto Sans")},
    {QLatin1String("Hiragino Sans"), QLatin1String("Noto Sans CJK JP")},
    {QLatin1String("Hiragino Kaku Gothic ProN"), QLatin1String("Noto Sans CJK JP")},
    {QLatin1String("PingFang SC"), QLatin1String("Noto Sans CJK SC")},
    {QLatin1String("PingFang TC"), QLatin1String("Noto Sans CJK TC")},
    {QLatin1String("Apple SD Gothic Neo"), QLatin1String("Noto Sans CJK KR")},
    {QLatin1String("Thonburi"), QLatin1String("Noto Sans Thai")},
    {QLatin1String("Kohinoor Devanagari"), QLatin1String("Noto Sans Devanagari")},
};

constexpr QLatin1String cascade[] = {QLatin1String("Noto Sans"), QLatin1String("Noto Color Emoji")};

}  // namespace

QString PlatformFontFaces::installedFamily(const QString& designFamily) {
    for (const FaceMapping& mapping : faceTable) {
        if (designFamily == mapping.designFamily) {
            return QString(mapping.installedFamily);
        }
    }
    return designFamily;
}

QStringList PlatformFontFaces::installedFamilies(const QStringList& designFamilies) {
    QStringList result;
    result.reserve(designFamilies.size() + 2);
    const auto add = [&result](const QString& family) {
        if (!family.isEmpty() && !result.contains(family)) {
            result.append(family);
        }
    };
    for (const QString& family : designFamilies) {
        add(installedFamily(family));
    }
    for (const QLatin1String& family : cascade) {
        add(QString(family));
    }
    return result;
}

QStringList PlatformFontFaces::requiredInstalledFamilies() {
    QStringList result;
    for (const FaceMapping& mapping : faceTable) {
        if (!result.contains(QString(mapping.installedFamily))) {
            result.append(QString(mapping.installedFamily));
        }
    }
    for (const QLatin1String& family : cascade) {
        if (!result.contains(QString(family))) {
            result.append(QString(family));
        }
    }
    return result;
}

}  // namespace quorbel
