// UTF-8 walking for text that arrives from file names, dialogs and the settings store, where
// nothing guarantees valid UTF-8: a byte that starts no valid sequence counts as one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvane {

// Decodes the character at `pos` (< s.size()) into `cp` and returns its length in bytes.
// An invalid, overlong, surrogate or cut-off sequence gives length 1 and cp = INVALID_CODE_POINT.
inline constexpr char32_t INVALID_CODE_POINT = 0xFFFFFFFF;
std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& cp);
// The Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);
// White space removed from both ends; everything between, bad bytes included, kept.
std::string trim_unicode_white_space(std::string_view s);

}  // namespace kolvane
