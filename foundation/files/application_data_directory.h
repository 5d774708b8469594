#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quorbel {

// The folder that holds the product's files (state, diagnostics, journals), as an absolute path:
// `QUORBEL_DATA_DIR` when set (tests and scripts point it elsewhere), else `$XDG_DATA_HOME/Quorbel`
// when XDG_DATA_HOME is an absolute path, else `$HOME/.local/share/Quorbel`. The folder is not
// created here. Throws FileSystemError when none of these can be found.
QString applicationDataDirectory();
QString applicationDataDirectory(const QProcessEnvironment& environment);

}  // namespace quorbel
