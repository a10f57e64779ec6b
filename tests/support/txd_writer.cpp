/*
 * Turns RGBA pixels into texture dictionary bytes. make_texture picks the header fields for a
 * layout and runs the matching encoder, once more per mip level when asked; texture_native then
 * writes the spec field by field, and build_txd wraps the results in a dictionary. realistic_txd
 * drives that whole path with generated pictures. Nothing is shared between calls, and the random
 * choices come from the plan's seed, so equal input gives equal bytes.
 */
#include "support/txd_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <random>

namespace rwtest {

namespace {

constexpr std::uint32_t TEXTURENATIVE = 0x15;
constexpr std::uint32_t TEXDICTIONARY = 0x16;
constexpr std::uint32_t STRUCT = 0x1;
constexpr std::uint32_t EXTENSION = 0x3;

// Exactly 32 bytes come out, which keeps the fields after it at fixed offsets. A name of 32 or
// more characters leaves no closing zero.
void put_name(Buf& b, const std::string& s) {
    for (std::size_t i = 0; i < 32; ++i) b.push_back(i < s.size() ? std::uint8_t(s[i]) : 0);
}

using Rgba = std::array<int, 4>;

Rgba pixel_at(const Buf& rgba, int w, int h, int x, int y) {
    // Blocks that hang over the edge repeat the last row and column.
    x = std::min(x, w - 1);
    y = std::min(y, h - 1);
    const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Adding 127, half of 255, rounds to the nearest step instead of down: red 128 gives 4095 / 255 =
// 16, where plain division would give 15.
std::uint16_t to565(const Rgba& p) {
    const int r = (p[0] * 31 + 127) / 255, g = (p[1] * 63 + 127) / 255, b = (p[2] * 31 + 127) / 255;
    return std::uint16_t(r << 11 | g << 5 | b);
}

Rgba from565(std::uint16_t c) {
    return {(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

int distance(const Rgba& a, const Rgba& b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

int luma(const Rgba& p) { return 2 * p[0] + 5 * p[1] + p[2]; }

// Eight colour-block bytes for 16 pixels. `dxt1` allows the three-colour mode, used only when
// some pixel is meant to be transparent.
void colour_block(Buf& out, const std::array<Rgba, 16>& px, bool dxt1) {
    const auto [lo, hi] = std::minmax_element(px.begin(), px.end(),
                                              [](const Rgba& a, const Rgba& b) { return luma(a) < luma(b); });
    std::uint16_t c0 = to565(*hi), c1 = to565(*lo);
    const bool transparent = dxt1 && std::any_of(px.begin(), px.end(), [](const Rgba& p) { return p[3] < 128; });
    // The order of the end points is what tells a DXT1 decoder the mode: c0 > c1 means four
    // colours, otherwise three plus transparent. A block with transparent pixels therefore needs
    // c0 <= c1, and the others put the larger value first.
    if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    const Rgba e0 = from565(c0), e1 = from565(c1);
    std::array<Rgba, 4> entry{e0, e1};
    // A one-colour DXT1 block has c0 == c1 and so lands in three-colour mode even when opaque;
    // entry 3 would then decode as transparent, which is why the search below stops at three
    // choices.
    const bool four = !dxt1 || c0 > c1;
    for (int i = 0; i < 3; ++i) {
        entry[2][i] = four ? (2 * e0[i] + e1[i]) / 3 : (e0[i] + e1[i]) / 2;
        entry[3][i] = four ? (e0[i] + 2 * e1[i]) / 3 : 0;
    }
    std::uint32_t idx = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        if (transparent && px[std::size_t(i)][3] < 128) {
            best = 3;
        } else {
            const int choices = four ? 4 : 3;
            for (int k = 1; k < choices; ++k)
                if (distance(px[std::size_t(i)], entry[std::size_t(k)]) < distance(px[std::size_t(i)], entry[std::size_t(best)])) best = k;
        }
        // Pixel 0 takes the lowest two bits. The strict < above keeps the lower index on a tie, so
        // a flat opaque block gets all zeros.
        idx |= std::uint32_t(best) << (2 * i);
    }
    put16(out, c0);
    put16(out, c1);
    put32(out, idx);
}

void dxt5_alpha(Buf& out, const std::array<Rgba, 16>& px) {
    int a0 = 0, a1 = 255;
    for (const Rgba& p : px) a0 = std::max(a0, p[3]), a1 = std::min(a1, p[3]);
    std::array<int, 8> table{a0, a1};
    // a0 > a1 selects six blends between the ends: 255 and 0 give 218 as entry 2. When all alphas
    // are equal the other mode applies, and each pixel matches entry 0 at once.
    if (a0 > a1)
        for (int i = 1; i < 7; ++i) table[std::size_t(i + 1)] = ((7 - i) * a0 + i * a1) / 7;
    else
        table = {a0, a1, a0, a0, a0, a0, 0, 255};
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        for (int k = 1; k < 8; ++k)
            if (std::abs(table[std::size_t(k)] - px[std::size_t(i)][3]) < std::abs(table[std::size_t(best)] - px[std::size_t(i)][3])) best = k;
        bits |= std::uint64_t(best) << (3 * i);
    }
    put8(out, std::uint8_t(a0));
    put8(out, std::uint8_t(a1));
    for (int i = 0; i < 6; ++i) put8(out, std::uint8_t(bits >> (8 * i)));
}

void dxt3_alpha(Buf& out, const std::array<Rgba, 16>& px) {
    std::uint64_t bits = 0;
    // 4-bit alpha decodes as n * 17, so adding 8 before dividing rounds to the nearest step: 128
    // gives 8, 255 gives 15.
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t((px[std::size_t(i)][3] + 8) / 17) << (4 * i);
    for (int i = 0; i < 8; ++i) put8(out, std::uint8_t(bits >> (8 * i)));
}

// Box-filtered half size, for mip chains.
Buf half(const Buf& rgba, int w, int h, int& nw, int& nh) {
    // An odd side rounds down, so 5 becomes 2 and the fifth column is not sampled; a side of 1
    // stays 1.
    nw = std::max(1, w / 2);
    nh = std::max(1, h / 2);
    Buf out(std::size_t(nw) * std::size_t(nh) * 4);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c) {
                // Four samples of at most 255 sum to 1020, which divided by 4 fits a byte. On a
                // side of 1, pixel_at clamps the second sample onto the first.
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += pixel_at(rgba, w, h, 2 * x + dx, 2 * y + dy)[std::size_t(c)];
                out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4 + std::size_t(c)] = std::uint8_t(sum / 4);
            }
    return out;
}

Buf encode(const std::string& layout, const Buf& rgba, int w, int h) {
    if (layout == "DXT1") return encode_dxt(rgba, w, h, 1);
    if (layout == "DXT3") return encode_dxt(rgba, w, h, 3);
    if (layout == "DXT5") return encode_dxt(rgba, w, h, 5);
    if (layout == "1555") return encode_1555(rgba);
    if (layout == "PAL8") return encode_palette(rgba);
    // Any other name, "8888" included, ends up here; make_texture likewise leaves the 32-bit
    // defaults of the header for it.
    return encode_bgra32(rgba);
}

}  // namespace

Buf texture_native(const TextureSpec& t) {
    Buf s;
    put32(s, t.platform);
    put32(s, t.filter);
    put_name(s, t.name);
    put_name(s, t.mask);
    put32(s, t.raster_fmt);
    put32(s, t.d3d_fmt);
    put16(s, t.width);
    put16(s, t.height);
    put8(s, t.depth);
    put8(s, t.levels);
    put8(s, t.raster_type);
    put8(s, t.flags);
    put32(s, t.size ? *t.size : std::uint32_t(t.payload.size()));
    append(s, t.payload);
    for (const Buf& level : t.more_levels) {
        put32(s, std::uint32_t(level.size()));
        append(s, level);
    }
    return chunk(TEXTURENATIVE, cat({chunk(STRUCT, s), chunk(EXTENSION, {})}));
}

Buf build_txd(const std::vector<TextureSpec>& textures) {
    Buf data;
    put16(data, std::uint16_t(textures.size()));
    put16(data, 2);  // device id: Direct3D 9
    data = chunk(STRUCT, data);
    for (const TextureSpec& t : textures) append(data, texture_native(t));
    append(data, chunk(EXTENSION, {}));
    return chunk(TEXDICTIONARY, data);
}

Buf encode_dxt(const Buf& rgba, int w, int h, int kind) {
    Buf out;
    out.reserve(std::size_t((w + 3) / 4) * std::size_t((h + 3) / 4) * (kind == 1 ? 8 : 16));
    std::array<Rgba, 16> px;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            for (int i = 0; i < 16; ++i) px[std::size_t(i)] = pixel_at(rgba, w, h, x + i % 4, y + i / 4);
            // Alpha comes before colour in a 16-byte block; kind 1 writes the 8 colour bytes
            // alone.
            if (kind == 3) dxt3_alpha(out, px);
            if (kind == 5) dxt5_alpha(out, px);
            colour_block(out, px, kind == 1);
        }
    return out;
}

Buf encode_bgra32(const Buf& rgba) {
    Buf out(rgba.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

Buf encode_1555(const Buf& rgba) {
    Buf out;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int r = (rgba[i] * 31 + 127) / 255, g = (rgba[i + 1] * 31 + 127) / 255, b = (rgba[i + 2] * 31 + 127) / 255;
        // Alpha has one bit, set from 128 up. Opaque red gives 0x8000 | 31 << 10 = 0xFC00.
        put16(out, std::uint16_t((rgba[i + 3] >= 128 ? 0x8000 : 0) | r << 10 | g << 5 | b));
    }
    return out;
}

Buf encode_palette(const Buf& rgba) {
    std::map<std::uint32_t, std::uint8_t> seen;
    // Stops once a 257th colour turns up. Its index wraps to 0 but is not read, because exact is
    // then false and the map goes unused.
    for (std::size_t i = 0; i + 3 < rgba.size() && seen.size() <= 256; i += 4) {
        const std::uint32_t key = std::uint32_t(rgba[i]) | rgba[i + 1] << 8 | rgba[i + 2] << 16 | std::uint32_t(rgba[i + 3]) << 24;
        seen.emplace(key, std::uint8_t(seen.size()));
    }
    const bool exact = seen.size() <= 256;
    Buf out(1024);
    if (exact) {
        for (const auto& [key, index] : seen) {
            out[4 * index] = std::uint8_t(key >> 16);
            out[4 * index + 1] = std::uint8_t(key >> 8);
            out[4 * index + 2] = std::uint8_t(key);
            out[4 * index + 3] = std::uint8_t(key >> 24);
        }
    } else {
        for (int i = 0; i < 256; ++i) {
            // The index is read as RRRGGGBB. Pixel (255, 128, 64) becomes 7 << 5 | 4 << 2 | 1 =
            // 241, and entry 241 holds blue 85, green 145, red 255.
            out[std::size_t(4 * i)] = std::uint8_t((i & 3) * 255 / 3);
            out[std::size_t(4 * i + 1)] = std::uint8_t((i >> 2 & 7) * 255 / 7);
            out[std::size_t(4 * i + 2)] = std::uint8_t((i >> 5) * 255 / 7);
            out[std::size_t(4 * i + 3)] = 255;
        }
    }
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (exact) {
            const std::uint32_t key = std::uint32_t(rgba[i]) | rgba[i + 1] << 8 | rgba[i + 2] << 16 | std::uint32_t(rgba[i + 3]) << 24;
            // at cannot throw: exact means the first loop saw every pixel.
            out.push_back(seen.at(key));
        } else {
            out.push_back(std::uint8_t((rgba[i] >> 5) << 5 | (rgba[i + 1] >> 5) << 2 | rgba[i + 2] >> 6));
        }
    }
    return out;
}

TextureSpec make_texture(const std::string& name, const std::string& layout, const Buf& rgba, int w, int h,
                         bool mips) {
    TextureSpec t;
    t.name = name;
    t.width = std::uint16_t(w);
    t.height = std::uint16_t(h);
    if (layout == "DXT1" || layout == "DXT3" || layout == "DXT5") {
        t.d3d_fmt = fourcc(layout == "DXT1" ? "DXT1" : layout == "DXT3" ? "DXT3" : "DXT5");
        t.raster_fmt = layout == "DXT1" ? RASTER_1555 : RASTER_8888;  // what the game's tools store
        t.depth = 16;
        t.flags = FLAG_COMPRESSED;
    } else if (layout == "1555") {
        t.d3d_fmt = D3D_A1R5G5B5;
        t.raster_fmt = RASTER_1555;
        t.depth = 16;
    } else if (layout == "PAL8") {
        t.d3d_fmt = D3D_P8;
        t.raster_fmt = RASTER_PAL8 | RASTER_8888;
        t.depth = 8;
    }
    t.payload = encode(layout, rgba, w, h);
    if (mips) {
        Buf level = rgba;
        int lw = w, lh = h;
        while (lw > 1 || lh > 1) {
            // half takes the old size by value and returns the new one through the last two
            // arguments, so lw and lh can serve as both.
            level = half(level, lw, lh, lw, lh);
            Buf data = encode(layout, level, lw, lh);
            // Paletted levels share the first level's palette in real files; keep only the indices.
            if (layout == "PAL8") data.erase(data.begin(), data.begin() + 1024);
            t.more_levels.push_back(std::move(data));
        }
        // The first level counts too: 8 x 4 adds 4 x 2, 2 x 1 and 1 x 1, so levels is 4.
        if (t.more_levels.size() < 255) t.levels = std::uint8_t(1 + t.more_levels.size());
        t.raster_fmt |= 0x8000;  // mipmaps
    }
    return t;
}

TextureSpec empty_texture(const std::string& name, int side) {
    TextureSpec t;
    // Payload and size stay unset, so texture_native writes a byte count of 0.
    t.name = name;
    t.width = t.height = std::uint16_t(side);
    t.d3d_fmt = fourcc("DXT1");
    t.raster_fmt = RASTER_1555;
    t.depth = 16;
    t.flags = FLAG_COMPRESSED;
    return t;
}

Buf test_pattern(int w, int h, std::uint32_t seed, bool alpha) {
    Buf out(std::size_t(w) * std::size_t(h) * 4);
    const int cell = std::max(1, std::min(w, h) / 8);
    const std::uint8_t tint = std::uint8_t(seed * 73);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            const bool dark = ((x / cell) + (y / cell)) & 1;
            // The max avoids a division by zero in a picture one pixel wide.
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1) ^ tint);
            p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = std::uint8_t(dark ? 60 + (seed * 31) % 64 : 200);
            p[3] = alpha ? std::uint8_t(255 - x * 255 / std::max(1, w - 1)) : 255;
        }
    return out;
}

Buf realistic_txd(const DictPlan& plan) {
    std::mt19937 rng(plan.seed);
    const std::uint64_t share = plan.target_bytes / std::uint64_t(std::max(1, plan.textures));
    std::vector<TextureSpec> natives;
    for (int i = 0; i < plan.textures; ++i) {
        // Taking the raw generator output modulo a number, rather than a std distribution, keeps
        // the sequence the same with every standard library. Adding or moving a draw shifts the
        // choices for the textures after it.
        const int f = int(rng() % 1000);
        const char* layout = f < 740 ? "DXT1" : f < 900 ? "8888" : f < 980 ? "DXT3" : f < 991 ? "DXT5" : "PAL8";
        const std::string l = layout;
        const double bpp = l == "DXT1" ? 0.5 : l == "8888" ? 4 : 1;
        // The side whose bytes come nearest (within a factor of two) to this texture's share.
        const double want = double(share) * (0.6 + double(rng() % 1000) / 1250.0);
        // With the default plan the share is 81920 bytes. If the factor drawn is 1.0, a DXT1 side
        // grows to 256 (about 43691 bytes with mips); 512 would need about 174763, above the limit
        // of 163840.
        int side = 8;
        while (side < 1024 && double(side) * 2 * side * 2 * bpp * 4 / 3 <= want * 2) side *= 2;
        if (rng() % 100 < 3) side = 8;
        const int w = side, h = rng() % 4 == 0 && side > 8 ? side / 2 : side;
        const bool alpha = l == "DXT3" || l == "DXT5" || (l == "8888" && rng() % 2);
        const Buf pixels = test_pattern(w, h, plan.seed * 131 + std::uint32_t(i), alpha);
        natives.push_back(make_texture(plan.name_prefix + std::to_string(i), l, pixels, w, h, true));
    }
    return build_txd(natives);
}

}  // namespace rwtest
