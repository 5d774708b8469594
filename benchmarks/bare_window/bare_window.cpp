// A bare Qt window of the product's size that does nothing: the baseline for the host's start-up
// time (scripts/bench/startup_time.sh). With "--label" it shows one line of text in its middle,
// so that the baseline also loads a font and lays out a text, as any first screen does.

#include "benchmarks/startup_probe/first_paint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1440, 1004);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Practise speaking English")), 0, Qt::AlignCenter);
    }
    window.show();
    FirstPaintProbe::install();
    return QApplication::exec();
}
