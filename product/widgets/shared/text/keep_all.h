#pragma once

#include "product/widgets/shared/text/text_span.h"

#include <QString>

namespace quorbel {

// Korean keep-all line breaking. Korean puts spaces between words, but a general line breaker may
// break inside a run of Hangul; a WORD JOINER (U+2060) between every two adjacent Hangul
// characters leaves the spaces as the only break opportunities, while screen readers still get
// the text without joiners.

inline constexpr QChar wordJoiner{0x2060};

// Hangul syllables, Jamo, compatibility Jamo and Jamo Extended-A and -B (UTF-16 code units).
bool isHangul(QChar c);

// The text with U+2060 between every two adjacent Hangul characters; the very same text when
// nothing was inserted (no allocation then).
QString keepAllKorean(const QString& text);

// True when `localeName` ("ko", "ko_KR", "pt_PT", ...) is of the Korean language.
bool isKoreanLocaleName(const QString& localeName);
// True when the installed interface catalogue is Korean (false while none is installed).
bool isKoreanInterface();

// The text as `Text` will show it in the interface language: keepAllKorean in a Korean interface,
// the text otherwise. For code that measures text before showing it.
QString displayedText(const QString& text);
QString displayedText(const QString& text, bool koreanInterface);

// The span tree for Korean display: each span's text joined, with a joiner in front when the
// previous text ended in Hangul and this one starts with it (a word split across two spans stays
// whole); a changed span keeps its own label, or gets its text before the change as its label.
TextSpan keepAllSpan(const TextSpan& span);

}  // namespace quorbel
