/*
 * Parses JSON without building a document: values become entries in one flat list that point into
 * the text, and escapes are resolved only when a node is asked for its string. A container's entry
 * comes before those of its contents and records where they end, so nodes and iterators get by
 * with an index. The cursor walks open containers step by step and can hand the next value to a
 * tape. Refusal is a plain false, and some valid JSON is refused too, such as an escaped key. The
 * text must outlive the tape and its nodes.
 */
#include "foundation/json/json_tape.h"

#include "foundation/json/json_utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace quorbel {
namespace {

// As parseJson: a value nested deeper than this is refused.
constexpr int kMaxNesting = 1000;

// JSON's four white space characters; the C library's isspace would also take a vertical tab or a
// form feed.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

void skipSpace(std::string_view text, std::size_t& offset) {
    while (offset < text.size() && isSpace(text[offset])) {
        ++offset;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The four hex digits of a \u escape at `at` (just after the "u"), or -1.
int hexUnit(std::string_view text, std::size_t at) {
    // `at` may equal the text's size but must not pass it, or the unsigned subtraction wraps.
    // scanString ensures this by first checking that the "u" itself is there.
    if (text.size() - at < 4) {
        return -1;
    }
    int unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexDigit(text[at + i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

// The offset of the first byte from `at` on that a string cannot pass over as it is: a quote, a
// backslash, a control character or a byte of 0x80 or more; eight bytes at a time.
std::size_t nextSpecialByte(std::string_view text, std::size_t at) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const char* data = text.data();
    while (text.size() - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        const std::uint64_t quotes = word ^ (ones * '"');
        const std::uint64_t backslashes = word ^ (ones * '\\');
        // A byte is flagged when it is zero in `quotes` or `backslashes`, below 0x20, or has its high
        // bit: the lowest flagged byte is exact (borrows only run upwards).
        const std::uint64_t flagged = (((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes) |
                                       ((word - ones * 0x20) & ~word) | word) &
                                      highs;
        if (flagged != 0) {
            // On a little-endian load the lowest byte of the word is the first byte of the text.
            // If the lowest flag is bit 23, 23 / 8 = 2, so the special byte is at `at` + 2.
            return at + static_cast<std::size_t>(__builtin_ctzll(flagged) / 8);
        }
        at += 8;
    }
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(data[at]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
            break;
        }
        ++at;
    }
    return at;
}

// Scans the string whose opening quote is at `offset`: its contents run from `start` for `size`
// bytes, `escaped` tells whether they hold an escape, and `offset` moves past the closing quote.
bool scanString(std::string_view text, std::size_t& offset, std::size_t& start, std::size_t& size,
                bool& escaped) {
    // On failure `offset` stays at the opening quote, while `start` and `escaped` may already have
    // changed. Everything unescape relies on is checked here: complete escapes, known letters and
    // paired surrogates.
    std::size_t at = offset + 1;
    start = at;
    escaped = false;
    for (;;) {
        at = nextSpecialByte(text, at);
        if (at >= text.size()) {
            return false;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            size = at - start;
            offset = at + 1;
            return true;
        }
        if (c >= 0x80) {
            // A sequence is stepped over whole, so its continuation bytes are not taken for the
            // start of another one.
            const std::size_t length = utf8SequenceLength(text, at);
            if (length == 0) {
                return false;
            }
            at += length;
            continue;
        }
        if (c != '\\' || at + 1 >= text.size()) {
            return false;  // a control character, or an escape cut off
        }
        escaped = true;
        const char kind = text[at + 1];
        if (kind == 'u') {
            const int unit = hexUnit(text, at + 2);
            // A low surrogate cannot come first: it is only valid as the second half of a pair,
            // which is consumed below.
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                return false;
            }
            // Six bytes: the backslash, the "u" and four digits.
            at += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate is only taken with its low half.
                if (text.size() - at < 2 || text[at] != '\\' || text[at + 1] != 'u') {
                    return false;
                }
                const int low = hexUnit(text, at + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                at += 6;
            }
            continue;
        }
        // strchr also finds the terminator of its list, so a NUL byte after the backslash has to
        // be refused separately.
        if (std::strchr("\"\\/bfnrt", kind) == nullptr || kind == '\0') {
            return false;
        }
        at += 2;
    }
}

// The contents of a string that scanString took, with its escapes resolved.
std::string unescape(std::string_view contents) {
    std::string out;
    // Resolving never lengthens the text (a six-byte escape gives at most three bytes of UTF-8, a
    // pair of them four), so one reservation is enough.
    out.reserve(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const char c = contents[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        const char kind = contents[++i];
        switch (kind) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            char32_t unit = static_cast<char32_t>(hexUnit(contents, i + 1));
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const auto low = static_cast<char32_t>(hexUnit(contents, i + 3));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(out, unit);
            break;
        }
        default: out.push_back(kind); break;  // '"', '\\' and '/' stand for themselves
        }
    }
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// ---- JsonTape ----------------------------------------------------------------------------------

bool JsonTape::read(std::string_view text, std::size_t& offset) {
    // Node offsets are 32-bit.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // Reads one value and leaves `offset` just after it; what follows is the caller's to check. A
    // failed parse leaves the entries made so far, so root() is meaningful only after a read that
    // returned true.
    text_ = text;
    entries_.clear();
    return readValue(offset, 0);
}

JsonTape::Node JsonTape::root() const {
    return entries_.empty() ? Node() : Node(this, 0);
}

bool JsonTape::readValue(std::size_t& offset, int depth) {
    skipSpace(text_, offset);
    if (offset >= text_.size()) {
        return false;
    }
    const std::size_t start = offset;
    // The entry is added before the contents are read, which puts a parent ahead of its
    // descendants. {"a":[1,2]} gives 0 object, 1 key, 2 array, 3 and 4 integers; the object and
    // the array both have end 5, one past their last descendant.
    const auto index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
    // The entry is looked up again after the nodes below it were added (the list may move).
    const auto finish = [this, index, start](Kind kind, std::size_t offsetAfter) {
        Entry& entry = entries_[index];
        entry.kind = kind;
        entry.offset = static_cast<std::uint32_t>(start);
        entry.size = static_cast<std::uint32_t>(offsetAfter - start);
        entry.end = static_cast<std::uint32_t>(entries_.size());
    };
    const char c = text_[offset];
    switch (c) {
    case '{':
    case '[': {
        // `depth` counts the containers already open around this value, so 1000 levels pass and
        // the bracket of level 1001 is refused before the recursion goes deeper.
        if (depth + 1 > kMaxNesting) {
            return false;
        }
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        ++offset;
        std::uint32_t count = 0;
        skipSpace(text_, offset);
        if (offset < text_.size() && text_[offset] == close) {
            ++offset;
        } else {
            for (;;) {
                if (object) {
                    skipSpace(text_, offset);
                    if (offset >= text_.size() || text_[offset] != '"') {
                        return false;
                    }
                    const auto keyIndex = static_cast<std::uint32_t>(entries_.size());
                    entries_.emplace_back();
                    std::size_t keyStart = 0;
                    std::size_t keySize = 0;
                    bool escaped = false;
                    // An escaped key is declined although it is valid JSON: keys are handed out
                    // and compared as raw bytes of the text, so an escaped spelling would not
                    // match the plain one.
                    if (!scanString(text_, offset, keyStart, keySize, escaped) || escaped) {
                        return false;
                    }
                    Entry& key = entries_[keyIndex];
                    key.kind = Kind::string;
                    key.offset = static_cast<std::uint32_t>(keyStart);
                    key.size = static_cast<std::uint32_t>(keySize);
                    key.end = keyIndex + 1;
                    skipSpace(text_, offset);
                    if (offset >= text_.size() || text_[offset] != ':') {
                        return false;
                    }
                    ++offset;
                }
                if (!readValue(offset, depth + 1)) {
                    return false;
                }
                ++count;
                skipSpace(text_, offset);
                if (offset >= text_.size()) {
                    return false;
                }
                // A comma promises another item. In [1,] the next readValue meets the closing
                // bracket, which starts no value, and fails; in an object the missing quote does
                // the same.
                if (text_[offset] == ',') {
                    ++offset;
                    continue;
                }
                if (text_[offset] != close) {
                    return false;
                }
                ++offset;
                break;
            }
        }
        // This has to come before the search for repeated keys, because members() runs up to the
        // `end` that is set here.
        finish(object ? Kind::object : Kind::array, offset);
        entries_[index].count = count;
        if (object && count > 1) {
            // A key held twice is declined: which of the two counts is parseJson's to say.
            std::vector<std::string_view> keys;
            keys.reserve(count);
            for (const auto& [key, value] : Node(this, index).members()) {
                keys.push_back(key);
            }
            // Sorting brings equal keys next to each other, so one pass over neighbours finds a
            // repeat without comparing every pair. Only the views are sorted; the entries keep the
            // order of the text.
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
                return false;
            }
        }
        return true;
    }
    case '"': {
        std::size_t contentStart = 0;
        std::size_t contentSize = 0;
        bool escaped = false;
        if (!scanString(text_, offset, contentStart, contentSize, escaped)) {
            return false;
        }
        // A string's entry covers its contents without the quotes, unlike the other kinds, so
        // finish is not used; source() and sourceOffset() add the quotes back.
        Entry& entry = entries_[index];
        entry.kind = Kind::string;
        entry.flag = escaped;
        entry.offset = static_cast<std::uint32_t>(contentStart);
        entry.size = static_cast<std::uint32_t>(contentSize);
        entry.end = index + 1;
        return true;
    }
    case 't':
    case 'f':
    case 'n': {
        const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal
        // instead of being read past the end.
        if (text_.substr(offset, word.size()) != word) {
            return false;
        }
        offset += word.size();
        finish(c == 'n' ? Kind::null : Kind::boolean, offset);
        // `flag` depends on the kind: the value of a boolean here, the presence of an escape for a
        // string.
        entries_[index].flag = c == 't';
        return true;
    }
    default: break;
    }
    // A number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t at = offset;
    if (at < text_.size() && text_[at] == '-') {
        ++at;
    }
    if (at >= text_.size() || !isDigit(text_[at])) {
        return false;
    }
    // A leading zero ends the integer part. In [01] the number is 0, and the 1 left over is
    // neither a comma nor a bracket, so the array is refused.
    if (text_[at] == '0') {
        ++at;
    } else {
        while (at < text_.size() && isDigit(text_[at])) {
            ++at;
        }
    }
    // The spelling decides the kind, not the value: 1 is an integer, while 1.0 and 1e2 are reals.
    bool real = false;
    if (at < text_.size() && text_[at] == '.') {
        real = true;
        ++at;
        if (at >= text_.size() || !isDigit(text_[at])) {
            return false;
        }
        while (at < text_.size() && isDigit(text_[at])) {
            ++at;
        }
    }
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
        real = true;
        ++at;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
            ++at;
        }
        if (at >= text_.size() || !isDigit(text_[at])) {
            return false;
        }
        while (at < text_.size() && isDigit(text_[at])) {
            ++at;
        }
    }
    const char* first = text_.data() + offset;
    const char* last = text_.data() + at;
    Entry& entry = entries_[index];
    // The grammar was checked above, so from_chars fails here only on range: 1e400 is declined
    // rather than read as infinity, and an integer too large for its field is declined rather than
    // turned into a real.
    if (real) {
        const auto result = std::from_chars(first, last, entry.real);
        if (result.ec != std::errc() || result.ptr != last) {
            return false;
        }
    } else {
        const auto result = std::from_chars(first, last, entry.integer);
        if (result.ec != std::errc() || result.ptr != last) {
            return false;
        }
    }
    offset = at;
    finish(real ? Kind::real : Kind::integer, offset);
    return true;
}

// ---- Nodes -------------------------------------------------------------------------------------

std::string JsonTape::Node::utf8() const {
    // Only a string's node gives its contents; for another kind this would return or unescape the
    // raw source.
    const Entry& e = entry();
    const std::string_view contents = tape_->text_.substr(e.offset, e.size);
    return e.flag ? unescape(contents) : std::string(contents);
}

QString JsonTape::Node::text() const {
    const Entry& e = entry();
    // Without escapes the text converts straight from the source, which saves the intermediate
    // string.
    if (!e.flag) {
        return QString::fromUtf8(tape_->text_.data() + e.offset, static_cast<qsizetype>(e.size));
    }
    const std::string contents = utf8();
    return QString::fromUtf8(contents.data(), static_cast<qsizetype>(contents.size()));
}

std::string_view JsonTape::Node::source() const {
    const Entry& e = entry();
    // A string's node keeps its contents; its quotes are on either side.
    return e.kind == Kind::string ? tape_->text_.substr(e.offset - 1, e.size + 2) : tape_->text_.substr(e.offset, e.size);
}

std::size_t JsonTape::Node::sourceOffset() const {
    const Entry& e = entry();
    return e.kind == Kind::string ? e.offset - 1 : e.offset;
}

JsonTape::Node JsonTape::Node::member(std::string_view key) const {
    if (!isObject()) {
        return {};
    }
    // A linear search, so each lookup costs time in proportion to the object's members. Keys are
    // unique after a successful read, so the first match is the only one.
    for (const auto& [name, value] : members()) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// The entry after an object is its first key. An empty object ends at index_ + 1, which makes the
// range empty.
JsonTape::Members JsonTape::Node::members() const {
    return Members(tape_, index_ + 1, entry().end);
}

JsonTape::Elements JsonTape::Node::elements() const {
    return Elements(tape_, index_ + 1, entry().end);
}

// A key's entry is always followed directly by the entry of its value.
JsonTape::Members::Member JsonTape::Members::Iterator::operator*() const {
    const Entry& key = tape_->entries_[index_];
    return {tape_->text_.substr(key.offset, key.size), Node(tape_, index_ + 1)};
}

JsonTape::Members::Iterator& JsonTape::Members::Iterator::operator++() {
    // The value's `end` skips everything nested in it. In {"a":[1,2],"b":0} the first key is entry
    // 1 and its array is entry 2 with end 5, which is the key "b".
    index_ = tape_->entries_[index_ + 1].end;
    return *this;
}

// ---- JsonCursor --------------------------------------------------------------------------------

bool JsonCursor::enter(char bracket) {
    if (failed_) {
        return false;
    }
    skipSpace(text_, offset_);
    if (offset_ >= text_.size() || text_[offset_] != bracket ||
        static_cast<int>(first_.size()) + 1 > kMaxNesting) {
        return fail();
    }
    ++offset_;
    // `first_` holds one mark for each open container, true until its first item. It does not
    // record the kind of bracket, so the caller must pair an object with nextMember and an array
    // with nextElement.
    first_.push_back(true);
    return true;
}

// Moves to the next item of the innermost container. False means either that the closing bracket
// was consumed or that the text was refused; atEnd() checks `failed_` as well. The caller must
// consume each item before calling again, since the next call expects a comma or the closing
// bracket.
bool JsonCursor::next(char close, bool member) {
    if (failed_ || first_.empty()) {
        return fail();
    }
    skipSpace(text_, offset_);
    if (offset_ >= text_.size()) {
        return fail();
    }
    if (text_[offset_] == close) {
        ++offset_;
        first_.pop_back();
        return false;
    }
    // A closing bracket right after this comma is not taken as the end: in [1,] an element is
    // announced, and reading it then fails.
    if (!first_.back()) {
        if (text_[offset_] != ',') {
            return fail();
        }
        ++offset_;
        skipSpace(text_, offset_);
    }
    first_.back() = false;
    if (member && (offset_ >= text_.size() || text_[offset_] != '"')) {
        return fail();
    }
    return true;
}

// On success `key` views the text and the cursor stands after the colon, ready for the value. Keys
// are not remembered, so a repeated one is reported again, unlike on the tape.
bool JsonCursor::nextMember(std::string_view& key) {
    if (!next('}', true)) {
        return false;
    }
    std::size_t start = 0;
    std::size_t size = 0;
    bool escaped = false;
    if (!scanString(text_, offset_, start, size, escaped) || escaped) {
        return fail();
    }
    key = text_.substr(start, size);
    skipSpace(text_, offset_);
    if (offset_ >= text_.size() || text_[offset_] != ':') {
        return fail();
    }
    ++offset_;
    return true;
}

bool JsonCursor::nextElement() {
    return next(']', false);
}

// Peeks at the kind of the next value. Only white space is consumed, so the value itself can still
// be entered or read.
bool JsonCursor::objectNext() {
    skipSpace(text_, offset_);
    return !failed_ && offset_ < text_.size() && text_[offset_] == '{';
}

bool JsonCursor::arrayNext() {
    skipSpace(text_, offset_);
    return !failed_ && offset_ < text_.size() && text_[offset_] == '[';
}

bool JsonCursor::readValue(JsonTape& tape) {
    if (failed_ || text_.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail();
    }
    // The tape gets the whole text, not a slice, so node offsets count from the start of the
    // document. Clearing the entries means nodes from an earlier read of this tape no longer
    // describe their values.
    tape.text_ = text_;
    tape.entries_.clear();
    // The containers the cursor has open count towards the nesting limit: with 3 open, the value
    // may add 997 levels.
    if (!tape.readValue(offset_, static_cast<int>(first_.size()))) {
        return fail();
    }
    return true;
}

// Completes the check of a document: each container entered has been closed and nothing but white
// space follows.
bool JsonCursor::atEnd() {
    if (failed_ || !first_.empty()) {
        return false;
    }
    skipSpace(text_, offset_);
    return offset_ == text_.size();
}

}  // namespace quorbel
