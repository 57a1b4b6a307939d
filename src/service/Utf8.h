#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Length of the UTF-8 sequence at `s` and its code point: 1 and U+FFFD for a byte that does
// not start a well-formed sequence; 0 when the `n` bytes at hand are a well-formed but
// unfinished start (more bytes are needed to tell).
int decodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal invalid
// subpart, as decoders commonly do); valid input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

// Checks a text for well-formed UTF-8 while it grows, a piece at a time: what has been checked
// is not looked at again, and a sequence cut between two pieces waits for the rest. An answer
// arriving over the network is checked as it comes in, while its last pieces are still cached,
// instead of in one pass over the whole once it is in.
class Utf8Check {
public:
    // Checks what `text` has gained since the last call (the bytes before stay as they were).
    void grew(std::string_view text) noexcept;
    // True when the whole of `text` (the same text, grown no further) is well-formed.
    bool valid(std::string_view text) const noexcept;
    // Starts again, for a new text.
    void reset() noexcept { *this = Utf8Check(); }

private:
    std::size_t m_checked = 0; // a sequence boundary: all before it is well-formed
    bool m_illFormed = false;
};

} // namespace kv
