#pragma once

#include <QString>

#include <variant>

namespace quorbel {

// The rule for a file or folder path that a launch argument hands to the host and that the host
// then writes beside (a receipt, a journal): an absolute path, in (or naming) an existing folder
// whose path holds no symbolic link, so that nothing the host writes lands outside the folder the
// argument names. An empty value is refused rather than read as the current folder.
//
// Each check answers the path as given (cleaned of "." and duplicate separators) or the refusal,
// a sentence that names the argument and says what is wrong, for the start-up to print.
namespace LaunchPathCheck {

struct Refusal {
    QString message;
};
using Result = std::variant<QString, Refusal>;

// `value` names a file (it need not exist yet) in an existing folder.
Result filePath(const QString& argument, const QString& value);
// `value` names an existing folder.
Result folderPath(const QString& argument, const QString& value);

}  // namespace LaunchPathCheck

}  // namespace quorbel
