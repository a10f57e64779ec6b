// The stored viewport background: "r,g,b" text in the settings store.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kolvane {

using Rgb = std::array<int, 3>;

// VIEWPORT_CLEAR times 255, rounded half to even: (14, 15, 18).
Rgb fallback_background();
// Three comma-separated decimal whole numbers (blanks around each allowed, optional sign),
// each clamped to 0..255; anything else gives the fallback.
Rgb parse_background(const std::optional<std::string>& stored);
// The same rule for any stored colour (a vehicle's body colours), with its own fallback.
Rgb parse_rgb(const std::optional<std::string>& stored, const Rgb& fallback);
std::string format_background(const Rgb& rgb);
// Values cut towards zero, then clamped to 0..255.
Rgb clamp_background(double r, double g, double b);

}  // namespace kolvane
