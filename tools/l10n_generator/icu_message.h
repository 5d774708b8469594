#pragma once

// The message syntax of the catalogue data: literal text with {name} insertions, and
// {name, select, key{...} other{...}} / {name, plural, one{...} other{...}} choices that nest.
// Apostrophes are ordinary text (there is no quoting), so "Let's" needs no escape; braces are
// always syntax. Plural keys =0, =1 and =2 are read as zero, one and two.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbel::l10n_tool {

enum class NodeKind { text, argument, select, plural };

struct MessageCase;

struct MessageNode {
    NodeKind kind = NodeKind::text;
    // The literal text of a text node, or the argument name of the other kinds.
    std::string value;
    // The cases of a select or plural, in source order.
    std::vector<MessageCase> cases;
};

using MessagePattern = std::vector<MessageNode>;

struct MessageCase {
    std::string key;
    MessagePattern pattern;
};

class MessageSyntaxError : public std::runtime_error {
public:
    MessageSyntaxError(std::size_t offset, const std::string& what);
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// Parses one message; throws MessageSyntaxError with the byte offset of the fault.
MessagePattern parseMessage(std::string_view source);

// The plural keys the syntax accepts, in their canonical order.
const std::vector<std::string>& pluralKeywords();

// One fully chosen form of a message: the choice taken for each select or plural argument met on
// the way (in order), and the text with simple insertions written back as "{name}".
struct MessageVariant {
    std::vector<std::pair<std::string, std::string>> choices;
    std::string text;

    // The key chosen for an argument, or "" when the variant passes no choice on it.
    std::string choiceOf(const std::string& argument) const;
};

// Every combination of cases, in source order. A message without choices has one variant.
std::vector<MessageVariant> messageVariants(const MessagePattern& pattern);

// The text of a pattern made only of literal text (a fixed text); "" for any other pattern.
bool isLiteral(const MessagePattern& pattern);
std::string literalText(const MessagePattern& pattern);

// Rewrites a pattern to source form (canonical spacing).
std::string toSource(const MessagePattern& pattern);

}  // namespace quorbel::l10n_tool
