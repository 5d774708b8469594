/*
 * Parses catalogue messages into trees of nodes, expands a tree into its fully chosen variants,
 * and writes a tree back as source text. A recursive-descent parser moves one byte cursor over the
 * source: parsePattern gathers text up to a closing brace and hands an opening brace to
 * parseArgument, which calls parsePattern again for the body of each case. The nodes hold their
 * own strings, so a finished pattern does not depend on the source it was read from. Parsing stops
 * at the first fault, which is thrown as a MessageSyntaxError.
 */
#include "tools/l10n_generator/icu_message.h"

#include <algorithm>
#include <functional>
#include <set>

namespace quorbel::l10n_tool {

MessageSyntaxError::MessageSyntaxError(std::size_t offset, const std::string& what)
    : std::runtime_error(what + " (at byte " + std::to_string(offset) + ")"), offset_(offset) {}

const std::vector<std::string>& pluralKeywords() {
    static const std::vector<std::string> keywords{"zero", "one", "two", "few", "many", "other"};
    return keywords;
}

namespace {

// Plain ASCII comparisons keep these tests independent of the C locale. The bytes of a multi-byte
// UTF-8 character match none of them, so such a character can stand in text but not in a name or
// key.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
public:
    explicit Parser(std::string_view source) : source_(source) {}

    MessagePattern parseTop() {
        MessagePattern pattern = parsePattern();
        // parsePattern stops at a closing brace without consuming it. Inside a case that brace
        // ends the case; here nothing opened it, so any source left over means a stray '}'.
        if (pos_ < source_.size()) {
            throw MessageSyntaxError(pos_, "unmatched '}'");
        }
        return pattern;
    }

private:
    MessagePattern parsePattern() {
        MessagePattern pattern;
        std::string text;
        // Stores the pending text as one node, or nothing when there is none, so "{a}{b}" gives
        // two argument nodes with no empty text between them. The clear() is needed because a
        // moved-from string has an unspecified value.
        auto flushText = [&] {
            if (!text.empty()) {
                pattern.push_back(MessageNode{NodeKind::text, std::move(text), {}});
                text.clear();
            }
        };
        while (pos_ < source_.size()) {
            const char c = source_[pos_];
            if (c == '}') {
                break;
            }
            if (c == '{') {
                flushText();
                pattern.push_back(parseArgument());
                continue;
            }
            text.push_back(c);
            ++pos_;
        }
        flushText();
        return pattern;
    }

    MessageNode parseArgument() {
        const std::size_t open = pos_;
        ++pos_;  // '{'
        skipSpace();
        const std::string name = readWord("an argument name");
        if (!isLetter(name.front())) {
            throw MessageSyntaxError(open + 1, "argument names begin with a letter: '" + name + "'");
        }
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            return MessageNode{NodeKind::argument, name, {}};
        }
        expect(',');
        skipSpace();
        const std::size_t typeAt = pos_;
        const std::string type = readWord("select or plural");
        NodeKind kind;
        if (type == "select") {
            kind = NodeKind::select;
        } else if (type == "plural") {
            kind = NodeKind::plural;
        } else {
            throw MessageSyntaxError(typeAt, "unknown argument type '" + type + "' (select or plural)");
        }
        skipSpace();
        expect(',');
        MessageNode node{kind, name, {}};
        std::set<std::string> seen;
        for (;;) {
            skipSpace();
            // Catches source that ends between cases and points at the opening brace. When it ends
            // inside a case, expect('}') below reports it instead: "{n, select, other{a" fails at
            // byte 19.
            if (pos_ >= source_.size()) {
                throw MessageSyntaxError(open, "'{" + name + ", " + type + ", ...' is not closed");
            }
            if (peek() == '}') {
                ++pos_;
                break;
            }
            const std::size_t keyAt = pos_;
            std::string key = kind == NodeKind::plural ? readPluralKey() : readWord("a case key");
            // Keys are compared after =0, =1 and =2 have become words, so a plural with both
            // "=1{...}" and "one{...}" is refused as having 'one' twice.
            if (!seen.insert(key).second) {
                throw MessageSyntaxError(keyAt, "case '" + key + "' of '" + name + "' appears twice");
            }
            skipSpace();
            expect('{');
            MessagePattern casePattern = parsePattern();
            expect('}');
            node.cases.push_back(MessageCase{std::move(key), std::move(casePattern)});
        }
        if (!seen.contains("other")) {
            throw MessageSyntaxError(open, "'" + name + "' has no 'other' case");
        }
        return node;
    }

    std::string readPluralKey() {
        const std::size_t at = pos_;
        if (peek() == '=') {
            ++pos_;
            std::string digits;
            while (pos_ < source_.size() && isDigit(source_[pos_])) {
                digits.push_back(source_[pos_++]);
            }
            // The whole run of digits is compared as text, so "=01", "=10" and a bare "=" all fall
            // through to the error below.
            if (digits == "0") {
                return "zero";
            }
            if (digits == "1") {
                return "one";
            }
            if (digits == "2") {
                return "two";
            }
            throw MessageSyntaxError(at, "exact plural cases are =0, =1 and =2 only");
        }
        std::string key = readWord("a plural category");
        const auto& keywords = pluralKeywords();
        if (std::find(keywords.begin(), keywords.end(), key) == keywords.end()) {
            throw MessageSyntaxError(at, "'" + key + "' is not a plural category (zero, one, two, few, many, other)");
        }
        return key;
    }

    std::string readWord(const char* what) {
        std::string word;
        while (pos_ < source_.size() && (isLetter(source_[pos_]) || isDigit(source_[pos_]) || source_[pos_] == '_')) {
            word.push_back(source_[pos_++]);
        }
        if (word.empty()) {
            throw MessageSyntaxError(pos_, std::string("expected ") + what);
        }
        return word;
    }

    void skipSpace() {
        while (pos_ < source_.size() && isSpace(source_[pos_])) {
            ++pos_;
        }
    }

    char peek() const { return pos_ < source_.size() ? source_[pos_] : '\0'; }

    void expect(char c) {
        if (peek() != c) {
            throw MessageSyntaxError(pos_, std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    std::string_view source_;
    std::size_t pos_ = 0;
};

}  // namespace

MessagePattern parseMessage(std::string_view source) { return Parser(source).parseTop(); }

std::string MessageVariant::choiceOf(const std::string& argument) const {
    // The first match wins. Choices are stored in the order they were met, so when a variant
    // passes two choices on one argument, the earlier key is returned.
    for (const auto& [name, key] : choices) {
        if (name == argument) {
            return key;
        }
    }
    return {};
}

namespace {

// Expands pattern[index...] after `prefix`, calling `sink` with each complete variant.
void expand(const MessagePattern& pattern, std::size_t index, const MessageVariant& prefix,
            const std::function<void(const MessageVariant&)>& sink) {
    // The end of a pattern is not always the end of the message: for the pattern inside a case,
    // sink is the lambda below, which resumes the outer pattern at index + 1. An empty pattern
    // arrives here at once and yields one variant with empty text.
    if (index == pattern.size()) {
        sink(prefix);
        return;
    }
    const MessageNode& node = pattern[index];
    if (node.kind == NodeKind::text || node.kind == NodeKind::argument) {
        MessageVariant next = prefix;
        next.text += node.kind == NodeKind::text ? node.value : "{" + node.value + "}";
        expand(pattern, index + 1, next, sink);
        return;
    }
    // Cases of successive choices multiply: "{a, select, x{1} other{2}}{b, select, y{3} other{4}}"
    // gives the texts 13, 14, 23 and 24, in that order. The prefix is copied for each case so that
    // one case's choice does not leak into the next.
    for (const MessageCase& choice : node.cases) {
        MessageVariant withChoice = prefix;
        withChoice.choices.emplace_back(node.value, choice.key);
        expand(choice.pattern, 0, withChoice, [&](const MessageVariant& inner) {
            expand(pattern, index + 1, inner, sink);
        });
    }
}

void appendSource(const MessagePattern& pattern, std::string& out) {
    for (const MessageNode& node : pattern) {
        switch (node.kind) {
        case NodeKind::text:
            out += node.value;
            break;
        case NodeKind::argument:
            out += "{" + node.value + "}";
            break;
        case NodeKind::select:
        case NodeKind::plural:
            // Spacing is normalised and exact keys stay as words: "{ n ,plural,=1{a}other{b}}"
            // comes out as "{n, plural, one{a} other{b}}".
            out += "{" + node.value + (node.kind == NodeKind::select ? ", select," : ", plural,");
            for (const MessageCase& choice : node.cases) {
                out += " " + choice.key + "{";
                appendSource(choice.pattern, out);
                out += "}";
            }
            out += "}";
            break;
        }
    }
}

}  // namespace

std::vector<MessageVariant> messageVariants(const MessagePattern& pattern) {
    std::vector<MessageVariant> variants;
    expand(pattern, 0, MessageVariant{}, [&](const MessageVariant& v) { variants.push_back(v); });
    return variants;
}

bool isLiteral(const MessagePattern& pattern) {
    return std::all_of(pattern.begin(), pattern.end(),
                       [](const MessageNode& node) { return node.kind == NodeKind::text; });
}

std::string literalText(const MessagePattern& pattern) {
    std::string text;
    // An empty pattern counts as literal, so a "" result can mean an empty fixed text as well as a
    // pattern with insertions or choices. isLiteral tells the two apart.
    if (isLiteral(pattern)) {
        for (const MessageNode& node : pattern) {
            text += node.value;
        }
    }
    return text;
}

std::string toSource(const MessagePattern& pattern) {
    std::string out;
    appendSource(pattern, out);
    return out;
}

}  // namespace quorbel::l10n_tool
