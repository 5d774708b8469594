#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace quorbel::gallery {

// One sheet of the gallery: its name, a builder of the page widget (1440 x 1004) that shows it,
// and the interface locale it is built and rendered in.
struct Sheet {
    QString name;
    std::function<QWidget*()> build;
    QString locale = QStringLiteral("en");
};

const std::vector<Sheet>& sheets();

// The sheets of the work area and the controls (gallery_controls.cpp).
QWidget* workAreaSheet();
QWidget* buttonsSheet();
QWidget* voiceBadgesSheet();
// Tutor cards and avatars, chat bubbles, translation cards and the dialect gate panel, each in
// English, Japanese, Russian and Hindi (gallery_tutor_chat.cpp).
std::vector<Sheet> tutorChatSheets();

// Renders a page at a device pixel ratio: an image of 1440 x 1004 logical pixels.
QImage renderPage(QWidget& page, qreal devicePixelRatio);

}  // namespace quorbel::gallery
