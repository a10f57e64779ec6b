// Application constants. Qt-free, so the pure helpers and the CLI can use them too.
#pragma once

#include <array>

namespace theme {

inline constexpr const char* APP_NAME = "Kolvane";
inline constexpr const char* VENDOR = "Thessary Studios";
inline constexpr const char* VERSION = "1.1";
inline constexpr std::array<double, 4> VIEWPORT_CLEAR{0.055, 0.06, 0.072, 1.0};

}  // namespace theme
