#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace quorbel::gallery {

// One sheet of the gallery: its name and a builder of the page widget (1440 x 1004) that shows it.
struct Sheet {
    QString name;
    std::function<QWidget*()> build;
};

const std::vector<Sheet>& sheets();

// The sheets of the work area and the controls (gallery_controls.cpp).
QWidget* workAreaSheet();
QWidget* buttonsSheet();
QWidget* voiceBadgesSheet();

// Renders a page at a device pixel ratio: an image of 1440 x 1004 logical pixels.
QImage renderPage(QWidget& page, qreal devicePixelRatio);

}  // namespace quorbel::gallery
