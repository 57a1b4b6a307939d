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

} // namespace kv
