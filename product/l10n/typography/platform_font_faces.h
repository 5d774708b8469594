#pragma once

#include <QString>
#include <QStringList>

namespace quorbel {

// The one table from the faces the design names to the faces installed on this platform. The
// design names the macOS system faces for the interface languages whose scripts or diacritics the
// product faces do not serve (Greek, Vietnamese, Japanese, Chinese, Korean, Thai, Hindi) and the
// system UI face as the last fallback; on Debian each maps to the Noto face of the same script,
// installed by scripts/setup (fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji, and the
// -extra packages for the weights 500 and 600 that titles and labels use; CJK has 500 but no 600,
// which takes the nearest weight). The product faces (Instrument Sans, Instrument Serif, Onest) are
// bundled and keep their names.
class PlatformFontFaces {
public:
    // The installed family for a design family; a family outside the table is returned unchanged.
    static QString installedFamily(const QString& designFamily);

    // The design families in order, each mapped to its installed family, repeats dropped, followed
    // by the platform's cascade: "Noto Sans" for any Latin, Greek or Cyrillic letter the chosen
    // faces lack, then "Noto Color Emoji", so that emoji (flags included) are drawn in colour
    // whatever face the text is set in.
    static QStringList installedFamilies(const QStringList& designFamilies);

    // The faces behind every design family of the table and the cascade, for checks that the
    // platform has them.
    static QStringList requiredInstalledFamilies();
};

}  // namespace quorbel
