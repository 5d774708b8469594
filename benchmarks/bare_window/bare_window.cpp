// A bare Qt window of the product's size that does nothing: the baseline for the host's start-up
// time (scripts/bench/startup_time.sh).

#include "benchmarks/startup_probe/first_paint_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1440, 1004);
    window.show();
    FirstPaintProbe::install();
    return QApplication::exec();
}
