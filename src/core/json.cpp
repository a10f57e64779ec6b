/*
 * Writes JSON text piece by piece into one string, with no document tree in between. A stack holds
 * one flag per open object or array, saying whether it already has a member, and each key or value
 * consults it to decide on a comma. A key sets a second flag so that its value follows the colon
 * directly. The caller must pair begins with ends and follow each key with one value; nothing here
 * checks that.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>

#include "core/utf8.h"

namespace kolvane {

namespace {

// \u00XX for a control character. JSON needs it only below U+0020, but DEL and the C1
// controls are escaped too: a terminal showing the line may obey them (U+009B is CSI).
void append_escape(std::string& out, char32_t cp) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[(cp >> 4) & 0xF];
    out += hex[cp & 0xF];
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // File names need not be UTF-8; a byte that starts no valid sequence becomes U+FFFD.
            char32_t cp;
            const std::size_t n = decode_utf8(s, i, cp);
            if (cp == INVALID_CODE_POINT)
                out += "\xEF\xBF\xBD";
            else if (cp <= 0x9F)
                append_escape(out, cp);
            else
                out.append(s.substr(i, n));
            // Skips the whole sequence, so its continuation bytes are not taken for characters of
            // their own.
            i += n;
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
            if (c < 0x20 || c == 0x7F) {
                append_escape(out, c);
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
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d)) return "null";
    // Shortest round-trip form; its exponent form ("1e+30") is valid JSON as it stands.
    char buf[64];
    // The shortest form of a double is far below 64 characters, so the result's error code needs
    // no check. No terminator is written; res.ptr marks the end.
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

void JsonWriter::_before_value() {
    // The key has already placed the comma for this member.
    if (_after_key) {
        _after_key = false;
        return;
    }
    if (!_has_member.empty()) {
        // In an array, 1 then 2 gives "[1,2": the first value finds false and sets it, the second
        // finds true and writes the comma. At the top level the stack is empty and no comma is
        // written.
        if (_has_member.back()) _out += ',';
        _has_member.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object() {
    // Must precede the push, since the comma belongs to the enclosing container, not the new one.
    _before_value();
    _out += '{';
    _has_member.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    _out += '}';
    // The enclosing container's flag is current again, already true if this one was its member.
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

}  // namespace kolvane
