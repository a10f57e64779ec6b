/*
 * Paints small RGBA textures in code and finds them by name in one table, MAKERS. A painter fills
 * a Canvas by asking a colour function for each pixel, and grain and shade vary the colour from
 * the pixel's position alone, so the result needs no random source. The lookups go through
 * maker_of, and the dictionary builders append what the painters return. lacking_names works out
 * which names a dictionary leaves open, in the form that with_stand_ins takes.
 */
#include "core/stand_ins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "rw/text.h"

namespace kolvane {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

struct Canvas {
    rw::Texture t;
    Canvas(std::string_view name, int side_x, int side_y) {
        t.name = std::string(name);
        t.width = side_x;
        t.height = side_y;
        t.format = std::string(STAND_IN_FORMAT);
        t.rgba.resize(std::size_t(side_x) * std::size_t(side_y) * 4);
    }
    // Rows lie one after another without padding: on a canvas 128 wide, pixel (3, 2) starts at
    // byte (2 * 128 + 3) * 4 = 1036. x and y must lie inside the canvas.
    void put(int x, int y, Rgba c) {
        std::copy(c.begin(), c.end(), t.rgba.begin() + (std::ptrdiff_t(y) * t.width + x) * 4);
    }
    template <class F>
    void each(F&& colour_at) {
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) put(x, y, colour_at(x, y));
    }
};

// A fixed grain from the pixel's position, -amount..amount: textures look like surfaces rather
// than flat fills, and come out the same every time.
int grain(int x, int y, int amount) {
    // Unsigned 32-bit arithmetic wraps by definition, so the hash is the same on every machine.
    // The right shifts carry high bits down into the low ones.
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // With amount 3 the remainder is 0..6 and the result -3..3. The amount must not be negative.
    return int(h % std::uint32_t(2 * amount + 1)) - amount;
}

// Moves red, green and blue by the same delta and leaves alpha alone. The clamp keeps 255 + 3 at
// 255, where a plain cast would wrap it to 2.
Rgba shade(Rgba c, int delta) {
    for (int i = 0; i < 3; ++i) c[std::size_t(i)] = std::uint8_t(std::clamp(int(c[std::size_t(i)]) + delta, 0, 255));
    return c;
}

// Five columns by seven rows, top row first; only the letters the plate says.
struct Glyph {
    char letter;
    std::array<const char*, 7> rows;
};
// Each letter of PLATE_TEXT needs an entry here, or its cell on the plate stays blank.
constexpr Glyph FONT[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
};
constexpr int GLYPH_W = 5, GLYPH_H = 7, CELL_W = GLYPH_W + 1;

bool ink(char letter, int column, int row) {
    // Column 5 is the gap that CELL_W adds after each letter.
    if (column >= GLYPH_W) return false;
    for (const Glyph& g : FONT)
        if (g.letter == letter) return g.rows[std::size_t(row)][column] == '#';
    return false;  // a blank, or a letter the font lacks
}

// The text stretched over the box (x0, y0, w, h), one cell a letter.
bool text_at(std::string_view text, int x0, int y0, int w, int h, int x, int y) {
    // Past this test both offsets are non-negative and smaller than the box, which keeps the
    // letter and row indexes below in range. An empty text has no letter to index.
    if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h || text.empty()) return false;
    // Multiplied before dividing, so the integer division loses little. On the plate, seven
    // letters make 42 columns over 108 pixels: x = 60 gives 50 * 42 / 108 = 19, which is letter 3
    // (the V), column 1.
    const int gx = (x - x0) * CELL_W * int(text.size()) / w;
    const int gy = (y - y0) * GLYPH_H / h;
    return ink(text[std::size_t(gx / CELL_W)], gx % CELL_W, gy);
}

rw::Texture plate(std::string_view name) {
    // A 4 : 1 plate: pale face, dark rim, the text in dark blue.
    Canvas c(name, 128, 32);
    // The first match wins: rim, then text, then face. The text box spans x 10..117 and y 6..25,
    // clear of the rim, and only the face gets grain.
    c.each([](int x, int y) -> Rgba {
        if (x < 2 || y < 2 || x >= 126 || y >= 30) return {30, 36, 70, 255};
        if (text_at(PLATE_TEXT, 10, 6, 108, 20, x, y)) return {28, 40, 110, 255};
        return shade({236, 236, 226, 255}, grain(x, y, 3));
    });
    return c.t;
}

rw::Texture tyre(std::string_view name) {
    // Dark rubber with chevron grooves across the tread.
    Canvas c(name, 128, 128);
    c.each([](int x, int y) -> Rgba {
        // The phase grows by one for every two pixels away from column 64, which bends the grooves
        // into a V. At x = 64 rows 0..3 of each 16 are groove; at x = 72 the phase is 4 ahead, so
        // rows 12..15 are. The height is a multiple of 16, so the grooves line up when the texture
        // repeats vertically.
        const int chevron = (y + std::abs(x - 64) / 2) % 16;
        const Rgba rubber = chevron < 4 ? Rgba{16, 16, 18, 255} : Rgba{42, 42, 44, 255};
        return shade(rubber, grain(x, y, 4));
    });
    return c.t;
}

rw::Texture plain(std::string_view name, int side, Rgba colour, int grain_amount) {
    Canvas c(name, side, side);
    // An amount of 0 gives every pixel exactly the given colour, which the white layers need: a
    // darker pixel would show once multiplied in.
    c.each([&](int x, int y) { return grain_amount ? shade(colour, grain(x, y, grain_amount)) : colour; });
    return c.t;
}

rw::Texture shatter(std::string_view name) {
    // Faint glass crossed by cracks from a point of impact: only a damaged window shows it.
    Canvas c(name, 128, 128);
    c.each([](int x, int y) -> Rgba {
        // The half-pixel centre keeps dx and dy from ever being zero, so the angle is always
        // defined.
        const double dx = x - 52.5, dy = y - 60.5;
        const double r = std::hypot(dx, dy);
        const double a = std::atan2(dy, dx) / (2 * std::numbers::pi) * 9;  // nine rays
        // The distance from the nearest whole ray, turned into pixels along the arc, so a crack
        // keeps its width instead of fanning out. At r = 18 one ray step is about 12.6 pixels, and
        // a crack covers 0.064 of a step on either side. The angle jumps between 4.5 and -4.5,
        // midway between two rays, so no seam shows.
        const bool ray = std::abs(a - std::round(a)) * 2 * std::numbers::pi * r / 9 < 0.8;
        const bool ring = std::abs(r - 18) < 0.7 || std::abs(r - 41) < 0.7;
        if (ray || ring) return {120, 130, 140, 220};
        return {196, 212, 222, 70};
    });
    return c.t;
}

struct Maker {
    std::string_view name;
    rw::Texture (*make)(std::string_view);
};
// Sorted by name.
constexpr Maker MAKERS[] = {
    {"carpback", plate},
    {"carplate", plate},
    {"vehicledash32", [](std::string_view n) { return plain(n, 32, {46, 46, 50, 255}, 3); }},
    // Dirt and scratches are layers the game multiplies in: clean is white.
    {"vehiclegrunge256", [](std::string_view n) { return plain(n, 256, {255, 255, 255, 255}, 0); }},
    {"vehiclescratch64", [](std::string_view n) { return plain(n, 64, {255, 255, 255, 255}, 0); }},
    {"vehicleshatter128", shatter},
    {"vehiclesteering128", [](std::string_view n) { return plain(n, 128, {34, 34, 37, 255}, 4); }},
    {"vehicletyres128", tyre},
};

// An exact comparison: the caller must have lower-cased the name, or nothing is found.
const Maker* maker_of(std::string_view lower_name) {
    for (const Maker& m : MAKERS)
        if (m.name == lower_name) return &m;
    return nullptr;
}

}  // namespace

const std::vector<std::string>& stand_in_names() {
    // Built on the first call and kept, so the returned reference stays valid. The order is that
    // of MAKERS, which must therefore stay sorted.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Maker& m : MAKERS) out.emplace_back(m.name);
        return out;
    }();
    return names;
}

bool has_stand_in(std::string_view lower_name) { return maker_of(lower_name) != nullptr; }

std::optional<rw::Texture> stand_in_texture(std::string_view lower_name) {
    const Maker* m = maker_of(lower_name);
    if (!m) return std::nullopt;
    return m->make(m->name);
}

std::size_t append_stand_ins(rw::TextureDict& into, const std::vector<std::string>& names) {
    std::size_t added = 0;
    // Names without a painter are skipped. A name given twice is appended twice, and `into` is not
    // searched for textures it already holds.
    for (const std::string& n : names)
        if (auto t = stand_in_texture(n)) {
            into.textures.push_back(std::move(*t));
            ++added;
        }
    return added;
}

rw::TextureDict stand_in_dict(const std::vector<std::string>& names) {
    rw::TextureDict dict;
    dict.name = "stand-ins";
    append_stand_ins(dict, names);
    return dict;
}

std::shared_ptr<const rw::TextureDict> with_stand_ins(std::shared_ptr<const rw::TextureDict> dict,
                                                      const std::vector<std::string>& unsupplied) {
    // This and the next early return hand back the caller's own pointer, so nothing is copied when
    // nothing is added, and a null dictionary stays null.
    if (dict && !dict->error.empty()) return dict;
    if (std::none_of(unsupplied.begin(), unsupplied.end(), [](const std::string& n) { return has_stand_in(n); }))
        return dict;
    if (!dict) return std::make_shared<const rw::TextureDict>(stand_in_dict(unsupplied));
    auto copy = std::make_shared<rw::TextureDict>(*dict);
    append_stand_ins(*copy, unsupplied);
    return copy;
}

std::vector<std::string> lacking_names(const rw::TextureDict* dict, const NameSet& wanted) {
    if (dict == nullptr) return sorted_names(wanted);
    // Empty here means unknown rather than complete: with_stand_ins leaves such a dictionary alone
    // too.
    if (!dict->error.empty()) return {};
    NameSet held;
    for (const rw::Texture& t : dict->textures) held.insert(rw::latin1_lower(t.name));
    for (const rw::SkippedTexture& s : dict->skipped) held.insert(rw::latin1_lower(s.name));
    return missing_names(wanted, held);
}

}  // namespace kolvane
