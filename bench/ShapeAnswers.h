// Answers of a given size in many shapes, for the shape benchmark: every family an honest
// server may send, each made to about the size asked for. Deterministic: the same family and
// size give the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace shapes {

struct Family {
    const char* name;
    const char* what;
    void (*make)(std::string& out, std::size_t bytes);
};

namespace detail {

    // Base64-like filler, as a photo or a document in a text field reads.
    inline void filler(std::string& out, std::size_t n, unsigned seed)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        unsigned x = seed * 2654435761u + 1;
        const std::size_t start = out.size();
        out.resize(start + n);
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            out[start + i] = alphabet[(x >> 16) & 63];
        }
    }

    inline void id(std::string& out, std::size_t i)
    {
        out += "\"id_check_list\":\"";
        out += std::to_string(100000 + i);
        out += '"';
    }

    // Records each holding one string of `length` bytes in a captured field (so that it also
    // reaches a grid column), until the answer reaches `bytes`.
    inline void longStrings(std::string& out, std::size_t bytes, std::size_t length)
    {
        out = "[";
        for (std::size_t i = 0; out.size() + 64 < bytes; ++i) {
            if (i)
                out += ',';
            out += '{';
            id(out, i);
            out += ",\"escopo\":\"";
            filler(out, std::min(length, bytes > out.size() + 64 ? bytes - out.size() - 64 : 1), unsigned(i));
            out += "\"}";
        }
        out += ']';
    }

} // namespace detail

inline void strings64k(std::string& out, std::size_t bytes) { detail::longStrings(out, bytes, 64 << 10); }
inline void strings1m(std::string& out, std::size_t bytes) { detail::longStrings(out, bytes, 1 << 20); }
inline void strings16m(std::string& out, std::size_t bytes) { detail::longStrings(out, bytes, 16 << 20); }

// [[[],[],...]]: one element holding empty arrays only.
inline void emptiesBare(std::string& out, std::size_t bytes)
{
    out = "[[";
    while (out.size() + 5 < bytes)
        out += "[],";
    out += "[]]]";
}

// Records whose fields hold nested empty containers.
inline void emptiesRecords(std::string& out, std::size_t bytes)
{
    out = "[";
    for (std::size_t i = 0; out.size() + 600 < bytes; ++i) {
        if (i)
            out += ',';
        out += '{';
        detail::id(out, i);
        out += ",\"lista\":[";
        for (int k = 0; k < 60; ++k)
            out += k % 3 == 0 ? "[]," : k % 3 == 1 ? "{}," : "[[]],";
        out += "[]]}";
    }
    out += ']';
}

// Records each holding one value nested 2,000 arrays deep.
inline void deepNesting(std::string& out, std::size_t bytes)
{
    constexpr int depth = 2000;
    out = "[";
    for (std::size_t i = 0; out.size() + 2 * depth + 64 < bytes; ++i) {
        if (i)
            out += ',';
        out += '{';
        detail::id(out, i);
        out += ",\"fundo\":";
        out.append(depth, '[');
        out += '1';
        out.append(depth, ']');
        out += '}';
    }
    out += ']';
}

// One record with as many members as the size allows.
inline void hugeObject(std::string& out, std::size_t bytes)
{
    out = "[{";
    detail::id(out, 0);
    char member[48];
    for (std::size_t i = 0; out.size() + 32 < bytes; ++i) {
        std::snprintf(member, sizeof member, ",\"campo%07zu\":%zu", i, i % 1000);
        out += member;
    }
    out += "}]";
}

// Many records of one short field each.
inline void tinyRecords(std::string& out, std::size_t bytes)
{
    out = "[";
    for (std::size_t i = 0; out.size() + 16 < bytes; ++i) {
        if (i)
            out += ',';
        out += "{\"a\":";
        out += std::to_string(i % 10);
        out += '}';
    }
    out += ']';
}

// Records with member names of 64 KiB.
inline void longNames(std::string& out, std::size_t bytes)
{
    out = "[";
    for (std::size_t i = 0; out.size() + (64 << 10) + 64 < bytes; ++i) {
        if (i)
            out += ',';
        out += '{';
        detail::id(out, i);
        out += ",\"";
        detail::filler(out, 64 << 10, unsigned(i));
        out += "\":1}";
    }
    out += ']';
}

// Strings of 1 MiB made of escapes only (line breaks, tabs, quotes, backslashes, \u forms).
inline void escapes(std::string& out, std::size_t bytes)
{
    static const char* const pieces[] = { "\\n", "\\t", "\\\"", "\\\\", "\\u00e9", "\\r\\n", "\\/", "\\u0041" };
    out = "[";
    for (std::size_t i = 0; out.size() + 128 < bytes; ++i) {
        if (i)
            out += ',';
        out += '{';
        detail::id(out, i);
        out += ",\"escopo\":\"";
        const std::size_t end = std::min(out.size() + (1 << 20), bytes - 64);
        for (std::size_t k = i; out.size() < end; ++k)
            out += pieces[k % 8];
        out += "\"}";
    }
    out += ']';
}

// Records each holding a number literal of 1 MiB digits.
inline void longNumbers(std::string& out, std::size_t bytes)
{
    out = "[";
    for (std::size_t i = 0; out.size() + 128 < bytes; ++i) {
        if (i)
            out += ',';
        out += '{';
        detail::id(out, i);
        out += ",\"escopo\":";
        const std::size_t n = std::min<std::size_t>(1 << 20, bytes - out.size() - 64);
        out += '1';
        for (std::size_t k = 1; k < n; ++k)
            out += char('0' + (k * 7 + i) % 10);
        out += '}';
    }
    out += ']';
}

inline const std::vector<Family>& families()
{
    static const std::vector<Family> all = {
        { "strings_64k", "records with a 64 KiB string each", strings64k },
        { "strings_1m", "records with a 1 MiB string each", strings1m },
        { "strings_16m", "one record with a 16 MiB string, then 4 MiB more", strings16m },
        { "empties_bare", "[[[],[],...]]", emptiesBare },
        { "empties_records", "records of nested empty containers", emptiesRecords },
        { "deep_nesting", "records with a value 2,000 levels deep", deepNesting },
        { "huge_object", "one record with a million members", hugeObject },
        { "tiny_records", "{\"a\":1} records", tinyRecords },
        { "long_names", "member names of 64 KiB", longNames },
        { "escapes", "1 MiB strings made of escapes", escapes },
        { "long_numbers", "number literals of 1 MiB digits", longNumbers },
    };
    return all;
}

} // namespace shapes
