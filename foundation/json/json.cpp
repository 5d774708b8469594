#include "foundation/json/json.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json_utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorbel {
namespace {

constexpr std::size_t kValidUtf8 = std::string_view::npos;

// The offset of the first byte that does not begin a well-formed UTF-8 sequence (Unicode table
// 3-7), or kValidUtf8.
std::size_t invalidUtf8Offset(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return kValidUtf8;
}

// Parsing itself is iterative, but copying, comparing and writing a document recurse once per
// level; a reply nested thousands of levels deep would overflow the stack there. No document of
// the product comes near this depth.
constexpr std::size_t kMaxNesting = 1000;

// The offset of the bracket that opens level kMaxNesting + 1, or npos. Brackets inside strings do
// not count; a malformed document is left for the parser to report.
std::size_t excessiveNestingOffset(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

// nlohmann's texts look like "[json.exception.parse_error.101] parse error at line 1, column 4:
// syntax error while parsing value - invalid literal; last read: 'tru '". Keep the part after the
// position, which says what kind of damage it is; the position is written in our own words. The
// token the parser quotes after "last read" is dropped: it is the document's own text (in the
// state file, a learner's message), which an error text never repeats.
QString parserDetail(const char* what) {
    std::string_view text(what);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string_view::npos) {
            text.remove_prefix(close + 2);
        }
    }
    constexpr std::string_view kPositionPrefix = "parse error at line ";
    if (text.substr(0, kPositionPrefix.size()) == kPositionPrefix) {
        const auto colon = text.find(": ");
        if (colon != std::string_view::npos) {
            text.remove_prefix(colon + 2);
        }
    }
    constexpr std::string_view kLastRead = "; last read: ";
    if (const auto quoted = text.find(kLastRead); quoted != std::string_view::npos) {
        text = text.substr(0, quoted);
    }
    QString detail = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    constexpr qsizetype kMaxDetail = 200;
    if (detail.size() > kMaxDetail) {
        qsizetype cut = kMaxDetail;
        if (detail.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        detail = detail.left(cut) + QChar(0x2026);
    }
    return detail;
}

// Line and column (1-based, columns in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t lineStart = 0;
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, offset - lineStart + 1};
}

// The error keeps the text it is about: `shared` when the caller's bytes can be shared, else a copy.
[[noreturn]] void throwSyntaxError(std::string_view text, const QByteArray* shared, std::size_t offset,
                                   const QString& detail) {
    const auto [line, column] = lineAndColumn(text, offset);
    throw FormatError(QStringLiteral("Invalid JSON at line %1, column %2 (offset %3): %4")
                          .arg(line)
                          .arg(column)
                          .arg(offset)
                          .arg(detail),
                      shared ? *shared : QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                      static_cast<qint64>(offset));
}

struct NonFiniteNumber {};

// The escape of a character that JSON does not allow as it is in a string: a quote, a backslash or
// a control character.
void appendEscape(std::string& out, unsigned int c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default:
        out.append("\\u00");
        out.push_back(kHex[(c >> 4) & 0xF]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
}

// The code point of the UTF-16 text at `i`, advancing `i` past a surrogate pair. A lone surrogate
// has no UTF-8 form and reads as U+FFFD.
char32_t codePointAt(const char16_t* units, qsizetype size, qsizetype& i) {
    const char16_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    if (unit <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        const char16_t low = units[++i];
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
    }
    return 0xFFFD;
}

// The end of the run of units from `i` on that JSON takes as they are in ASCII: not a quote, a
// backslash, a control character or a unit of 0x80 or more. Four units at a time while it can.
qsizetype plainAsciiRun(const char16_t* units, qsizetype i, qsizetype size) {
    constexpr std::uint64_t ones = 0x0001000100010001ULL;
    constexpr std::uint64_t tops = 0x8000800080008000ULL;
    constexpr auto hasZeroUnit = [](std::uint64_t word) { return (word - ones) & ~word & tops; };
    while (size - i >= 4) {
        std::uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        if ((word & 0xFF80FF80FF80FF80ULL) != 0 || ((word - ones * 0x20) & ~word & tops) != 0 ||
            hasZeroUnit(word ^ (ones * '"')) != 0 || hasZeroUnit(word ^ (ones * '\\')) != 0) {
            break;
        }
        i += 4;
    }
    while (i < size && units[i] >= 0x20 && units[i] < 0x80 && units[i] != '"' && units[i] != '\\') {
        ++i;
    }
    return i;
}

void appendEscaped(std::string& out, std::string_view text) {
    std::string repaired;
    if (invalidUtf8Offset(text) != kValidUtf8) {
        const QByteArray fixed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
        repaired.assign(fixed.constData(), static_cast<std::size_t>(fixed.size()));
        text = repaired;
    }
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        appendEscape(out, c);
    }
    out.append(text.substr(runStart));
    out.push_back('"');
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The shortest digits that read back as `value`, laid out the way JavaScript prints numbers
// (plain decimals from 1e-6 up to below 1e21, an exponent outside that range), with ".0" added to
// whole numbers so that a real never reads back as an integer.
void appendReal(std::string& out, double value) {
    if (!std::isfinite(value)) {
        throw NonFiniteNumber{};
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (!text.empty() && text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    char digitBuffer[24];
    std::size_t digitCount = 0;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            digitBuffer[digitCount++] = c;
        }
    }
    const std::string_view digits(digitBuffer, digitCount);
    int exponent = 0;
    const auto exponentText = text.substr(e + 1);
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit run
    if (k <= n && n <= 21) {
        out.append(digits);
        out.append(static_cast<std::size_t>(n - k), '0');
        out.append(".0");
    } else if (0 < n && n <= 21) {
        out.append(digits.substr(0, static_cast<std::size_t>(n)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(n)));
    } else if (-6 < n && n <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits);
    } else {
        out.push_back(digits.front());
        if (k > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        appendInteger(out, std::abs(n - 1));
    }
}

void appendNewline(std::string& out, int indent, int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void appendValue(std::string& out, const Json& value, int indent, int depth) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out.append("null");
        return;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::number_integer:
        appendInteger(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        appendInteger(out, value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        appendReal(out, value.get<double>());
        return;
    case Json::value_t::string:
        appendEscaped(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::binary: {
        // Not produced by the parser nor by the product; written as its list of bytes.
        Json bytes = Json::array();
        for (const auto byte : value.get_binary()) {
            bytes.push_back(byte);
        }
        appendValue(out, bytes, indent, depth);
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out.append("[]");
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.get_ref<const Json::array_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (indent >= 0) {
                appendNewline(out, indent, depth + 1);
            }
            appendValue(out, element, indent, depth + 1);
        }
        if (indent >= 0) {
            appendNewline(out, indent, depth);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::object: {
        if (value.empty()) {
            out.append("{}");
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (indent >= 0) {
                appendNewline(out, indent, depth + 1);
            }
            appendEscaped(out, key);
            out.append(indent >= 0 ? ": " : ":");
            appendValue(out, member, indent, depth + 1);
        }
        if (indent >= 0) {
            appendNewline(out, indent, depth);
        }
        out.push_back('}');
        return;
    }
    }
}

std::optional<JsonPath> findNonFinite(const Json& value, const JsonPath& path) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return path;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto found = findNonFinite(value[i], path.index(i))) {
                return found;
            }
        }
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto found = findNonFinite(member, path.key(key))) {
                return found;
            }
        }
    }
    return std::nullopt;
}

bool isIdentifierKey(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

QString typeText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("a boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("an integer");
    case Json::value_t::number_float: return QStringLiteral("a real");
    case Json::value_t::string: return QStringLiteral("a string");
    case Json::value_t::array: return QStringLiteral("a list");
    case Json::value_t::object: return QStringLiteral("an object");
    default: return QStringLiteral("an unknown value");
    }
}

Json parseText(std::string_view utf8, const QByteArray* shared) {
    const std::size_t invalid = invalidUtf8Offset(utf8);
    if (invalid != kValidUtf8) {
        const auto byte = static_cast<unsigned char>(utf8[invalid]);
        throwSyntaxError(utf8, shared, invalid,
                         QStringLiteral("invalid UTF-8 byte 0x%1").arg(byte, 2, 16, QLatin1Char('0')));
    }
    const std::size_t tooDeep = excessiveNestingOffset(utf8);
    if (tooDeep != std::string_view::npos) {
        throwSyntaxError(utf8, shared, tooDeep, QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting));
    }
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::parse_error& error) {
        // `byte` counts the characters read, the faulty one included.
        const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        throwSyntaxError(utf8, shared, offset, parserDetail(error.what()));
    } catch (const nlohmann::json::exception& error) {
        // A number too large for a double ("1e400") is reported outside the parse errors.
        throw FormatError(QStringLiteral("Invalid JSON: ") + parserDetail(error.what()));
    }
}

}  // namespace

JsonPath JsonPath::key(std::string_view name) const {
    if (isIdentifierKey(name)) {
        return JsonPath(text_ + QLatin1Char('.') + QLatin1String(name.data(), static_cast<qsizetype>(name.size())));
    }
    QString quoted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return JsonPath(text_ + QStringLiteral("['") + quoted + QStringLiteral("']"));
}

JsonPath JsonPath::index(std::size_t position) const {
    return JsonPath(text_ + QLatin1Char('[') + QString::number(position) + QLatin1Char(']'));
}

bool isValidUtf8(std::string_view bytes) {
    return invalidUtf8Offset(bytes) == kValidUtf8;
}

Json parseJson(const QByteArray& utf8) {
    return parseText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), &utf8);
}

Json parseJson(std::string_view utf8) {
    return parseText(utf8, nullptr);
}

std::string writeJson(const Json& value, int indent) {
    std::string out;
    try {
        appendValue(out, value, indent, 0);
    } catch (const NonFiniteNumber&) {
        const auto path = findNonFinite(value, JsonPath());
        throw ArgumentError(QStringLiteral("value"),
                            QStringLiteral("a NaN or infinite number has no JSON form (at %1)")
                                .arg(path ? path->text() : JsonPath().text()));
    }
    return out;
}

QByteArray writeJsonBytes(const Json& value, int indent) {
    const std::string text = writeJson(value, indent);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString jsonString(const Json& value, const JsonPath& path) {
    if (!value.is_string()) {
        throw FormatError(QStringLiteral("%1 must be a string, not %2").arg(path.text(), typeText(value)));
    }
    return fromJsonText(value.get_ref<const std::string&>());
}

std::string toJsonText(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    // constData, not utf16: utf16() may reallocate a literal's data, and texts are read from the
    // file-writing thread too.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        appendUtf8(out, codePointAt(units, size, i));
    }
    return out;
}

void appendJsonString(std::string& out, QStringView text) {
    out.push_back('"');
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // A run of ASCII that JSON takes as it is goes in at once (most of any text).
        qsizetype run = plainAsciiRun(units, i, size);
        if (run > i) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(run - i));
            std::transform(units + i, units + run, out.begin() + static_cast<std::ptrdiff_t>(at),
                           [](char16_t unit) { return static_cast<char>(unit); });
            i = run;
            if (i == size) {
                break;
            }
        }
        const char16_t unit = units[i];
        if (unit >= 0x80) {
            appendUtf8(out, codePointAt(units, size, i));
            continue;
        }
        if (unit >= 0x20 && unit != '"' && unit != '\\') {
            out.push_back(static_cast<char>(unit));
        } else {
            appendEscape(out, unit);
        }
    }
    out.push_back('"');
}

void appendJsonReal(std::string& out, double value) {
    try {
        appendReal(out, value);
    } catch (const NonFiniteNumber&) {
        throw ArgumentError(QStringLiteral("value"), QStringLiteral("a NaN or infinite number has no JSON form"));
    }
}

QString fromJsonText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::int64_t> jsonInt64(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    }
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    return std::nullopt;
}

}  // namespace quorbel
