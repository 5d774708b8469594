/*
 * Puts word joiners between adjacent Hangul characters, in a plain string or through a whole span
 * tree, and tells from the installed catalogue whether the interface needs them. The tree version
 * visits a span's own text first and then its children in order, carrying one flag along so that a
 * word split between spans is joined too.
 */
#include "product/widgets/shared/text/keep_all.h"

#include "foundation/errors/errors.h"
#include "product/l10n/generated/app_localizations.h"

namespace quorbel {

namespace {

// Passed by reference through the whole recursion, so the end of one text is known to the next
// even when they lie in different branches.
struct SpanState {
    bool previousEndedInHangul = false;
};

TextSpan keepAllSpan(const TextSpan& span, SpanState& state) {
    TextSpan result = span;
    if (span.text && !span.text->isEmpty()) {
        const QString& original = *span.text;
        QString joined = keepAllKorean(original);
        if (state.previousEndedInHangul && isHangul(original.front())) {
            joined.prepend(wordJoiner);
        }
        if (joined != original) {
            if (!result.semanticsLabel) {
                result.semanticsLabel = original;
            }
            result.text = joined;
        }
        // Empty texts skip this block and leave the flag alone, so a word split around an empty
        // span still joins. Joiners go in front of characters, so the last one is still the
        // original's.
        state.previousEndedInHangul = isHangul(result.text->back());
    }
    for (std::size_t i = 0; i < span.children.size(); ++i) {
        result.children[i] = keepAllSpan(span.children[i], state);
    }
    return result;
}

}  // namespace

bool isHangul(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) ||
           (u >= 0xA960 && u <= 0xA97F) || (u >= 0xD7B0 && u <= 0xD7FF);
}

QString keepAllKorean(const QString& text) {
    const qsizetype length = text.size();
    if (length < 2) {
        return text;
    }
    QString buffer;
    bool inserted = false;
    for (qsizetype i = 1; i < length; ++i) {
        const bool join = isHangul(text[i - 1]) && isHangul(text[i]);
        // The first join copies everything before it. For "A가나" that happens at i = 2: "A가" is
        // copied, then the joiner and "나" are appended.
        if (join && !inserted) {
            buffer.reserve(length + length / 2);
            buffer.append(QStringView(text).left(i));
            inserted = true;
        }
        if (join) {
            buffer.append(wordJoiner);
        }
        if (inserted) {
            buffer.append(text[i]);
        }
    }
    return inserted ? buffer : text;
}

bool isKoreanLocaleName(const QString& localeName) {
    return localeName == QLatin1String("ko") || localeName.startsWith(QLatin1String("ko_"));
}

bool isKoreanInterface() {
    try {
        return isKoreanLocaleName(AppLocalizations::of()->localeName());
    } catch (const StateError&) {
        return false;
    }
}

QString displayedText(const QString& text, bool koreanInterface) {
    return koreanInterface ? keepAllKorean(text) : text;
}

QString displayedText(const QString& text) { return displayedText(text, isKoreanInterface()); }

TextSpan keepAllSpan(const TextSpan& span) {
    SpanState state;
    return keepAllSpan(span, state);
}

}  // namespace quorbel
