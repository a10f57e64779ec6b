// Latin-1 text rules shared by every comparison of names: one byte is one character.
#pragma once

#include <string>
#include <string_view>

namespace rw {

// A-Z and the Latin-1 capitals U+00C0..U+00DE (but not U+00D7) move 0x20 up; all else stays.
char lower_char(char c);
std::string latin1_lower(std::string_view s);
// The Unicode White_Space characters that a Latin-1 byte can be.
bool is_white_space(char c);
std::string trim_white_space(std::string_view s);
// Latin-1 bytes to UTF-8, for JSON and Qt edges.
std::string latin1_to_utf8(std::string_view s);

}  // namespace rw
