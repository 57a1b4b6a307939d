#include "service/Utf8.h"

#include <cstdint>
#include <cstring>

namespace kv {

namespace {

// What a byte says as the first of a sequence: the sequence's length (0 when it cannot start
// one), the bits it gives the code point, the smallest code point its length may carry, and the
// range the second byte must fall in for the sequence to be neither overlong, a surrogate nor
// beyond U+10FFFF.
struct LeadByte {
    int length;
    unsigned char payload;
    char32_t min;
    int lo, hi;
};

constexpr LeadByte leadByte(unsigned char c)
{
    if (c < 0x80)
        return {1, 0x7F, 0, 0x80, 0xBF};
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x1F, 0x80, 0x80, 0xBF};
    if (c >= 0xE0 && c <= 0xEF)
        return {3, 0x0F, 0x800, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF};
    if (c >= 0xF0 && c <= 0xF4)
        return {4, 0x07, 0x10000, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF};
    return {0, 0, 0, 0, 0};
}

// Length of the well-formed sequence starting at p (1 to 4), or 0 with `invalid` set to the
// number of bytes that form a maximal invalid subpart (at least 1).
inline std::size_t sequenceLength(const unsigned char* p, const unsigned char* end, std::size_t& invalid)
{
    const LeadByte lead = leadByte(p[0]);
    if (lead.length == 0) {
        invalid = 1;
        return 0;
    }
    const std::size_t need = std::size_t(lead.length);
    for (std::size_t i = 1; i < need; ++i) {
        if (p + i >= end) {
            invalid = i;
            return 0;
        }
        const unsigned char b = p[i];
        const int l = i == 1 ? lead.lo : 0x80;
        const int h = i == 1 ? lead.hi : 0xBF;
        if (b < l || b > h) {
            invalid = i;
            return 0;
        }
    }
    return need;
}

inline bool asciiBlock(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ULL) == 0;
}

// The first ill-formed sequence from p on (end when there is none), with `invalid` set to the
// length of its maximal invalid subpart.
const unsigned char* nextIllFormed(const unsigned char* p, const unsigned char* end, std::size_t& invalid)
{
    while (p < end) {
        if (end - p >= 8 && asciiBlock(p)) {
            p += 8;
            continue;
        }
        const std::size_t n = sequenceLength(p, end, invalid);
        if (n == 0)
            return p;
        p += n;
    }
    return end;
}

} // namespace

int decodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp)
{
    const LeadByte lead = leadByte(s[0]);
    if (lead.length == 0) {
        cp = 0xFFFD;
        return 1;
    }
    cp = s[0] & lead.payload;
    // The continuation bytes are checked for their form only; an overlong form, a surrogate or
    // a value beyond U+10FFFF is told from the whole value, once all its bytes are at hand.
    for (int i = 1; i < lead.length; ++i) {
        if (std::size_t(i) >= n)
            return 0;
        if ((s[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < lead.min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    return lead.length;
}

bool isValidUtf8(std::string_view bytes)
{
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    std::size_t invalid = 0;
    return nextIllFormed(p, end, invalid) == end;
}

void Utf8Check::grew(std::string_view text) noexcept
{
    if (m_illFormed || m_checked >= text.size())
        return;
    const auto begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = begin + text.size();
    std::size_t invalid = 0;
    const auto bad = nextIllFormed(begin + m_checked, end, invalid);
    // A sequence is four bytes at most: one that starts further back than that is ill-formed
    // whatever follows; one nearer the end may just be waiting for its last bytes.
    if (end - bad >= 4)
        m_illFormed = true;
    m_checked = std::size_t(bad - begin);
}

bool Utf8Check::valid(std::string_view text) const noexcept
{
    if (m_illFormed || m_checked > text.size())
        return false;
    const auto begin = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t invalid = 0;
    return nextIllFormed(begin + m_checked, begin + text.size(), invalid) == begin + text.size();
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 16);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto begin = p;
    const auto end = p + bytes.size();
    for (;;) {
        std::size_t invalid = 0;
        const auto bad = nextIllFormed(p, end, invalid);
        out.append(bytes.data() + (p - begin), std::size_t(bad - p));
        if (bad == end)
            return out;
        out.append("\xEF\xBF\xBD");
        p = bad + invalid;
    }
}

} // namespace kv
