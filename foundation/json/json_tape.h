#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel {

// A JSON value read straight from its UTF-8 text into one flat list of nodes that point back into
// the text: nothing is copied and nothing is allocated per value, so that a reader of a large
// document (the application state) pays for the values it takes, not for a tree of them.
//
// It reads the documents parseJson reads, with the same values (integers apart from reals, the
// same escapes, UTF-8 checked), except what it declines: a byte order mark, an object key written
// with an escape, a key that an object holds twice, an integer beyond the signed 64-bit range, a
// real beyond the range of a double, nesting deeper than parseJson allows. A text it declines or
// that is no JSON at all gets a plain "no", without a message: the caller reads that text with
// parseJson instead, which accepts it or names its fault.
class JsonTape {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, real, string, array, object };

    class Node;
    class Members;
    class Elements;

    // Reads the one value that starts at `offset` of `text` (after white space) and moves `offset`
    // past it. False when the text there is declined (the tape and `offset` are then unspecified).
    // The text must outlive the tape's nodes.
    bool read(std::string_view text, std::size_t& offset);
    // The value read last.
    Node root() const;

private:
    friend class JsonCursor;
    struct Entry {
        Kind kind;
        // A boolean's value; whether a string holds an escape.
        bool flag = false;
        // The members or elements of a container.
        std::uint32_t count = 0;
        // The index just past this value's nodes: its next sibling.
        std::uint32_t end = 0;
        // The value's text: a string's between its quotes, any other value's whole.
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        union {
            std::int64_t integer;
            double real = 0;
        };
    };
    bool readValue(std::size_t& offset, int depth);

    std::string_view text_;
    // An object's members are its key (a string node) followed by its value's nodes.
    std::vector<Entry> entries_;
};

// One value of a tape, or a missing one (a member an object does not have); a missing value is of
// no kind: every is-test says false.
class JsonTape::Node {
public:
    Node() = default;

    bool isMissing() const { return tape_ == nullptr; }
    bool isNull() const { return is(Kind::null); }
    bool isBoolean() const { return is(Kind::boolean); }
    bool isInteger() const { return is(Kind::integer); }
    bool isReal() const { return is(Kind::real); }
    bool isString() const { return is(Kind::string); }
    bool isArray() const { return is(Kind::array); }
    bool isObject() const { return is(Kind::object); }

    bool boolean() const { return entry().flag; }
    std::int64_t integer() const { return entry().integer; }
    double real() const { return entry().real; }
    // Whether a string is empty.
    bool isEmptyString() const { return entry().size == 0; }
    // A string's text: UTF-8 from the document (escapes resolved), then as UTF-16.
    std::string utf8() const;
    QString text() const;

    // The value as the document writes it (a string with its quotes).
    std::string_view source() const;
    // Where that text starts in the document.
    std::size_t sourceOffset() const;

    // The number of members or elements of a container.
    std::size_t size() const { return entry().count; }
    // The value of an object's member `key`; a missing node when there is none.
    Node member(std::string_view key) const;
    Members members() const;
    Elements elements() const;

private:
    friend class JsonTape;
    Node(const JsonTape* tape, std::uint32_t index) : tape_(tape), index_(index) {}
    const Entry& entry() const { return tape_->entries_[index_]; }
    bool is(Kind kind) const { return tape_ != nullptr && entry().kind == kind; }

    const JsonTape* tape_ = nullptr;
    std::uint32_t index_ = 0;
};

// An object's members in document order, as (key, value); keys hold no escapes.
class JsonTape::Members {
public:
    struct Member {
        std::string_view key;
        Node value;
    };
    class Iterator {
    public:
        Member operator*() const;
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        friend class Members;
        Iterator(const JsonTape* tape, std::uint32_t index) : tape_(tape), index_(index) {}
        const JsonTape* tape_;
        std::uint32_t index_;
    };
    Iterator begin() const { return {tape_, first_}; }
    Iterator end() const { return {tape_, end_}; }

private:
    friend class Node;
    Members(const JsonTape* tape, std::uint32_t first, std::uint32_t end) : tape_(tape), first_(first), end_(end) {}
    const JsonTape* tape_;
    std::uint32_t first_;
    std::uint32_t end_;
};

// An array's elements in order.
class JsonTape::Elements {
public:
    class Iterator {
    public:
        Node operator*() const { return Node(tape_, index_); }
        Iterator& operator++() {
            index_ = tape_->entries_[index_].end;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        friend class Elements;
        Iterator(const JsonTape* tape, std::uint32_t index) : tape_(tape), index_(index) {}
        const JsonTape* tape_;
        std::uint32_t index_;
    };
    Iterator begin() const { return {tape_, first_}; }
    Iterator end() const { return {tape_, end_}; }

private:
    friend class Node;
    Elements(const JsonTape* tape, std::uint32_t first, std::uint32_t end) : tape_(tape), first_(first), end_(end) {}
    const JsonTape* tape_;
    std::uint32_t first_;
    std::uint32_t end_;
};

// Walks the outer levels of a large document one member or element at a time, so that each inner
// value can be read into a small tape of its own and let go before the next one: the reader never
// holds the nodes of the whole document. Declines what JsonTape declines; once it has said no
// (failed()), every call says no.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : text_(text) {}

    // Enters the object or array that comes next.
    bool enterObject() { return enter('{'); }
    bool enterArray() { return enter('['); }
    // Moves to the next member of the object entered last, giving its key; false at its end (which
    // leaves it) or on a fault.
    bool nextMember(std::string_view& key);
    // Moves to the next element of the array entered last; false at its end (which leaves it) or on
    // a fault.
    bool nextElement();
    // Whether the value that comes next is an object or an array.
    bool objectNext();
    bool arrayNext();
    // Reads the value that comes next into `tape`.
    bool readValue(JsonTape& tape);
    // True when nothing but white space is left after the outer value.
    bool atEnd();
    bool failed() const { return failed_; }

private:
    bool enter(char bracket);
    bool next(char close, bool member);
    bool fail() {
        failed_ = true;
        return false;
    }

    std::string_view text_;
    std::size_t offset_ = 0;
    // For each level entered: whether its first member or element is still to come.
    std::vector<bool> first_;
    bool failed_ = false;
};

}  // namespace quorbel
