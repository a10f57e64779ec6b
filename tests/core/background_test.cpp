/*
 * Checks the conversions between a viewport background colour and its stored text, and from
 * floating-point channels to bytes. Text that is not exactly three whole numbers gives the
 * fallback colour as a whole, while numbers out of range are clamped one by one.
 */
#include "core/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kolvane {
namespace {

TEST(Background, FallbackIsViewportClearRoundedHalfToEven) { EXPECT_EQ(fallback_background(), (Rgb{14, 15, 18})); }

TEST(Background, ParsesStoredText) {
    const Rgb fallback{14, 15, 18};
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Rgb want;
    };
    // The no-break space is spelled as its two UTF-8 bytes. Its literal is split because a hex
    // escape would otherwise swallow the digits of 20.
    const Case cases[] = {
        {"absent", std::nullopt, fallback},
        {"empty", "", fallback},
        {"plain", "10,20,30", {10, 20, 30}},
        {"blanks around numbers and commas", " 10 , 20 , 30 ", {10, 20, 30}},
        {"tabs and no-break spaces", "\t10,\xC2\xA0" "20,30\n", {10, 20, 30}},
        {"out of range clamped each", "300,-5,7", {255, 0, 7}},
        {"plus sign", "+5,6,7", {5, 6, 7}},
        {"huge numbers clamp", "99999999999999999999999,-99999999999999999999999,1", {255, 0, 1}},
        {"two parts", "1,2", fallback},
        {"four parts", "1,2,3,4", fallback},
        {"trailing comma", "1,2,3,", fallback},
        {"empty part", "1,,3", fallback},
        {"letters", "a,b,c", fallback},
        {"fraction", "1.5,2,3", fallback},
        {"sign alone", "+,2,3", fallback},
        {"two signs", "--1,2,3", fallback},
        {"blank inside a number", "1 0,2,3", fallback},
        {"hex", "0x10,2,3", fallback},
        {"non-ASCII digits", "\xD9\xA1,2,3", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_background(c.stored), c.want);
    }
}

TEST(Background, FormatRoundTrips) {
    EXPECT_EQ(format_background({14, 15, 18}), "14,15,18");
    EXPECT_EQ(parse_background(format_background({200, 0, 255})), (Rgb{200, 0, 255}));
}

TEST(Background, ClampCutsTowardsZero) {
    // Truncation gives 200 for 200.9, where rounding would give 201.
    EXPECT_EQ(clamp_background(200.9, 15.2, 18.999), (Rgb{200, 15, 18}));
    EXPECT_EQ(clamp_background(-0.7, 300, 255.5), (Rgb{0, 255, 255}));
    // Converting NaN or an infinity to an integer is undefined in C++, so these must be settled
    // before any cast: NaN becomes 0, the infinities the ends of the range.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(clamp_background(std::nan(""), inf, -inf), (Rgb{0, 255, 0}));
}

}  // namespace
}  // namespace kolvane
