// The JSON writer the CLI and the glTF export share: escapes, numbers and separators.
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kolvane {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndRepairsBadUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // valid UTF-8 stays raw
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},                               // a stray byte
        {"\xC3", "\"\xEF\xBF\xBD\""},                                         // cut sequence
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                         // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},         // a surrogate
        // DEL and the C1 controls, which a terminal may obey, escaped; U+00A0 is text again.
        {"\x7F\xC2\x80\xC2\x9B" "2J\xC2\x9F\xC2\xA0", "\"\\u007f\\u0080\\u009b2J\\u009f\xC2\xA0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(json_string(c.in), c.out);
    }
}

TEST(JsonNumber, ShortestRoundTripAndNullForNonFinite) {
    struct Case {
        double in;
        std::string out;
    };
    const Case cases[] = {
        {0, "0"},
        {-1.5, "-1.5"},
        {1e30, "1e+30"},
        {double(0.1f), "0.10000000149011612"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(json_number(c.in), c.out);
    }
}

TEST(JsonWriter, SeparatesMembersAtEveryDepth) {
    JsonWriter w;
    w.begin_object();
    w.field("a", 1).field("b", "x");
    w.key("list").begin_array().value(true).begin_array().end_array().begin_object().end_object().null().end_array();
    w.key("o").begin_object().field("n", std::uint64_t(18446744073709551615u)).field("m", std::int64_t(-3));
    w.end_object();
    w.field("f", 0.5f);
    w.end_object();
    EXPECT_EQ(w.text(), R"({"a":1,"b":"x","list":[true,[],{},null],"o":{"n":18446744073709551615,"m":-3},"f":0.5})");
}

}  // namespace
}  // namespace kolvane
