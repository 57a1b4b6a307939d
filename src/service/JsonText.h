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
// The layout (masked or not) as the pane shows an answer appended to it: a string, a member
// name or a number longer than shownValueBytes cut, as jsonPaneText() cuts it.
std::string jsonShownLayoutText(const JsonDocument& doc, bool maskSecrets);
QString maskedSecretText();

// The lines of jsonLayoutText() as the response pane shows them: blank lines (nothing left
// after trimming characters <= 32) dropped, joined by "\n", no final line break.
//
// What the pane shows is bounded by the answer's size, whatever its shape:
// - a string, a member name or a number literal longer than shownValueBytes is shown cut on
//   a character boundary, followed by cutMarker() ("… (10.000.000 bytes)", the whole value's
//   size): a line is laid out whole to paint any part of it. The whole value stays in the
//   answer as sent, and in the tree and the grid, which copy it whole.
// - an answer whose laid-out lines would cost the pane more than paneCostFactor times the
//   answer (tiny or deeply nested values: an indent and a line for each "[]") is shown in
//   the compact layout instead: the values as written, without indentation, the lines broken
//   after a comma once they pass compactLineBytes, and a last line that says why. From
//   LargePaneTextBytes on, a compact text is also shown without colours (the editor keeps a
//   style byte for every byte of a coloured text), and its last line says that too.
std::string jsonPaneText(const JsonDocument& doc);
constexpr std::size_t shownValueBytes = 4096;
constexpr std::size_t compactLineBytes = 160;
// What the pane's editor keeps per byte of text (the text and its style) and per line (its
// line index, its wrap and layout caches), for choosing the compact layout.
constexpr std::size_t paneCostPerByte = 2;
constexpr std::size_t paneCostPerLine = 24;
constexpr std::size_t paneCostFactor = 5;
// "… (10.000.000 bytes)": what follows a value shown cut, with the whole value's size.
std::string cutMarker(std::size_t wholeBytes);
// Where a UTF-8 text may be cut to at most `bound` bytes without splitting a character.
std::size_t utf8CutPoint(std::string_view text, std::size_t bound);
// A text from the service as a line of the window shows it (an error line, a status line, a
// header): cut as a long value is, past shownValueBytes in UTF-8, with cutMarker() after it.
QString shownText(const QString& whole);
// The last line of a pane text in the compact layout; `plain`: shown without colours.
std::string compactLayoutLine(std::size_t laidOutBytes, bool plain = false);

// From this size on a pane text is made as the pane loads it, on the loading thread, rather
// than whole beforehand (a second's work and more).
inline constexpr std::size_t LargePaneTextBytes = std::size_t(4) << 20;

// The size of jsonPaneText() in bytes and lines, found without making the text.
// `compact`: the text is in the compact layout; `laidOut`: the bytes the lines would have had;
// `cut`: at least one value is shown cut; `plain`: the pane shows it without colours.
struct PaneTextSize {
    std::size_t bytes = 0;
    std::size_t lines = 1;
    bool compact = false;
    std::size_t laidOut = 0;
    bool cut = false;
    bool plain = false;
};
PaneTextSize jsonPaneTextSize(const JsonDocument& doc);
// jsonPaneText() made a block at a time: each block (whole lines, about `block` bytes) goes
// to `put` as soon as it is made, in order, so that the whole text never lies in memory here.
// Stops when put returns false; returns false then. `size` is what jsonPaneTextSize() gave.
bool jsonPaneTextBlocks(const JsonDocument& doc, const PaneTextSize& size, std::size_t block,
    const std::function<bool(std::string_view)>& put);
bool jsonPaneTextBlocks(const JsonDocument& doc, std::size_t block, const std::function<bool(std::string_view)>& put);
// The pane text in the layout that `size` (from jsonPaneTextSize()) chose.
std::string jsonPaneText(const JsonDocument& doc, const PaneTextSize& size);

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
