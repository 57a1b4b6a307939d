#pragma once

#include <string>
#include <string_view>

namespace kv {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal invalid
// subpart, as decoders commonly do); valid input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

} // namespace kv
