/*
 * Walks text one character at a time, with decode_utf8 giving each step's length. It returns at
 * least 1 even for bad bytes, so a loop that adds the length to its position always ends, as the
 * one in trim_unicode_white_space does.
 */
#include "core/utf8.h"

#include <vector>

namespace kolvane {

std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& cp) {
    cp = INVALID_CODE_POINT;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards only values past 0x10FFFF, so
    // they fall to the last branch with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, value = b0 & 0x1F, lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, value = b0 & 0x0F, lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, value = b0 & 0x07, lowest = 0x10000;
    } else {
        return 1;
    }
    if (len > s.size() - pos) return 1;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 1;
        // Six bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (b & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800, so it is refused as overlong.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    cp = value;
    return len;
}

bool is_unicode_white_space(char32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20)) return true;
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string trim_unicode_white_space(std::string_view s) {
    // These starting values mean that nothing to keep was seen, and give an empty result.
    std::size_t begin = s.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t cp;
        const std::size_t len = decode_utf8(s, pos, cp);
        if (!is_unicode_white_space(cp)) {
            if (begin == s.size()) begin = pos;
            end = pos + len;
        }
        pos += len;
    }
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

}  // namespace kolvane
