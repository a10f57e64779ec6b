/*
 * Builds JSON text by appending to one string: strings are escaped and made valid UTF-8, doubles
 * become their shortest round-trip text, and commas are placed without the caller's help. Values,
 * keys and opening brackets first pass through _before_value, which works from two pieces of
 * state: a stack with one flag per open container, and a mark that a key was just written. Pairing
 * each begin with its end, and each key with one value, is left to the caller.
 */
#include "cli/json.h"

#include <charconv>
#include <cmath>

namespace kolvane::cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so no
    // branch takes them.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Tested before the later bytes are read, so a sequence cut off by the end of the string gives
    // 0.
    if (s.size() - i < n) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence_length(s, i);
            if (n == 0) {
                // U+FFFD stands for this one byte and the scan resumes at the next, so C3 41
                // becomes U+FFFD followed by "A".
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
}

}  // namespace

std::string json_string(std::string_view utf8) {
    std::string out;
    append_string(out, utf8);
    return out;
}

std::string json_number(double d) {
    if (!std::isfinite(d)) return "null";
    // Shortest round-trip form; its exponent form ("1e+30") is valid JSON as it stands.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminator; res.ptr marks the end of the text.
    return std::string(buf, res.ptr);
}

void JsonWriter::_before_value() {
    // The key already placed the comma for its pair, so its value adds none: after {"a":1 the key
    // "b" writes the comma and its value follows the colon directly.
    if (_after_key) {
        _after_key = false;
        return;
    }
    if (!_has_member.empty()) {
        if (_has_member.back()) _out += ',';
        _has_member.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object() {
    _before_value();
    _out += '{';
    _has_member.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    _out += '}';
    // Back to the enclosing container, whose flag was set when this one began, so its next member
    // gets a comma.
    if (!_has_member.empty()) _has_member.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    _before_value();
    _out += '[';
    _has_member.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    _out += ']';
    if (!_has_member.empty()) _has_member.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    _before_value();
    append_string(_out, name);
    _out += ':';
    _after_key = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view utf8) {
    _before_value();
    append_string(_out, utf8);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    _before_value();
    _out += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n) {
    _before_value();
    _out += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t n) {
    _before_value();
    _out += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(double d) {
    _before_value();
    _out += json_number(d);
    return *this;
}

JsonWriter& JsonWriter::null() {
    _before_value();
    _out += "null";
    return *this;
}

}  // namespace kolvane::cli
