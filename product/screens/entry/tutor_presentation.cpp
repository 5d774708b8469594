#include "product/screens/entry/tutor_presentation.h"

#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <array>

namespace quorbel {

namespace {

struct Ground {
    const char* tutorId;
    QRgb background;
};

// Three warm grounds alternate behind the portraits: the muted fill, the rust tint and the pale
// green. The first entry is also the presentation of an unknown id.
constexpr std::array<Ground, 12> grounds{{
    {"bastian-kettridge", R12Palette::mutedFill},
    {"greta-lindqvist", R12Palette::rustTint},
    {"ambrose-tellwick", R12Palette::confirmedTint},
    {"nefira", R12Palette::rustTint},
    {"jonas-wetterling", R12Palette::mutedFill},
    {"imogen-ashcombe", R12Palette::rustTint},
    {"osric-tallemand", R12Palette::confirmedTint},
    {"clara-whitcombe", R12Palette::mutedFill},
    {"percival-dunmore", R12Palette::mutedFill},
    {"ruth-brennick", R12Palette::rustTint},
    {"garrick-fenwold", R12Palette::mutedFill},
    {"milly-of-tamberlee", R12Palette::rustTint},
}};

}  // namespace

TutorPresentation presentationFor(const QString& tutorId) {
    for (const Ground& ground : grounds) {
        if (tutorId == QLatin1String(ground.tutorId)) {
            return {tutorAssetForId(tutorId), ground.background};
        }
    }
    const QString first = QString::fromLatin1(grounds.front().tutorId);
    return {tutorAssetForId(first), grounds.front().background};
}

}  // namespace quorbel
