/*
 * Colours JSON text in a Scintilla editor line by line, carrying no state from one line to the
 * next. Scintilla asks through styleText, which hands the range to styleFrom; that colours a short
 * range whole and a long one only near the screen, noting the skipped part in m_gaps. The paint
 * path comes in through styleGapsInView and fills gaps that have scrolled into view. Both paths
 * end in styleRange, which splits the text into blocks and lines, lets styleLine work out one
 * style byte per text byte, and sends each block to Scintilla in one call.
 */
#include "present/JsonLexer.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kv {

namespace {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so an
    // accented letter touching "true" keeps it from being read as a keyword.
    bool isWordByte(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
    }
    bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    bool isSymbol(unsigned char c) { return std::strchr(",:(){}[]=", c) != nullptr && c != 0; }
    // Only the text is lowered, and only A to Z, so `word` must be given in lower case. A word
    // that would run past `length` does not match, which keeps the reads inside the line.
    bool startsWithNoCase(const char* text, int length, int at, const char* word)
    {
        const int n = int(std::strlen(word));
        if (at + n > length)
            return false;
        for (int i = 0; i < n; ++i) {
            char c = text[at + i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != word[i])
                return false;
        }
        return true;
    }
    // Length of a web address starting at `at`, or 0. Ends at a blank, a quote or a bracket.
    int webAddressLength(const char* text, int length, int at)
    {
        static const char* const prefixes[] = { "https://", "http://", "ftp://", "www." };
        for (const char* p : prefixes) {
            if (!startsWithNoCase(text, length, at, p))
                continue;
            int end = at + int(std::strlen(p));
            while (end < length) {
                const unsigned char c = static_cast<unsigned char>(text[end]);
                if (c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '{' || c == '}' || c == '['
                    || c == ']' || c == ',')
                    break;
                ++end;
            }
            return end - at;
        }
        return 0;
    }
    // Length of a numeric literal at `at` (optional sign, 0x hex, decimals, exponent), or 0.
    int numberLength(const char* text, int length, int at)
    {
        // Reads past the end give 0, which is no digit, sign or letter, so the look-ahead below
        // needs no bounds checks of its own.
        auto c = [&](int i) -> unsigned char { return i < length ? static_cast<unsigned char>(text[i]) : 0; };
        int i = at;
        if (c(i) == '+' || c(i) == '-')
            ++i;
        // The prefix counts only with a hex digit after it: "0x1F" gives 4, while "0xg" falls
        // through to the decimal branch and gives 1 for the zero.
        if (c(i) == '0' && (c(i + 1) == 'x' || c(i + 1) == 'X') && isHexDigit(c(i + 2))) {
            i += 2;
            while (isHexDigit(c(i)))
                ++i;
            return i - at;
        }
        const int digitsStart = i;
        while (isDigit(c(i)))
            ++i;
        bool any = i > digitsStart;
        if (c(i) == '.' && isDigit(c(i + 1))) {
            ++i;
            while (isDigit(c(i)))
                ++i;
            any = true;
        }
        if (!any)
            return 0;
        // The exponent is tried with a second index and taken only when digits follow: "-1.5e+3"
        // gives 7, "2e+" gives 1.
        if (c(i) == 'e' || c(i) == 'E') {
            int j = i + 1;
            if (c(j) == '+' || c(j) == '-')
                ++j;
            if (isDigit(c(j))) {
                while (isDigit(c(j)))
                    ++j;
                i = j;
            }
        }
        return i - at;
    }
} // namespace

JsonLexer::JsonLexer(const QFont& font, QObject* parent)
    : QsciLexerCustom(parent)
{
    setDefaultFont(font);
    setDefaultPaper(Qt::white);
    setDefaultColor(Qt::black);
    // One entry per Style value in enum order, because the loop below indexes the table from
    // Default to WebAddress.
    const QColor colours[] = { QColor(0, 0, 0), QColor(0x00, 0x80, 0x00), QColor(0x00, 0x00, 0xFF),
        QColor(0xFF, 0x00, 0x00), QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x00, 0xFF) };
    for (int style = Default; style <= WebAddress; ++style) {
        QFont f = font;
        f.setBold(style == Keyword || style == Number);
        f.setUnderline(style == WebAddress);
        setFont(f, style);
        setColor(colours[style], style);
        setPaper(Qt::white, style);
    }
}

const char* JsonLexer::language() const { return "JSON"; }

QString JsonLexer::description(int style) const
{
    switch (style) {
    case Default:
        return QStringLiteral("Default");
    case Keyword:
        return QStringLiteral("Keyword");
    case Quoted:
        return QStringLiteral("Quoted");
    case Symbol:
        return QStringLiteral("Symbol");
    case Number:
        return QStringLiteral("Number");
    case WebAddress:
        return QStringLiteral("Web address");
    default:
        return QString();
    }
}

// Each branch writes the styles of the bytes it consumes, so no byte is left out. The order of the
// branches matters: quoted runs come first so that nothing inside them is taken for a symbol or a
// number, and addresses come before words so that "http" is not styled on its own.
void JsonLexer::styleLine(const char* text, int length, char* styles)
{
    int i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool wordStart = i == 0 || !isWordByte(static_cast<unsigned char>(text[i - 1]));
        if (c == '"' || c == '\'') {
            int end = i + 1;
            while (end < length && text[end] != char(c)) {
                // A backslash takes the next byte with it, so an escaped quote does not close the
                // run. A backslash as the last byte pushes `end` one past the line, which the
                // clamp below brings back.
                if (text[end] == '\\')
                    ++end;
                ++end;
            }
            end = end < length ? end + 1 : length;
            std::memset(styles + i, Quoted, size_t(end - i));
            // Web addresses inside a quoted run keep their underline.
            for (int j = i + 1; j < end; ++j) {
                if (!isWordByte(static_cast<unsigned char>(text[j - 1]))) {
                    const int n = webAddressLength(text, end, j);
                    if (n > 0) {
                        std::memset(styles + j, WebAddress, size_t(n));
                        j += n - 1;
                    }
                }
            }
            i = end;
            continue;
        }
        if (isSymbol(c)) {
            styles[i++] = Symbol;
            continue;
        }
        if (wordStart) {
            if (const int n = webAddressLength(text, length, i)) {
                std::memset(styles + i, WebAddress, size_t(n));
                i += n;
                continue;
            }
            if (isDigit(c) || c == '+' || c == '-' || c == '.') {
                const int n = numberLength(text, length, i);
                // The literal counts only when no word byte follows: "12," gives a Number of 2
                // bytes, while "12ab" drops to the word branch and stays in the default style as a
                // whole.
                if (n > 0 && (i + n >= length || !isWordByte(static_cast<unsigned char>(text[i + n])))) {
                    std::memset(styles + i, Number, size_t(n));
                    i += n;
                    continue;
                }
            }
        }
        if (isWordByte(c)) {
            int end = i + 1;
            while (end < length && isWordByte(static_cast<unsigned char>(text[end])))
                ++end;
            const int n = end - i;
            // The length is compared first, so "nullable" with its 8 bytes is no keyword; case is
            // ignored, so "True" is one.
            const bool keyword = wordStart
                && ((n == 4 && (startsWithNoCase(text, length, i, "true") || startsWithNoCase(text, length, i, "null")))
                    || (n == 5 && startsWithNoCase(text, length, i, "false")));
            std::memset(styles + i, keyword ? Keyword : Default, size_t(n));
            i = end;
            continue;
        }
        styles[i++] = Default;
    }
}

void JsonLexer::styleRange(long start, long end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    char styles[BlockBytes];
    long pos = start;
    while (pos < end) {
        long want = std::min(end - pos, BlockBytes);
        const char* text = reinterpret_cast<const char*>(
            ed->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), want));
        if (!text)
            return;
        // A block ends after its last line break, so every line is styled whole; a line longer
        // than a block goes in one piece of its own.
        long n = want;
        if (pos + want < end) {
            while (n > 0 && text[n - 1] != '\n')
                --n;
            if (n == 0) {
                n = want;
                while (pos + n < end) {
                    const char c = static_cast<char>(
                        ed->SendScintilla(QsciScintilla::SCI_GETCHARAT, static_cast<unsigned long>(pos + n)));
                    ++n;
                    if (c == '\n')
                        break;
                }
                // The first pointer was asked for `want` bytes only, so the longer piece needs a
                // request of its own.
                text = reinterpret_cast<const char*>(
                    ed->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), n));
                if (!text)
                    return;
            }
        }
        std::string big;
        char* out = styles;
        if (n > BlockBytes) {
            big.assign(static_cast<size_t>(n), static_cast<char>(Default));
            out = big.data();
        } else {
            std::memset(out, Default, static_cast<size_t>(n));
        }
        long lineStart = 0;
        // In plain mode the loop does not run and the block keeps the default style it was filled
        // with. The step i == n closes a last line that has no break. Break bytes keep the default
        // style too, and a CR LF pair merely yields an empty line between its two bytes.
        for (long i = 0; i <= n && !m_plain; ++i) {
            if (i == n || text[i] == '\n' || text[i] == '\r') {
                styleLine(text + lineStart, int(i - lineStart), out + lineStart);
                lineStart = i + 1;
            }
        }
        // SCI_STARTSTYLING sets where the styles go and SCI_SETSTYLINGEX moves the styled end on
        // by n bytes, so the pair has to run in this order for each block.
        ed->SendScintilla(QsciScintilla::SCI_STARTSTYLING, static_cast<unsigned long>(pos), 0L);
        ed->SendScintilla(QsciScintilla::SCI_SETSTYLINGEX, static_cast<uintptr_t>(n), out);
        pos += n;
    }
}

// Gaps are sorted and disjoint, so only the last one left can reach past `position`: with 500, the
// gaps [0, 300), [400, 800) and [900, 1000) become [0, 300) and [400, 500).
void JsonLexer::forgetFrom(long position)
{
    // Scintilla restyles from `position` on; gaps there are its business again.
    while (!m_gaps.empty() && m_gaps.back().first >= position)
        m_gaps.pop_back();
    if (!m_gaps.empty() && m_gaps.back().second > position)
        m_gaps.back().second = position;
}

void JsonLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    // Scintilla calls this from inside its own paint and styling code, where no action guard
    // stands and nothing may pass through: this is the boundary, and whatever fails (a failed
    // allocation) leaves the range uncoloured.
    try {
        styleFrom(start, end);
    } catch (...) {
    }
}

void JsonLexer::styleFrom(long start, long end)
{
    QsciScintilla* ed = editor();
    // Always begin at a line start so that a restart in mid-line cannot mistake a quote.
    const long startLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    const long from = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(startLine));
    forgetFrom(from);
    long eager = from;
    if (end - from > EagerBytes) {
        // Only the lines around the screen, or just before `end` when the screen is elsewhere.
        const long endLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
        const long screen = std::max(1L, ed->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
        const long first = ed->SendScintilla(QsciScintilla::SCI_DOCLINEFROMVISIBLE,
            static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE)));
        long line = (first >= startLine && first <= endLine) ? first : endLine;
        line = std::max(startLine, line - 2 * screen);
        eager = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        // forgetFrom has left no gap reaching beyond `from`, so appending keeps the list sorted
        // and disjoint.
        if (eager > from)
            m_gaps.emplace_back(from, eager);
        else
            eager = from;
    }
    styleRange(eager, end);
}

// Gaps are cut, not just dropped: lines covering the bytes [400, 600) of a gap [0, 1000) leave [0,
// 400) and [600, 1000). The list is rebuilt in order, so it stays sorted.
bool JsonLexer::styleGaps(long firstLine, long lastLine)
{
    QsciScintilla* ed = editor();
    if (!ed || m_gaps.empty())
        return false;
    const long a = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    long b = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lastLine + 1));
    // lastLine is included, so the range ends where the line after it starts; when there is no
    // such line Scintilla answers with a negative position, and the end of the text is used.
    if (b < 0)
        b = ed->length();
    // styleRange moves Scintilla's styled end, here back into text that Scintilla has already
    // passed. Without putting the old end back, Scintilla would ask again for what follows the
    // gap.
    const long endStyled = ed->SendScintilla(QsciScintilla::SCI_GETENDSTYLED);
    bool any = false;
    std::vector<std::pair<long, long>> kept;
    for (const auto& [gs, ge] : m_gaps) {
        const long s = std::max(gs, a);
        const long e = std::min(ge, b);
        if (s >= e) {
            kept.emplace_back(gs, ge);
            continue;
        }
        styleRange(s, e);
        any = true;
        if (gs < s)
            kept.emplace_back(gs, s);
        if (e < ge)
            kept.emplace_back(e, ge);
    }
    m_gaps = std::move(kept);
    // What lies past the styled end is still Scintilla's to ask for.
    if (any)
        ed->SendScintilla(QsciScintilla::SCI_STARTSTYLING, static_cast<unsigned long>(endStyled), 0L);
    return any;
}

bool JsonLexer::styleGapsInView()
{
    // Called from the pane's paint event, where no action guard stands: the boundary, as in
    // styleText.
    try {
        return styleGapsOnScreen();
    } catch (...) {
        return false;
    }
}

bool JsonLexer::styleGapsOnScreen()
{
    QsciScintilla* ed = editor();
    if (!ed || m_gaps.empty())
        return false;
    const long screen = std::max(1L, ed->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
    const long first = ed->SendScintilla(QsciScintilla::SCI_DOCLINEFROMVISIBLE,
        static_cast<unsigned long>(ed->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE)));
    return styleGaps(std::max(0L, first - screen), first + 2 * screen);
}

} // namespace kv
