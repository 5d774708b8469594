#pragma once

#include <QRgb>
#include <QString>

namespace quorbel {

// How a tutor is shown on the entry screens: the portrait asset and the colour behind it.
struct TutorPresentation {
    QString portraitAsset;
    QRgb background;

    friend bool operator==(const TutorPresentation&, const TutorPresentation&) = default;
};

// The presentation of a tutor by id (exact comparison); an id outside the catalogue gets the
// first entry's (the researcher's portrait on the muted fill).
TutorPresentation presentationFor(const QString& tutorId);

}  // namespace quorbel
