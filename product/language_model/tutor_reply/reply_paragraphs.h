#pragma once

#include <QString>
#include <QStringList>

namespace quorbel {

// The one rule that cuts a tutor reply into paragraphs: what is spoken one by one, shown as
// separate blocks and counted when the shape of replies is compared. Carriage-return line feeds
// count as line feeds; a paragraph ends at a blank line (a line feed, any white space, another
// line feed); each paragraph is trimmed and empty ones are dropped. A single line feed stays
// inside its paragraph.
QStringList tutorReplyParagraphs(const QString& text);

// How many paragraphs tutorReplyParagraphs gives, counted without building them.
qsizetype tutorReplyParagraphCount(QStringView text);

}  // namespace quorbel
