/*
 * Converts between stored setting texts and an Appearance. Reading starts from a default-built
 * value and gives each parser that field's default as its fallback, so one bad text costs only its
 * own field. Writing uses the same keys in forms the parsers accept.
 */
#include "core/appearance.h"

#include <cstdint>

namespace kolvane {

namespace {

Rgb rgb_of(const rw::Rgba8& c) { return {c[0], c[1], c[2]}; }

// The casts don't check the range: 256 would wrap to 0. Callers pass parse_rgb results, clamped or
// taken from bytes. Alpha isn't stored, so it becomes 255.
rw::Rgba8 paint_of(const Rgb& rgb) {
    return {std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2]), 255};
}

// Anything but the two words the program writes keeps the default.
bool parse_switch(const std::optional<std::string>& text, bool fallback) {
    if (text == "true") return true;
    if (text == "false") return false;
    return fallback;
}

std::string switch_text(bool on) { return on ? "true" : "false"; }

}  // namespace

Appearance read_appearance(const StoredText& stored) {
    Appearance out;
    out.background = parse_background(stored(KEY_BACKGROUND));
    // The default is read before the assignment replaces it. "300,0,0" gives 255,0,0, while
    // "12,34" keeps the default.
    out.body.primary = paint_of(parse_rgb(stored(KEY_BODY_PRIMARY), rgb_of(out.body.primary)));
    out.body.secondary = paint_of(parse_rgb(stored(KEY_BODY_SECONDARY), rgb_of(out.body.secondary)));
    out.borrow_textures = parse_switch(stored(KEY_BORROW_TEXTURES), out.borrow_textures);
    out.stand_ins = parse_switch(stored(KEY_STAND_INS), out.stand_ins);
    out.shine = parse_switch(stored(KEY_SHINE), out.shine);
    return out;
}

std::vector<std::pair<std::string_view, std::string>> appearance_texts(const Appearance& appearance) {
    return {{KEY_BACKGROUND, format_background(appearance.background)},
            {KEY_BODY_PRIMARY, format_background(rgb_of(appearance.body.primary))},
            {KEY_BODY_SECONDARY, format_background(rgb_of(appearance.body.secondary))},
            {KEY_BORROW_TEXTURES, switch_text(appearance.borrow_textures)},
            {KEY_STAND_INS, switch_text(appearance.stand_ins)},
            {KEY_SHINE, switch_text(appearance.shine)}};
}

}  // namespace kolvane
