/*
 * Cuts the first JSON object out of a longer text by tracking only strings and brace depth, and
 * leaves the check of everything between the braces to the JSON parser.
 */
#include "product/language_model/leading_json_object.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"

namespace quorbel {

Json decodeLeadingJsonObject(const QString& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        const char16_t c = text.at(start).unicode();
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') {
            break;
        }
        ++start;
    }
    if (start >= text.size() || text.at(start) != QLatin1Char('{')) {
        throw FormatError(QStringLiteral("The answer does not start with a JSON object."));
    }
    bool inString = false;
    bool escapePending = false;
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (inString) {
            // The character after a backslash is skipped unexamined, so an escaped quote does not
            // end the string, while a quote after an escaped backslash does.
            if (escapePending) {
                escapePending = false;
            } else if (c == u'\\') {
                escapePending = true;
            } else if (c == u'"') {
                inString = false;
            }
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // Depth includes the first brace. In {"a":{}} x it runs 1, 2, 1, so the last brace
            // meets depth 1 and exactly 8 characters are parsed.
            if (depth == 1) {
                Json value = parseJson(toJsonText(text.mid(start, i - start + 1)));
                if (!value.is_object()) {
                    throw FormatError(QStringLiteral("The answer is not a JSON object."));
                }
                return value;
            }
            --depth;
        }
    }
    throw FormatError(QStringLiteral("The JSON object in the answer is incomplete."));
}

}  // namespace quorbel
