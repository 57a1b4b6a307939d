// The response pane's plain-text search (PlainSearch) against a plain walk over every place.
//
// Input: byte 0 the options (bit 0 case-sensitive, bit 1 whole word, bit 2 backwards), bytes
// 1 and 2 where the search starts (a share of the text), byte 3 the needle's length, then the
// needle and the text (both made well-formed UTF-8, as the editor holds its text).
//
// The judge stands in for the editor's: letters folded one character at a time with Qt's
// simple case folding, and whole words bounded by anything but ASCII letters, digits and '_'.
// Checked: every match lies within the text (backwards, within the part before the start), on
// character boundaries, and is a match the judge accepts; the search finds exactly the match
// that a walk over every character boundary finds, forwards the first and backwards the last.

#include "FuzzSupport.h"

#include "present/PlainSearch.h"
#include "service/Utf8.h"

#include <QChar>

#include <cstdint>
#include <string>

namespace {

char32_t folded(char32_t cp) { return cp <= 0xFFFF ? QChar(char16_t(cp)).toCaseFolded().unicode() : cp; }

bool isWordByte(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : (c >= '0' && c <= '9') || c == '_';
}

struct Judge {
    std::string_view text;
    std::string_view needle;
    bool caseSensitive;
    bool wholeWord;

    long operator()(long at, long limit) const
    {
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
        long end = at;
        if (caseSensitive) {
            if (at + long(needle.size()) > limit || text.compare(std::size_t(at), needle.size(), needle) != 0)
                return -1;
            end = at + long(needle.size());
        } else {
            std::size_t k = 0;
            while (k < needle.size()) {
                if (end >= limit)
                    return -1;
                char32_t a;
                char32_t b;
                const int la = kv::decodeUtf8(t + end, std::size_t(limit - end), a);
                const int lb = kv::decodeUtf8(n + k, needle.size() - k, b);
                if (la <= 0 || lb <= 0 || folded(a) != folded(b))
                    return -1;
                end += la;
                k += std::size_t(lb);
            }
        }
        if (wholeWord) {
            if (at > 0 && isWordByte(t[at - 1]) && isWordByte(t[at]))
                return -1;
            if (end < long(text.size()) && isWordByte(t[end]) && isWordByte(t[end - 1]))
                return -1;
        }
        return end;
    }
};

bool onBoundary(std::string_view text, long at)
{
    return at == long(text.size()) || (static_cast<unsigned char>(text[std::size_t(at)]) & 0xC0) != 0x80;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    fuzz::ensureApp();
    const bool caseSensitive = data[0] & 1;
    const bool wholeWord = data[0] & 2;
    const bool forward = !(data[0] & 4);
    const unsigned share = unsigned(data[1]) << 8 | data[2];
    const std::size_t needleBytes = std::min<std::size_t>(data[3] % 16 + 1, size - 4);
    const std::string needle = kv::repairUtf8(std::string_view(reinterpret_cast<const char*>(data + 4), needleBytes));
    const std::string text = kv::repairUtf8(
        std::string_view(reinterpret_cast<const char*>(data + 4 + needleBytes), size - 4 - needleBytes));
    if (text.empty())
        return 0;
    long from = long(text.size() * share / 65535);
    while (!onBoundary(text, from))
        --from;

    const kv::PlainSearch search { needle, caseSensitive, wholeWord, forward };
    const Judge judge { text, needle, caseSensitive, wholeWord };
    long start = -1;
    long end = -1;
    const bool found = search.find(text, from, judge, &start, &end);

    // The walk: every character boundary, in the search's direction.
    const long total = long(text.size());
    const long limit = forward ? total : from;
    long expectStart = -1;
    long expectEnd = -1;
    if (forward) {
        for (long at = from; at < total && expectStart < 0; ++at) {
            if (!onBoundary(text, at))
                continue;
            const long e = judge(at, limit);
            if (e >= 0) {
                expectStart = at;
                expectEnd = e;
            }
        }
    } else {
        for (long at = from - 1; at >= 0 && expectStart < 0; --at) {
            if (!onBoundary(text, at))
                continue;
            const long e = judge(at, limit);
            if (e >= 0) {
                expectStart = at;
                expectEnd = e;
            }
        }
    }

    const std::string detail = "needle [" + needle + "] from " + std::to_string(from) + " found "
        + std::to_string(found ? start : -1) + ".." + std::to_string(found ? end : -1) + " expected "
        + std::to_string(expectStart) + ".." + std::to_string(expectEnd);
    if (found) {
        if (start < 0 || start >= end || end > limit)
            fuzz::fail("a match out of bounds", detail);
        if (!onBoundary(text, start) || !onBoundary(text, end))
            fuzz::fail("a match inside a character", detail);
        if (judge(start, limit) != end)
            fuzz::fail("a match that does not match", detail);
    }
    if (found != (expectStart >= 0) || (found && (start != expectStart || end != expectEnd)))
        fuzz::fail("not the match the walk finds", detail);
    return 0;
}
