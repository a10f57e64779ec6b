/*
 * Checks the decoders that turn block-compressed, 16-bit, BGRA and palette pixel data into RGBA
 * images of four bytes per pixel. Small payloads are built byte by byte, decoded, and compared
 * with values worked out by hand. A second, slower DXT decoder written per pixel serves as the
 * yardstick for seeded random payloads of several sizes and lengths. Many cases feed too little
 * data, because pixels without data must stay zero while the image keeps its full size.
 */
#include "rw/pixels.h"

#include <gtest/gtest.h>

#include <random>

#include "fixtures/rw_writer.h"

using namespace rw;
using rwtest::Buf;
using rwtest::put16;
using rwtest::put32;
using rwtest::put8;

namespace {

using Px = std::array<int, 4>;

// Here w is the row length of the buffer, which may exceed the width being decoded. There is no
// bounds check, so x and y must lie inside the buffer.
Px at(const RgbaImage& img, int w, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
    return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

Buf colour_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t idx) {
    Buf b;
    put16(b, c0);
    put16(b, c1);
    put32(b, idx);
    return b;
}

// Index word giving every row the entries 0, 1, 2, 3 from the left.
constexpr std::uint32_t EACH_ENTRY = 0xE4E4E4E4;

// An empty image also passes, so this says nothing about the size.
bool all_zero(const RgbaImage& img, std::size_t from = 0) {
    for (std::size_t i = from; i < img.size(); ++i)
        if (img[i]) return false;
    return true;
}

// A literal, per-pixel reading of the block formats, to hold the block-at-a-time decoder to.
Buf reference_dxt(const Buf& src, int w, int h, int kind) {
    // Starts zeroed, so pixels of blocks that the payload doesn't reach stay transparent black.
    Buf out(std::size_t(w) * std::size_t(h) * 4);
    auto e5 = [](int v) { return v * 255 / 31; };
    auto e6 = [](int v) { return v * 255 / 63; };
    const std::size_t bs = kind == 1 ? 8 : 16;
    std::size_t pos = 0;
    for (int by = 0; by < h; by += 4)
        for (int bx = 0; bx < w; bx += 4) {
            // The subtraction can't wrap: pos only grows by bs after this check has found a whole
            // block. The first incomplete block ends the decoding.
            if (src.size() - pos < bs) return out;
            const std::uint8_t* c = src.data() + pos + (kind == 1 ? 0 : 8);
            const int c0 = c[0] | c[1] << 8, c1 = c[2] | c[3] << 8;
            // The top byte is widened before its shift, since shifting an int by 24 could reach
            // the sign bit.
            const std::uint32_t idx = std::uint32_t(c[4] | c[5] << 8 | c[6] << 16) | std::uint32_t(c[7]) << 24;
            const int a[3] = {e5(c0 >> 11), e6(c0 >> 5 & 63), e5(c0 & 31)};
            const int b[3] = {e5(c1 >> 11), e6(c1 >> 5 & 63), e5(c1 & 31)};
            // The order of the two stored colours selects the mode, and only for DXT1; equal
            // colours count as three-colour.
            const bool three = kind == 1 && c0 <= c1;
            for (int p = 0; p < 16; ++p) {
                const int x = bx + p % 4, y = by + p / 4;
                // Blocks at the right and bottom edges are stored whole, so their pixels outside
                // the image are dropped.
                if (x >= w || y >= h) continue;
                const int e = int(idx >> (2 * p) & 3);
                std::uint8_t* o = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    int v = e == 0 ? a[ch] : e == 1 ? b[ch] : 0;
                    // For channels 255 and 0, entry 2 is 127 in three-colour mode and 510 / 3 =
                    // 170 in four-colour mode.
                    if (e == 2) v = three ? (a[ch] + b[ch]) / 2 : (2 * a[ch] + b[ch]) / 3;
                    if (e == 3) v = three ? 0 : (a[ch] + 2 * b[ch]) / 3;
                    o[ch] = std::uint8_t(v);
                }
                // Entry 3 of three-colour mode is the transparent one. DXT3 and DXT5 replace this
                // alpha below.
                o[3] = three && e == 3 ? 0 : 255;
                const std::uint8_t* al = src.data() + pos;
                // Two pixels share a byte, the even one in the low four bits. Multiplying by 17
                // spreads 0..15 over 0..255.
                if (kind == 3) o[3] = std::uint8_t((al[p / 2] >> (4 * (p % 2)) & 15) * 17);
                if (kind == 5) {
                    std::uint64_t bits = 0;
                    // Six bytes, lowest first, form 48 bits: sixteen indices of three bits.
                    for (int i = 0; i < 6; ++i) bits |= std::uint64_t(al[2 + i]) << (8 * i);
                    const int i = int(bits >> (3 * p) & 7), a0 = al[0], a1 = al[1];
                    int v = i == 0 ? a0 : i == 1 ? a1 : 0;
                    // With a0 255 and a1 0, entry 2 is 6 * 255 / 7 = 218 and entry 7 is 255 / 7 =
                    // 36.
                    if (i >= 2 && a0 > a1) v = ((8 - i) * a0 + (i - 1) * a1) / 7;
                    // With a0 0 and a1 255, entry 2 is 255 / 5 = 51; entries 6 and 7 are fixed at
                    // 0 and 255.
                    if (i >= 2 && a0 <= a1) v = i == 6 ? 0 : i == 7 ? 255 : ((6 - i) * a0 + (i - 1) * a1) / 5;
                    o[3] = std::uint8_t(v);
                }
            }
            pos += bs;
        }
    return out;
}

}  // namespace

// Expansion is v * 255 / 31 or / 63, cut to an integer. For the 5-bit value 4 that gives 1020 / 31
// = 32, where repeating the high bits gives 33.
TEST(Pixels, ExpansionRoundsDownInsteadOfReplicatingBits) {
    int lower5 = 0, lower6 = 0;
    for (int v = 0; v < 64; ++v) {
        const auto c = c565(std::uint16_t(v << 5));
        EXPECT_EQ(c[1], v * 255 / 63);
        // Adds one when the result is exactly one below bit replication; the totals are checked
        // after the loop.
        lower6 += c[1] == ((v << 2) | (v >> 4)) - 1;
        if (v < 32) {
            const auto r = c565(std::uint16_t(v << 11));
            const auto b = c565(std::uint16_t(v));
            EXPECT_EQ(r[0], v * 255 / 31);
            EXPECT_EQ(b[2], r[0]);
            lower5 += r[0] == ((v << 3) | (v >> 2)) - 1;
        }
    }
    // These totals pin how often the two methods differ, so changing to bit replication fails here
    // even if the formulas above were changed with it.
    EXPECT_EQ(lower5, 15);
    EXPECT_EQ(lower6, 30);
    EXPECT_EQ(c565(4 << 11 | 8 << 5 | 4), (std::array<std::uint8_t, 3>{32, 32, 32}));
    EXPECT_EQ(c565(0xFFFF), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(Pixels, ColourBlockModes) {
    struct Case {
        const char* name;
        std::uint16_t c0, c1;
        bool dxt1;
        Px entry[4];
    };
    // In the last case the channels expand to 8, 4, 8 before mixing, so entry 2 is 16 / 3 = 5 and
    // 8 / 3 = 2. Mixing the raw value 1 first would give 0.
    const Case cases[] = {
        {"white over black: four colours", 0xFFFF, 0, true,
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}},
        {"black under white: three colours", 0, 0xFFFF, true,
         {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}}},
        {"equal colours: three colours", 0xF800, 0xF800, true,
         {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}}},
        {"black under white outside DXT1: four colours", 0, 0xFFFF, false,
         {{0, 0, 0, 255}, {255, 255, 255, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}}},
        {"mixes use the expanded channels", 1 << 11 | 1 << 5 | 1, 0, true,
         {{8, 4, 8, 255}, {0, 0, 0, 255}, {5, 2, 5, 255}, {2, 1, 2, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xE4 is binary 11 10 01 00, read from the low end as 0, 1, 2, 3, so column x shows entry
        // x in each row.
        const Buf block = colour_block(c.c0, c.c1, EACH_ENTRY);
        RgbaImage img(4 * 4 * 4);
        dxt_colour_block(block, 0, img.data(), 4, 0, 0, 4, 4, c.dxt1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(at(img, 4, x, y), c.entry[x]) << x << "," << y;
    }
}

TEST(Pixels, ColourBlockIndexBitsAndClipping) {
    // Entry 1 only for pixel (1, 2): bits 2 * (4 * 2 + 1).
    const Buf block = colour_block(0xFFFF, 0, 1u << 18);
    // The filler differs from anything the block can write, so a stray write outside the clipped
    // area shows up.
    RgbaImage img(8 * 4 * 4, 0xAA);
    // A block at x 4 of an image 5 wide and 3 high, in rows 8 pixels long.
    dxt_colour_block(block, 0, img.data(), 8, 4, 0, 5, 3, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Only column 4 and rows 0 to 2 survive clipping. The block's entry 1 pixel would land
            // in column 5, so the visible ones are all white.
            const bool inside = x == 4 && y < 3;
            EXPECT_EQ(at(img, 8, x, y), (inside ? Px{255, 255, 255, 255} : Px{0xAA, 0xAA, 0xAA, 0xAA})) << x << "," << y;
        }
    dxt_colour_block(block, 0, img.data(), 8, 0, 0, 8, 4, true);
    EXPECT_EQ(at(img, 8, 1, 2), (Px{0, 0, 0, 255}));
    // The mirrored position must stay white; a decoder that swapped x and y would put the black
    // pixel here.
    EXPECT_EQ(at(img, 8, 2, 1), (Px{255, 255, 255, 255}));
    // Too few bytes at the offset: nothing written, nothing read.
    dxt_colour_block(block, 1, img.data(), 8, 4, 0, 8, 4, true);
    // Offset 1 leaves 7 of the 8 bytes needed. This pixel still holds the filler, as the first
    // call stopped above row 3 and the second covered columns 0 to 3.
    EXPECT_EQ(at(img, 8, 4, 3), (Px{0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(Pixels, Dxt3AndDxt5UseFourColoursAndTheirAlpha) {
    // In this order DXT1 would use three colours; entries 2 and 3 coming out as 85 and 170 prove
    // the four-colour mode.
    const Buf colour = colour_block(0, 0xFFFF, EACH_ENTRY);
    Buf dxt3;
    // Stored as bytes F0 10 and read low half first. Alpha 1 becomes 17.
    put16(dxt3, 0x10F0);  // pixels 0..3: alpha 0, 15, 0, 1
    for (int i = 0; i < 6; ++i) put8(dxt3, 0xFF);
    rwtest::append(dxt3, colour);
    RgbaImage img = decode_dxt(dxt3, 4, 4, 3);
    EXPECT_EQ(at(img, 4, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(at(img, 4, 1, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(img, 4, 2, 0), (Px{85, 85, 85, 0}));
    EXPECT_EQ(at(img, 4, 3, 0), (Px{170, 170, 170, 17}));
    EXPECT_EQ(at(img, 4, 3, 3), (Px{170, 170, 170, 255}));

    Buf dxt5 = {40, 30, 0, 0, 0, 0, 0, 0};  // every pixel entry 0: a0
    rwtest::append(dxt5, colour);
    img = decode_dxt(dxt5, 4, 4, 5);
    EXPECT_EQ(at(img, 4, 2, 1), (Px{85, 85, 85, 40}));
    EXPECT_EQ(at(img, 4, 3, 2), (Px{170, 170, 170, 40}));
}

TEST(Pixels, Dxt5AlphaTables) {
    struct Case {
        int a0, a1;
        int table[8];
    };
    // Equal ends take the a0 <= a1 branch: the mixes all give 100, but entries 6 and 7 are still 0
    // and 255.
    const Case cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    // Pixel i takes entry i % 8.
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t(i % 8) << (3 * i);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a0 << "/" << c.a1);
        Buf block = {std::uint8_t(c.a0), std::uint8_t(c.a1)};
        for (int i = 0; i < 6; ++i) put8(block, std::uint8_t(bits >> (8 * i)));
        rwtest::append(block, colour_block(0xFFFF, 0, 0));
        const RgbaImage img = decode_dxt(block, 4, 4, 5);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(at(img, 4, i % 4, i / 4)[3], c.table[i % 8]) << "pixel " << i;
    }
}

TEST(Pixels, DxtImageEdgesAndShortPayloads) {
    // An index word of all ones picks entry 3 for each pixel: (255 + 2 * 0) / 3 = 85.
    const Buf white = colour_block(0xFFFF, 0, 0), grey = colour_block(0xFFFF, 0, 0xFFFFFFFF);
    // 5 x 3: two blocks, the second contributes only column 4.
    RgbaImage img = decode_dxt(rwtest::cat({white, grey, white}), 5, 3, 1);
    // 5 x 3 needs two blocks, so the third one is surplus. The size is asserted first because the
    // pixel reads below are unchecked.
    ASSERT_EQ(img.size(), 60u);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(at(img, 5, 3, y), (Px{255, 255, 255, 255}));
        EXPECT_EQ(at(img, 5, 4, y), (Px{85, 85, 85, 255}));
    }
    // 12 bytes for 8 x 4: the left block only; the spare 4 bytes are ignored.
    img = decode_dxt(rwtest::cat({white, Buf{1, 2, 3, 4}}), 8, 4, 1);
    ASSERT_EQ(img.size(), 128u);
    EXPECT_EQ(at(img, 8, 3, 3)[0], 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(at(img, 8, x, y), (Px{0, 0, 0, 0}));
    // 31 bytes of DXT5 for 8 x 4: one whole block.
    Buf dxt5(8, 255);
    // The eight 255 bytes before this give equal alpha ends and index 7 throughout, which is alpha
    // 255.
    rwtest::append(dxt5, white);
    // One byte short of a second 16-byte block, so the right half must stay zero.
    rwtest::append(dxt5, Buf(15, 0xFF));
    img = decode_dxt(dxt5, 8, 4, 5);
    EXPECT_EQ(at(img, 8, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(img, 8, 4, 0), (Px{0, 0, 0, 0}));
    for (int kind : {1, 3, 5}) EXPECT_TRUE(all_zero(decode_dxt({}, 16, 16, kind)));
}

TEST(Pixels, ImageSizes) {
    struct Case {
        int w, h;
        std::size_t bytes;
    };
    const Case cases[] = {{1, 1, 4}, {4096, 1, 4096 * 4}, {1, 4096, 4096 * 4}, {4097, 1, 0},
                          {1, 4097, 0},  {0, 5, 0},       {5, -1, 0}};
    // Far too short for the long images: the size follows from the dimensions alone, and a side
    // outside 1..4096 gives an empty image.
    const Buf data(64, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(decode_dxt(data, c.w, c.h, 1).size(), c.bytes);
        EXPECT_EQ(decode_dxt(data, c.w, c.h, 5).size(), c.bytes);
        EXPECT_EQ(swizzle_bgra(data, c.w, c.h).size(), c.bytes);
        EXPECT_EQ(from_1555(data, c.w, c.h).size(), c.bytes);
        EXPECT_EQ(from_palette(data, c.w, c.h).size(), c.bytes);
    }
    // A kind that is not DXT1/3/5 decodes nothing.
    EXPECT_TRUE(all_zero(decode_dxt(data, 4, 4, 2)));
}

TEST(Pixels, DxtMatchesLiteralReading) {
    // The fixed seed repeats the same payloads on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {13, 9}, {64, 32}, {3, 17}};
    for (int kind : {1, 3, 5})
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << "DXT" << kind << " " << w << "x" << h);
            // Sides round up to whole blocks: 5 x 3 takes 2 * 1 blocks, 16 bytes as DXT1.
            const std::size_t full = std::size_t((w + 3) / 4) * std::size_t((h + 3) / 4) * (kind == 1 ? 8 : 16);
            // Exact, surplus and cut payloads. The shortest cut for 16-byte blocks is 16 / 2 + 3 =
            // 11 bytes, so index 10 below stays in range.
            for (std::size_t len : {full, full + 5, full / 2 + 3}) {
                Buf src(len);
                for (auto& b : src) b = std::uint8_t(rng());
                // Some blocks with equal or swapped colours, to reach the three-colour mode.
                if (len >= 8) src[kind == 1 ? 2 : 10] = src[kind == 1 ? 0 : 8];
                const RgbaImage got = decode_dxt(src, w, h, kind);
                const Buf want = reference_dxt(src, w, h, kind);
                ASSERT_EQ(Buf(got.begin(), got.end()), want);
            }
        }
}

TEST(Pixels, From1555) {
    struct Case {
        std::uint16_t v;
        Px want;
    };
    // Alpha is the top bit, then five bits each of red, green and blue. In the last case 16 * 255
    // / 31 rounds down to 131.
    const Case cases[] = {
        {0x8000, {0, 0, 0, 255}},   {0x7FFF, {255, 255, 255, 0}}, {1 | 1 << 5 | 1 << 10, {8, 8, 8, 0}},
        {0x7C00, {255, 0, 0, 0}},   {0x03E0, {0, 255, 0, 0}},      {0x801F, {0, 0, 255, 255}},
        {4 << 10 | 16 << 5 | 30, {32, 131, 246, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        Buf b;
        put16(b, c.v);
        EXPECT_EQ(at(from_1555(b, 1, 1), 1, 0, 0), c.want);
    }
    // Three bytes for two pixels: the half pixel is ignored.
    const RgbaImage img = from_1555(Buf{0xFF, 0xFF, 0xFF}, 2, 1);
    EXPECT_EQ(at(img, 2, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(img, 2, 1, 0), (Px{0, 0, 0, 0}));
}

TEST(Pixels, SwizzleBgraKeepsStoredAlpha) {
    const RgbaImage img = swizzle_bgra(Buf{10, 20, 30, 0, 40, 50, 60}, 2, 1);
    ASSERT_EQ(img.size(), 8u);
    EXPECT_EQ(at(img, 2, 0, 0), (Px{30, 20, 10, 0}));
    // Three of four bytes are not a pixel: it stays zero as a whole instead of being partly
    // filled.
    EXPECT_EQ(at(img, 2, 1, 0), (Px{0, 0, 0, 0}));
    // Surplus input is ignored.
    const RgbaImage one = swizzle_bgra(Buf{1, 2, 3, 4, 5, 6, 7, 8}, 1, 1);
    EXPECT_EQ(Buf(one.begin(), one.end()), (Buf{3, 2, 1, 4}));
}

TEST(Pixels, Palette) {
    Buf src(1024);
    for (int i = 0; i < 256; ++i) {
        src[std::size_t(4 * i)] = std::uint8_t(i);          // B
        // The sums wrap at 256, so entry 255 has green 0 and red 1.
        src[std::size_t(4 * i + 1)] = std::uint8_t(i + 1);  // G
        src[std::size_t(4 * i + 2)] = std::uint8_t(i + 2);  // R
        src[std::size_t(4 * i + 3)] = std::uint8_t(255 - i);
    }
    // A full palette with no indices behind it, then a palette cut short: both leave the image
    // zero.
    EXPECT_TRUE(all_zero(from_palette(src, 2, 2)));
    EXPECT_TRUE(all_zero(from_palette(rwtest::truncate(src, 700), 2, 2)));
    // Three indices for four pixels.
    rwtest::append(src, {0, 255, 7});
    const RgbaImage img = from_palette(src, 2, 2);
    EXPECT_EQ(at(img, 2, 0, 0), (Px{2, 1, 0, 255}));
    EXPECT_EQ(at(img, 2, 1, 0), (Px{1, 0, 255, 0}));
    EXPECT_EQ(at(img, 2, 0, 1), (Px{9, 8, 7, 248}));
    // The pixel without an index stays zero; treating it as index 0 would give 2, 1, 0, 255.
    EXPECT_EQ(at(img, 2, 1, 1), (Px{0, 0, 0, 0}));
}
