/*
 * Writes JSON strings and numbers by appending to the caller's string, builds the error body on
 * top of that, and converts UTF-8 text to Latin-1. The writer keeps no nesting state, so the order
 * of calls alone decides whether the result is well formed.
 */
#include "JsonOut.h"

#include <charconv>

namespace velmor {

void JsonOut::string(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    m_out.push_back('"');
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, or the bytes of UTF-8 characters would compare below 0x20 where char is
        // signed, and be escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the plain run before this character in one append; runStart then skips the
        // character, as the switch writes its escape.
        m_out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            m_out.append("\\\"", 2);
            break;
        case '\\':
            m_out.append("\\\\", 2);
            break;
        case '\n':
            m_out.append("\\n", 2);
            break;
        case '\r':
            m_out.append("\\r", 2);
            break;
        case '\t':
            m_out.append("\\t", 2);
            break;
        case '\b':
            m_out.append("\\b", 2);
            break;
        case '\f':
            m_out.append("\\f", 2);
            break;
        default: {
            const char esc[6] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
            m_out.append(esc, 6);
        }
        }
    }
    m_out.append(text.data() + runStart, text.size() - runStart);
    m_out.push_back('"');
}

void JsonOut::number(int64_t value)
{
    // The longest int64_t value takes 20 characters, so to_chars has room for any value.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, static_cast<size_t>(result.ptr - buf));
}

std::string detailJson(std::string_view message)
{
    std::string s;
    s.reserve(message.size() + 16);
    JsonOut out(s);
    out.raw('{');
    out.member("detail", message, true);
    out.raw('}');
    return s;
}

std::string utf8ToLatin1(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input gives one '?' and ends the conversion, so the
        // loop below does not read past the end.
        if (i + static_cast<size_t>(extra) >= in.size()) {
            out.push_back('?');
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read again: C3 41
        // gives ?A.
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        // C3 A9 gives 3 * 64 + 41 = 233, which fits in one byte.
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

} // namespace velmor
