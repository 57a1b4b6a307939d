#pragma once

#include "service/JsonDocument.h"

#include <QString>
#include <QStringView>

#include <string_view>

namespace kv {

// A value as a tree caption or a grid cell shows it. Painting, measuring or eliding a text
// costs its whole length, so a long value is shown cut: its first characters, then
// "… (10.000.000 bytes)" with the whole value's size in UTF-8 bytes. Copying the value from
// the tree or the grid gives it whole.
inline constexpr qsizetype shownCellChars = 1000;
inline constexpr std::size_t shownCaptionBytes = 4096;

// `whole` as a grid cell shows it.
QString shownCellText(QStringView whole);
inline bool isShownCut(QStringView whole) { return whole.size() > shownCellChars; }
// The bytes of `text` in UTF-8 (a lone surrogate as the three bytes of U+FFFD).
std::size_t utf8Size(QStringView text);
// A document text (a name, a string's content, a number's literal) as a caption shows it.
QString shownDocumentText(std::string_view utf8);

} // namespace kv
