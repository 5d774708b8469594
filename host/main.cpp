/*
 * Passes the arguments to runHost and returns its exit status.
 */
#include "host/host_main.h"

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv);
}
