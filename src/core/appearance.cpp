#include "core/appearance.h"

#include <cstdint>

namespace kolvane {

namespace {

Rgb rgb_of(const rw::Rgba8& c) { return {c[0], c[1], c[2]}; }

rw::Rgba8 paint_of(const Rgb& rgb) {
    return {std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2]), 255};
}

}  // namespace

Appearance read_appearance(const StoredText& stored) {
    Appearance out;
    out.background = parse_background(stored(KEY_BACKGROUND));
    out.body.primary = paint_of(parse_rgb(stored(KEY_BODY_PRIMARY), rgb_of(out.body.primary)));
    out.body.secondary = paint_of(parse_rgb(stored(KEY_BODY_SECONDARY), rgb_of(out.body.secondary)));
    return out;
}

std::vector<std::pair<std::string_view, std::string>> appearance_texts(const Appearance& appearance) {
    return {{KEY_BACKGROUND, format_background(appearance.background)},
            {KEY_BODY_PRIMARY, format_background(rgb_of(appearance.body.primary))},
            {KEY_BODY_SECONDARY, format_background(rgb_of(appearance.body.secondary))}};
}

}  // namespace kolvane
