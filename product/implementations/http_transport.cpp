/*
 * Scans a header list in order, keeping a header with an empty value distinct from an absent one.
 */
#include "product/implementations/http_transport.h"

namespace quorbel {

std::optional<QByteArray> httpHeaderValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace quorbel
