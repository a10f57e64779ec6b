#include "core/stand_ins.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/batches.h"

using namespace kolvane;

namespace {

// The extremes start at the wrong end of their range, so the first pixel replaces them.
struct Look {
    double mean = 0;  // of R, G and B, 0..255
    int min_alpha = 255, max_alpha = 0;
    int darkest = 255, lightest = 0;
};

// Needs at least one pixel, or the mean is 0 / 0, and four bytes of rgba for each. The test
// asserts the sizes before calling, so a wrong texture stops there instead of being read out of
// bounds.
Look look_of(const rw::Texture& t) {
    Look l;
    double sum = 0;
    const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &t.rgba[4 * i];
        // Integer division rounds down, so a grey of 255 means all three channels are 255.
        const int grey = (p[0] + p[1] + p[2]) / 3;
        sum += grey;
        l.darkest = std::min(l.darkest, grey);
        l.lightest = std::max(l.lightest, grey);
        l.min_alpha = std::min<int>(l.min_alpha, p[3]);
        l.max_alpha = std::max<int>(l.max_alpha, p[3]);
    }
    l.mean = sum / double(pixels);
    return l;
}

}  // namespace

TEST(StandIns, EachNameGetsAWholeTextureOfItsKind) {
    struct Case {
        const char* name;
        int width, height;
        double mean_lo, mean_hi;  // how light it is overall
        bool opaque;
        bool two_tone;  // holds clearly darker and lighter parts (text, grooves, cracks)
    };
    // A mean range of 255 to 255 demands pure white everywhere, since one darker pixel pulls the
    // mean below it. Such a texture leaves what it multiplies unchanged.
    const Case cases[] = {
        {"carplate", 128, 32, 150, 235, true, true},
        {"carpback", 128, 32, 150, 235, true, true},
        {"vehicletyres128", 128, 128, 10, 50, true, true},
        {"vehiclegrunge256", 256, 256, 255, 255, true, false},
        {"vehiclescratch64", 64, 64, 255, 255, true, false},
        {"vehicleshatter128", 128, 128, 150, 255, false, false},
        {"vehiclesteering128", 128, 128, 20, 50, true, false},
        {"vehicledash32", 32, 32, 30, 60, true, false},
    };
    ASSERT_EQ(stand_in_names().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(has_stand_in(c.name));
        const auto t = stand_in_texture(c.name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->name, c.name);
        EXPECT_EQ(t->format, STAND_IN_FORMAT);
        ASSERT_EQ(t->width, c.width);
        ASSERT_EQ(t->height, c.height);
        ASSERT_EQ(t->rgba.size(), std::size_t(c.width) * std::size_t(c.height) * 4);
        const Look l = look_of(*t);
        EXPECT_GE(l.mean, c.mean_lo);
        EXPECT_LE(l.mean, c.mean_hi);
        // Compared as two booleans, so a texture marked not opaque must really hold some alpha
        // below 255. The next check rules out one that is wholly transparent.
        EXPECT_EQ(l.min_alpha == 255, c.opaque);
        EXPECT_GT(l.max_alpha, 0);
        if (c.two_tone) {
            EXPECT_GE(l.lightest - l.darkest, 20);
        }
        // Drawn, not random: the same pixels every time.
        EXPECT_EQ(stand_in_texture(c.name)->rgba, t->rgba);
    }
    // Names match exactly, including case and the size at the end; near misses get nothing.
    for (const char* other : {"", "carplate2", "CARPLATE", "vehicletyres", "vehiclegeneric256"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(has_stand_in(other));
        EXPECT_FALSE(stand_in_texture(other));
    }
}

TEST(StandIns, ThePlateSaysItsTextAcrossItsMiddle) {
    const rw::Texture t = *stand_in_texture("carplate");
    // Along the middle row every letter crosses at least one dark stroke, between light face.
    const int y = t.height / 2;
    // Counts the changes from light to dark along the row. With no ink at all, first_ink stays at
    // the width and last_ink at -1, so both span checks below fail too.
    int runs = 0;
    bool in_ink = false;
    int first_ink = t.width, last_ink = -1;
    // Four columns at each end are skipped so that the rim is not taken for ink.
    for (int x = 4; x < t.width - 4; ++x) {
        const std::uint8_t* p = &t.rgba[(std::size_t(y) * std::size_t(t.width) + std::size_t(x)) * 4];
        // Dark means an average below 120, compared as a sum below 360 to avoid dividing.
        const bool dark = p[0] + p[1] + p[2] < 3 * 120;
        if (dark && !in_ink) ++runs;
        if (dark) {
            first_ink = std::min(first_ink, x);
            last_ink = x;
        }
        in_ink = dark;
    }
    EXPECT_GE(runs, int(PLATE_TEXT.size()));
    // The text spans most of the plate, centred.
    EXPECT_LT(first_ink, t.width / 6);
    // For the 128 pixel plate, ink must begin before column 21 and end after column 106.
    EXPECT_GT(last_ink, t.width * 5 / 6);
    // Above and below the text, only the face and the rim.
    const std::uint8_t* top = &t.rgba[(4 * std::size_t(t.width) + std::size_t(t.width / 2)) * 4];
    EXPECT_GT(top[0] + top[1] + top[2], 3 * 200);
}

TEST(StandIns, ADictionaryOfTheUnsuppliedNamesThatHaveOne) {
    const rw::TextureDict dict = stand_in_dict({"vehicletyres128", "lapd1", "carplate"});
    EXPECT_TRUE(dict.error.empty());
    ASSERT_EQ(dict.textures.size(), 2u);
    EXPECT_EQ(dict.textures[0].name, "vehicletyres128");
    EXPECT_EQ(dict.textures[1].name, "carplate");
    // Drawn through the same map as any dictionary.
    const auto map = texture_map(dict);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("carplate"), 1u);
    EXPECT_TRUE(stand_in_dict({"lapd1"}).textures.empty());
}

TEST(StandIns, JoinTheDictionaryOnlyForUnsuppliedNamesThatHaveOne) {
    auto dict = std::make_shared<rw::TextureDict>();
    dict->textures.push_back(*stand_in_texture("vehicledash32"));
    dict->textures.back().name = "body";
    dict->textures.back().format = "DXT1";
    const std::shared_ptr<const rw::TextureDict> held = dict;

    // These compare pointers, not contents: the same pointer back means that no new dictionary was
    // made.
    EXPECT_EQ(with_stand_ins(held, {}), held);
    EXPECT_EQ(with_stand_ins(held, {"lapd1"}), held);  // no stand-in: nothing copied
    const auto joined = with_stand_ins(held, {"carplate", "lapd1"});
    ASSERT_NE(joined, held);
    ASSERT_EQ(joined->textures.size(), 2u);
    EXPECT_EQ(joined->textures[0].name, "body");
    EXPECT_EQ(joined->textures[1].name, "carplate");
    EXPECT_EQ(held->textures.size(), 1u);  // the shared dictionary stays as it was

    const auto alone = with_stand_ins(nullptr, {"vehicletyres128"});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->textures.size(), 1u);
    EXPECT_EQ(with_stand_ins(nullptr, {"lapd1"}), nullptr);

    auto broken = std::make_shared<rw::TextureDict>();
    broken->error = "truncated: ...";
    const std::shared_ptr<const rw::TextureDict> failed = broken;
    EXPECT_EQ(with_stand_ins(failed, {"carplate"}), failed);
}
