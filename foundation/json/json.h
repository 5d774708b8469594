#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel {

// Every JSON document whose key order or number form matters goes through this type: keys keep
// their insertion order, integers and reals stay distinct.
using Json = nlohmann::ordered_json;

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

// Parses a whole document. Input must be valid UTF-8 (invalid bytes are a FormatError), and nothing
// but white space may follow the value. Errors are FormatErrors with a readable message that
// names the line, the column and the byte offset of the fault; they keep the text and the offset. A leading UTF-8 byte order mark is
// skipped. Integers stay integers (1), reals stay reals (1.0). A document nested deeper than 1000
// levels is refused (copying or writing it would exhaust the stack).
Json parseJson(const QByteArray& utf8);
Json parseJson(std::string_view utf8);
inline Json parseJson(const char* utf8) { return parseJson(std::string_view(utf8)); }

// Writes a document: compact when `indent` < 0, else pretty with that many spaces. Reals are
// written in shortest round-trip form and always with a fraction or exponent (1.0, not 1;
// 1e+300; 1e-7; -0.0); non-ASCII text is written as UTF-8. Bytes of a string that are not valid
// UTF-8 are written as U+FFFD, so the output is always valid UTF-8. A NaN or infinite real has no
// JSON form: it is an ArgumentError naming its path.
std::string writeJson(const Json& value, int indent = -1);
QByteArray writeJsonBytes(const Json& value, int indent = -1);

// Text conversions at the boundary between JSON (UTF-8) and the product's QString (UTF-16).
// `jsonString` requires a string value; anything else is a FormatError naming `path`.
QString jsonString(const Json& value, const JsonPath& path = {});
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD (never invalid UTF-8).
std::string toJsonText(const QString& text);

// Pieces for writers that emit JSON text straight from their data, without building a document:
// each appends exactly what writeJson writes for the same string or real.
// A JSON string of UTF-16 text: quotes, the escapes JSON requires, everything else as UTF-8 (a
// lone surrogate as U+FFFD).
void appendJsonString(std::string& out, QStringView text);
// A real in shortest round-trip form; a NaN or infinite real is an ArgumentError.
void appendJsonReal(std::string& out, double value);
// UTF-8 to UTF-16; invalid bytes become U+FFFD.
QString fromJsonText(const std::string& text);

// Typed reads for decoders. `jsonInt64`: the value when it is an integer in the 64-bit signed
// range (never a real, even 1.0); `jsonNumber`: any integer or real as a double.
std::optional<std::int64_t> jsonInt64(const Json& value);
std::optional<double> jsonNumber(const Json& value);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace quorbel
