#pragma once

// Shared by the fuzz targets: the Qt application some objects expect, and a check that
// stops the run loudly when an invariant breaks (libFuzzer saves the input).

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "korvantide-fuzz";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole run on purpose
}

[[noreturn]] inline void fail(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    if (!detail.empty())
        std::fprintf(stderr, "  detail: %.*s\n", int(std::min<std::size_t>(detail.size(), 2000)), detail.data());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {})
{
    if (!ok)
        fail(what, detail);
}

inline std::string utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

// Well-formed UTF-8 by the Unicode table (no overlongs, surrogates or values past U+10FFFF).
// Written here rather than borrowed from the code under test. `allowSurrogates` lets through
// the three-byte form of a lone surrogate, which an escaped "\udc00" in an answer becomes.
inline bool wellFormedUtf8(std::string_view s, bool allowSurrogates = false)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED && !allowSurrogates)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += n + 1;
    }
    return true;
}

} // namespace fuzz
