/*
 * Flattens a span tree into one string, depth first with a span's text before its children, either
 * as displayed or as a screen reader should read it.
 */
#include "product/widgets/shared/text/text_span.h"

namespace quorbel {

namespace {

void appendPlain(const TextSpan& span, QString& out) {
    if (span.text) {
        out += *span.text;
    }
    for (const TextSpan& child : span.children) {
        appendPlain(child, out);
    }
}

void appendAccessible(const TextSpan& span, QString& out) {
    if (span.semanticsLabel) {
        out += *span.semanticsLabel;
        // Returning here leaves the children out, since the label replaces the whole subtree.
        return;
    }
    if (span.text) {
        out += *span.text;
    }
    for (const TextSpan& child : span.children) {
        appendAccessible(child, out);
    }
}

}  // namespace

QString TextSpan::plainText() const {
    QString out;
    appendPlain(*this, out);
    return out;
}

QString TextSpan::accessibilityText() const {
    QString out;
    appendAccessible(*this, out);
    return out;
}

}  // namespace quorbel
