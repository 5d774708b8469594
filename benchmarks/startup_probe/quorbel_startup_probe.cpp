// The host program exactly as `quorbel` starts it, with a probe that reports its first paint and
// then quits (scripts/bench/startup_time.sh).

#include "benchmarks/startup_probe/first_paint_probe.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow&) { FirstPaintProbe::install(); });
}
