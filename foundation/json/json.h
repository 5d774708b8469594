#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace quorbel {

// Every JSON document whose key order or number form matters goes through this type: keys keep
// their insertion order, integers and reals stay distinct.
using Json = nlohmann::ordered_json;

// Parses a whole document. Input must be valid UTF-8 (invalid bytes are a FormatError), and nothing
// but white space may follow the value. Errors are FormatErrors with a readable message.
Json parseJson(const QByteArray& utf8);
Json parseJson(std::string_view utf8);

// Writes a document: compact when `indent` < 0, else pretty with that many spaces. Reals are
// written in shortest round-trip form and always with a fraction or exponent (1.0, not 1);
// non-ASCII text is written as UTF-8.
std::string writeJson(const Json& value, int indent = -1);
QByteArray writeJsonBytes(const Json& value, int indent = -1);

// Text conversions at the boundary between JSON (UTF-8) and the product's QString (UTF-16).
QString jsonString(const Json& value);  // value must be a string; else FormatError
std::string toJsonText(const QString& text);
QString fromJsonText(const std::string& text);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// JSON-path texts for error messages: "$", "$.turns", "$.turns[3]", "$['odd key']".
class JsonPath {
public:
    JsonPath() = default;
    JsonPath key(std::string_view name) const;
    JsonPath index(std::size_t position) const;
    const QString& text() const { return text_; }

private:
    explicit JsonPath(QString text) : text_(std::move(text)) {}
    QString text_ = QStringLiteral("$");
};

}  // namespace quorbel
