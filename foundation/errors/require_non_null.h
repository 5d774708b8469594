#pragma once

#include "foundation/errors/errors.h"

#include <memory>

namespace quorbel {

// `value`, or ArgumentError(name, "must not be null") when it is null: the check of a required
// collaborator handed to a constructor.
template <class T>
std::shared_ptr<T> requireNonNull(std::shared_ptr<T> value, const char* name) {
    if (!value) {
        throw ArgumentError(QString::fromLatin1(name), QStringLiteral("must not be null"));
    }
    return value;
}

}  // namespace quorbel
