#include "service/Utf8.h"

#include <cstdint>
#include <cstring>

namespace kv {

namespace {

// Length of the well-formed sequence starting at p (1 to 4), or 0 with `valid` set to the
// number of bytes that form a maximal invalid subpart (at least 1).
inline std::size_t sequenceLength(const unsigned char* p, const unsigned char* end, std::size_t& invalid)
{
    const unsigned char c = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        invalid = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < need; ++i) {
        if (p + i >= end) {
            invalid = i;
            return 0;
        }
        const unsigned char b = p[i];
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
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

} // namespace

int decodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp)
{
    const unsigned char lead = s[0];
    int length;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        if (std::size_t(i) >= n)
            return 0;
        if ((s[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    return length;
}

bool isValidUtf8(std::string_view bytes)
{
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8 && asciiBlock(p)) {
            p += 8;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t n = sequenceLength(p, end, invalid);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 16);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto begin = p;
    const auto end = p + bytes.size();
    auto run = p; // start of the pending valid run
    while (p < end) {
        if (end - p >= 8 && asciiBlock(p)) {
            p += 8;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t n = sequenceLength(p, end, invalid);
        if (n) {
            p += n;
            continue;
        }
        out.append(bytes.data() + (run - begin), std::size_t(p - run));
        out.append("\xEF\xBF\xBD");
        p += invalid;
        run = p;
    }
    out.append(bytes.data() + (run - begin), std::size_t(end - run));
    return out;
}

} // namespace kv
