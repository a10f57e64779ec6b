/*
 * Classifies and converts text byte by byte without consulting the locale, returning new strings
 * and leaving the input alone.
 */
#include "rw/text.h"

namespace rw {

char lower_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // 0xD7 is the multiplication sign; adding 0x20 would turn it into the division sign.
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return char(u + 0x20);
    return c;
}

std::string latin1_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_char(c);
    return out;
}

bool is_white_space(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20) || u == 0x85 || u == 0xA0;
}

std::string trim_white_space(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_white_space(s[b])) ++b;
    while (e > b && is_white_space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            // Bytes from 0x80 up need exactly two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

}  // namespace rw
