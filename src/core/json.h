// A small streaming JSON writer. Keys come out in the order they are written (QJsonObject
// would sort them), strings are always valid UTF-8 and reals always valid JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The next value written belongs to this key.
    JsonWriter& key(std::string_view name);

    // UTF-8 text; a byte sequence that is not UTF-8 becomes U+FFFD, so the output stays valid.
    JsonWriter& value(std::string_view utf8);
    JsonWriter& value(const char* utf8) { return value(std::string_view(utf8)); }
    JsonWriter& value(const std::string& utf8) { return value(std::string_view(utf8)); }
    JsonWriter& value(bool b);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(std::uint64_t n);
    JsonWriter& value(int n) { return value(std::int64_t(n)); }
    JsonWriter& value(unsigned n) { return value(std::uint64_t(n)); }
    // Shortest text that reads back as the same double. JSON has no NaN or infinity, so
    // those are written as null.
    JsonWriter& value(double d);
    JsonWriter& value(float f) { return value(double(f)); }
    JsonWriter& null();

    // A key and its value in one call.
    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    const std::string& text() const { return _out; }
    std::string take() { return std::move(_out); }

private:
    void _before_value();

    std::string _out;
    // One entry per open object or array: whether it already holds a member.
    std::vector<bool> _has_member;
    bool _after_key = false;
};

// The JSON string literal for UTF-8 text, quotes included.
std::string json_string(std::string_view utf8);
// The JSON number for a real, or "null" for NaN and infinities.
std::string json_number(double d);

}  // namespace kolvane
