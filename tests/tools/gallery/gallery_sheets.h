#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace quorbel::gallery {

// One sheet of the gallery: its name, a builder of the page widget (1440 x 1004) that shows it,
// and the interface locale it is built and rendered in.
struct Sheet {
    QString name;
    std::function<QWidget*()> build;
    // The interface language the sheet is built in (English when empty).
    QString locale = QStringLiteral("en");
};

const std::vector<Sheet>& sheets();

// The sheets of the work area and the controls (gallery_controls.cpp).
QWidget* workAreaSheet();
QWidget* buttonsSheet();
QWidget* voiceBadgesSheet();
// The foundation under stress: a window wider and taller than the surface, tight rows with focus
// rings and shadows, disabled outlined and text buttons, boxed labels in the interface language.
QWidget* foundationSheet();
// Tutor cards and avatars, chat bubbles, translation cards and the dialect gate panel, each in
// English, Japanese, Russian and Hindi (gallery_tutor_chat.cpp).
std::vector<Sheet> tutorChatSheets();

// The sheets of the screen components (gallery_components.cpp): each shown in every state, in the
// interface language installed when it is built.
QWidget* speechInputSheet();
QWidget* speechAnimationsSheet();
QWidget* popoversSheet();
QWidget* onboardingFramesSheet();
QWidget* profileLevelsSheet();
// The conversation screen (gallery_conversation.cpp).
QWidget* conversationSheet();
// The languages the component sheets are also rendered in: a CJK, a Cyrillic and a Devanagari one.
inline const QStringList componentSheetLocales{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                                               QStringLiteral("hi")};

// Renders a page at a device pixel ratio: an image of 1440 x 1004 logical pixels.
QImage renderPage(QWidget& page, qreal devicePixelRatio);

}  // namespace quorbel::gallery
