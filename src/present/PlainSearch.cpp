#include "present/PlainSearch.h"

#include "service/Utf8.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv {

namespace {
    // The ASCII letter that a character's case folding begins with, or 0. Beyond ASCII only a
    // handful of characters fold to something that begins with an ASCII letter (the Kelvin sign,
    // the long s, the sharp s, the dotted capital I, a few ligatures and letters with marks that
    // have no precomposed lower-case form).
    char asciiFoldStart(char32_t cp)
    {
        if (cp < 0x80)
            return (cp >= 'A' && cp <= 'Z') ? char(cp - 'A' + 'a') : char(cp);
        switch (cp) {
        case 0x00DF:
        case 0x017F:
        case 0x1E9E:
        case 0xFB05:
        case 0xFB06:
            return 's';
        case 0x0130:
            return 'i';
        case 0x01F0:
            return 'j';
        case 0x1E96:
            return 'h';
        case 0x1E97:
            return 't';
        case 0x1E98:
            return 'w';
        case 0x1E99:
            return 'y';
        case 0x1E9A:
            return 'a';
        case 0x212A:
            return 'k';
        case 0xFB00:
        case 0xFB01:
        case 0xFB02:
        case 0xFB03:
        case 0xFB04:
            return 'f';
        default:
            break;
        }
        if (cp > 0xFFFF)
            return 0;
        const QChar ch { char16_t(cp) };
        for (const char16_t other : { ch.toCaseFolded().unicode(), ch.toLower().unicode(), ch.toUpper().unicode() }) {
            if (other < 0x80)
                return asciiFoldStart(other);
        }
        return 0;
    }

    // The characters beyond ASCII whose case folding may begin like the character `cp` (whose
    // folding begins with the ASCII letter `first`, or 0): in ascending order. Worked out once
    // per letter, and once for the last character beyond ASCII asked about.
    std::vector<char32_t> foldsLike(char32_t cp, char first)
    {
        auto scan = [](auto&& keep) {
            std::vector<char32_t> out;
            for (char32_t c = 0x80; c <= 0xFFFF; ++c)
                if ((c < 0xD800 || c > 0xDFFF) && keep(c))
                    out.push_back(c);
            return out;
        };
        if (cp < 0x80) {
            if (!first)
                return {};
            static thread_local std::vector<char32_t> byLetter[128];
            static thread_local bool made[128] = {};
            const auto letter = static_cast<unsigned char>(first);
            if (!made[letter]) {
                byLetter[letter] = scan([first](char32_t c) { return asciiFoldStart(c) == first; });
                made[letter] = true;
            }
            return byLetter[letter];
        }
        static thread_local char32_t lastAsked = 0;
        static thread_local std::vector<char32_t> lastAnswer;
        if (lastAsked != cp) {
            auto sameCase = [cp](char32_t c) {
                if (c == cp)
                    return true;
                if (cp > 0xFFFF)
                    return false;
                const QChar x { char16_t(c) }, y { char16_t(cp) };
                return x.toCaseFolded() == y.toCaseFolded() || x.toLower() == y.toLower() || x.toUpper() == y.toUpper();
            };
            lastAnswer = scan([&](char32_t c) { return (first && asciiFoldStart(c) == first) || sameCase(c); });
            lastAsked = cp;
        }
        return lastAnswer;
    }

    // The first place from `pos` before `end` holding the letter `lower` in either case.
    long findEitherCase(const unsigned char* buf, long pos, long end, unsigned char lower)
    {
#if defined(__SSE2__)
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(lower));
        for (; pos + 16 <= end; pos += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + pos));
            const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), wanted));
            if (hits)
                return pos + __builtin_ctz(static_cast<unsigned>(hits));
        }
#endif
        for (; pos < end; ++pos)
            if ((buf[pos] | 0x20) == lower)
                return pos;
        return -1;
    }

    // The character at `p` (the editor's text is well-formed UTF-8; a cut-off end reads as
    // its first byte).
    char32_t decodeAt(const unsigned char* p, long n)
    {
        char32_t cp;
        return decodeUtf8(p, std::size_t(n), cp) > 0 ? cp : p[0];
    }
} // namespace

bool PlainSearch::find(std::string_view text, long from, const Judge& judge, long* matchStart, long* matchEnd) const
{
    const long total = long(text.size());
    if (needle.empty() || total == 0)
        return false;
    from = std::clamp(from, 0L, total);
    const auto* buf = reinterpret_cast<const unsigned char*>(text.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    const long nlen = long(needle.size());
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    // Forwards the match must end by the end of the text, backwards by where the search began.
    const long limit = forward ? total : from;

    // The bytes a match can begin with, and for each candidate a quick verdict where the bytes
    // alone decide: -1 no match, 1 a match of nlen bytes, 0 the editor must judge.
    std::vector<unsigned char> starts;
    std::vector<char32_t> specials; // characters beyond ASCII that may fold like the first one
    if (caseSensitive) {
        starts.push_back(n[0]);
    } else {
        const char32_t n0 = decodeAt(n, nlen);
        const char first = asciiFoldStart(n0);
        // 0 means "no ASCII letter" beyond ASCII; a NUL searched for is its own start.
        if (first || n0 == 0) {
            starts.push_back(static_cast<unsigned char>(first));
            if (first >= 'a' && first <= 'z')
                starts.push_back(static_cast<unsigned char>(first - 32));
        }
        specials = foldsLike(n0, first);
        if (n0 > 0xFFFF)
            specials.push_back(n0);
        bool lead[256] = {};
        for (const char32_t cp : specials)
            lead[cp < 0x800 ? 0xC0 | (cp >> 6) : cp < 0x10000 ? 0xE0 | (cp >> 12) : 0xF0 | (cp >> 18)] = true;
        for (int b = 0x80; b < 0x100; ++b)
            if (lead[b])
                starts.push_back(static_cast<unsigned char>(b));
    }
    auto verdict = [&](long at) -> int {
        const unsigned char c = buf[at];
        if (c >= 0x80 && !caseSensitive)
            return std::binary_search(specials.begin(), specials.end(), decodeAt(buf + at, total - at)) ? 0 : -1;
        if (caseSensitive) {
            if (at + nlen > limit || std::memcmp(buf + at, n, std::size_t(nlen)) != 0)
                return -1;
            return wholeWord ? 0 : 1;
        }
        for (long k = 0; k < nlen; ++k) {
            if (at + k >= limit)
                return -1;
            const unsigned char d = buf[at + k];
            if (n[k] >= 0x80)
                return 0;
            if (d >= 0x80) {
                // Only a character that folds to something beginning with this letter can stand
                // here; the editor judges those.
                return asciiFoldStart(decodeAt(buf + at + k, total - at - k)) == char(fold(n[k])) ? 0 : -1;
            }
            if (fold(d) != fold(n[k]))
                return -1;
        }
        return wholeWord ? 0 : 1;
    };

    // The next (or previous) place holding one of the start bytes, found with memchr per byte.
    std::vector<long> next(starts.size(), -2);
    auto nextStart = [&](long pos) -> long {
        long best = -1;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            long& at = next[i];
            if (forward) {
                if (at != -1 && at < pos) {
                    const void* hit = pos < total ? std::memchr(buf + pos, starts[i], std::size_t(total - pos))
                                                  : nullptr;
                    at = hit ? long(static_cast<const unsigned char*>(hit) - buf) : -1;
                }
                if (at >= 0 && (best < 0 || at < best))
                    best = at;
            } else {
                if (at != -1 && (at == -2 || at > pos)) {
                    const void* hit = pos >= 0 ? memrchr(buf, starts[i], std::size_t(pos + 1)) : nullptr;
                    at = hit ? long(static_cast<const unsigned char*>(hit) - buf) : -1;
                }
                if (at >= 0 && at > best)
                    best = at;
            }
        }
        return best;
    };

    // A text without letters or characters beyond ASCII matches only its own bytes, whatever
    // the letter case: forwards the C library's substring search finds the places.
    bool exactBytes = caseSensitive;
    if (!exactBytes) {
        exactBytes = true;
        for (long k = 0; k < nlen && exactBytes; ++k)
            exactBytes = n[k] < 0x80 && !((n[k] | 0x20) >= 'a' && (n[k] | 0x20) <= 'z');
    }
    long pos = forward ? from : from - 1;
    if (forward && exactBytes) {
        while (pos < limit) {
            const void* hit = memmem(buf + pos, std::size_t(limit - pos), n, std::size_t(nlen));
            if (!hit)
                return false;
            const long at = long(static_cast<const unsigned char*>(hit) - buf);
            const long end = wholeWord ? judge(at, limit) : at + nlen;
            if (end >= 0 && end <= limit) {
                *matchStart = at;
                *matchEnd = end;
                return true;
            }
            pos = at + 1;
        }
        return false;
    }
    if (forward && !caseSensitive && specials.empty() && (n[0] | 0x20) >= 'a' && (n[0] | 0x20) <= 'z') {
        // A letter that nothing beyond ASCII folds to: both cases at once, sixteen bytes a step.
        while (pos < limit) {
            const long at = findEitherCase(buf, pos, limit, static_cast<unsigned char>(n[0] | 0x20));
            if (at < 0)
                return false;
            const int v = verdict(at);
            const long end = v > 0 ? at + nlen : v == 0 ? judge(at, limit) : -1;
            if (end >= 0 && end <= limit) {
                *matchStart = at;
                *matchEnd = end;
                return true;
            }
            pos = at + 1;
        }
        return false;
    }
    while (forward ? pos < limit : pos >= 0) {
        const long at = nextStart(pos);
        if (at < 0 || (forward && at >= limit))
            return false;
        const int v = verdict(at);
        long end = v > 0 ? at + nlen : -1;
        if (v == 0)
            end = judge(at, limit);
        if (end >= 0 && end <= limit) {
            *matchStart = at;
            *matchEnd = end;
            return true;
        }
        pos = forward ? at + 1 : at - 1;
    }
    return false;
}


} // namespace kv
