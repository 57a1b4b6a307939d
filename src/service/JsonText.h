#pragma once

#include "service/JsonBody.h"
#include "service/JsonDocument.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace kv {

// The answer's JSON text: the value written compactly (only '"' escaped inside strings,
// everything else, non-ASCII included, as it stands; numbers as written) and laid out with
// CR LF breaks and two-space indents. Brackets open and close their own lines, so the
// first container inside an array sits one unit deeper than the next ones, a comma after a
// closing bracket stands alone and is followed by a blank-only line. Always ends with CR LF.
//
// The indent stops growing at maxLayoutIndent spaces (16 levels): a deeply nested answer
// would otherwise lay out to thousands of times its size (a 1 MiB answer 4,000 levels deep
// to gigabytes). With the cap the text is at most layoutSizeFactor times the answer, plus
// layoutSizeSlack bytes: the worst token run, "[]," deep down, makes 4 x 32 + 13 bytes of 3.
std::string jsonLayoutText(const JsonDocument& doc);
constexpr std::size_t maxLayoutIndent = 32;
constexpr std::size_t layoutSizeFactor = 2 * maxLayoutIndent + 8;
constexpr std::size_t layoutSizeSlack = 64;

// The layout with every secret shown as "hidden for safety": the value (whatever its kind)
// of any member named access_token or whose name ends in "token" (letter case ignored).
// Used for the login's answer, so that a token never reaches the screen, a saved file or
// the clipboard, whatever characters it holds.
std::string jsonLayoutTextMasked(const JsonDocument& doc);
bool isSecretMemberName(std::string_view name);
QString maskedSecretText();

// The lines of jsonLayoutText() as the response pane shows them: blank lines (nothing left
// after trimming characters <= 32) dropped, joined by "\n", no final line break.
std::string jsonPaneText(const JsonDocument& doc);

// From this size on a pane text is made as the pane loads it, on the loading thread, rather
// than whole beforehand (a second's work and more).
inline constexpr std::size_t LargePaneTextBytes = std::size_t(4) << 20;

// The size of jsonPaneText() in bytes and lines, found without making the text.
struct PaneTextSize {
    std::size_t bytes = 0;
    std::size_t lines = 1;
};
PaneTextSize jsonPaneTextSize(const JsonDocument& doc);
// jsonPaneText() made a block at a time: each block (whole lines, about `block` bytes) goes
// to `put` as soon as it is made, in order, so that the whole text never lies in memory here.
// Stops when put returns false; returns false then.
bool jsonPaneTextBlocks(const JsonDocument& doc, std::size_t block, const std::function<bool(std::string_view)>& put);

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
