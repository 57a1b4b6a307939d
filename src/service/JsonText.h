#pragma once

#include "service/JsonBody.h"
#include "service/JsonDocument.h"

#include <string>

namespace kv {

// The answer's JSON text: the value written compactly (only '"' escaped inside strings,
// everything else, non-ASCII included, as it stands; numbers as written) and laid out with
// CR LF breaks and two-space indents. Brackets open and close their own lines, so the
// first container inside an array sits one unit deeper than the next ones, a comma after a
// closing bracket stands alone and is followed by a blank-only line. Always ends with CR LF.
std::string jsonLayoutText(const JsonDocument& doc);

// The lines of jsonLayoutText() as the response pane shows them: blank lines (nothing left
// after trimming characters <= 32) dropped, joined by "\n", no final line break.
std::string jsonPaneText(const JsonDocument& doc);

struct JsonTexts {
    std::string layout;
    std::string pane;
};
// Both texts in one walk over the document.
JsonTexts jsonTexts(const JsonDocument& doc);

// The compact request body: members in order, no whitespace; '"', '\' and '/' backslashed,
// \b \t \n \f \r, every other UTF-16 unit below 0x20 or above 0x7F as \uXXXX (upper-case
// hex). The result is pure ASCII.
std::string compactBody(const JsonBody& body);

} // namespace kv
