#pragma once

#include "service/JsonDocument.h"

#include <QString>
#include <string_view>

namespace kv {

// The text shown for a JSON value: a string's content, a number by the literal rules below,
// "true" / "false" / "null", empty for objects and arrays.
QString valueText(const JsonDocument& doc, JsonDocument::Index value);
// The same text written into `target`, reusing its buffer when it holds one of its own: walking
// a listing of millions of values this spares an allocation per value.
void assignValueText(QString& target, const JsonDocument& doc, JsonDocument::Index value);

// UTF-8 text of the document as a QString: bad bytes become U+FFFD; a byte-order mark is a
// character of the value like any other and is kept, wherever it stands.
QString documentText(std::string_view utf8);

// A number literal as shown: longer than 11 characters without "." → read as a signed 64-bit
// integer in decimal; otherwise (and when that reading fails) read as a double in general
// format with 15 significant digits, fixed while the integer part has at most 15 digits and
// the magnitude is at least 0.00001, else "1E20" / "1E-7" style.
QString numberText(std::string_view literal);

} // namespace kv
