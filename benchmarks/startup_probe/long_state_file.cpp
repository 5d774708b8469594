// Writes the application-state file of a learner with a long history, for the start-up
// measurement: long_state_file <path> [turns, default 10000].
#include "foundation/files/file_operations.h"
#include "product/state/application_state_file.h"
#include "tests/tools/shell_run/long_used_state.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: long_state_file <path> [turns]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int turns = argc > 2 ? std::atoi(argv[2]) : 10'000;
    const std::string text = quorbel::ApplicationStateJson::encodeText(quorbel::longUsedState(turns));
    quorbel::createDirectories(QFileInfo(path).absolutePath());
    quorbel::replaceFileAtomically(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    std::printf("%s: %d turns, %zu bytes\n", argv[1], turns, text.size());
    return 0;
}
