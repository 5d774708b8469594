#pragma once

#include "product/l10n/typography/text_style.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorbel {

// Rich text: a tree of spans, each with optional text (shown before its children), a style that
// inherits every unset field from the span around it, an optional locale, and an optional
// accessibility label read instead of its text.
struct TextSpan {
    std::optional<QString> text;
    TextStyle style;
    std::optional<QString> semanticsLabel;
    std::optional<QString> locale;
    std::vector<TextSpan> children;

    static TextSpan plain(QString text, TextStyle style = {}) {
        TextSpan span;
        span.text = std::move(text);
        span.style = std::move(style);
        return span;
    }
    static TextSpan of(std::vector<TextSpan> children, TextStyle style = {}) {
        TextSpan span;
        span.children = std::move(children);
        span.style = std::move(style);
        return span;
    }

    // The text of the whole tree, in reading order.
    QString plainText() const;
    // What a screen reader reads: each span's label in place of its text (and its children's),
    // else its text, for the whole tree.
    QString accessibilityText() const;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

}  // namespace quorbel
