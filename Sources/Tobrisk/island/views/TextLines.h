#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tobrisk {

// Breaks plain text into at most `maxLines` lines of `width` at word boundaries (anywhere inside
// a word that is too long); line breaks in the text start new lines. When the text needs more
// lines, the last one ends with "…". Only the first few thousand characters are looked at, so a
// huge text costs no more than a screenful.
QStringList wrapLines(const QString& text, const QFont& font, double width, int maxLines);

}  // namespace tobrisk
