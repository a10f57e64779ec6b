// Application constants. Qt-free, so the pure helpers and the CLI can use them too.
#pragma once

#include <array>

namespace kolvane {

inline constexpr const char* APP_NAME = "Kolvane";
inline constexpr const char* APP_VENDOR = "Thessary Studios";
// The project's version in CMake, the one place it is written.
inline constexpr const char* APP_VERSION = KOLVANE_VERSION;
inline constexpr std::array<double, 4> VIEWPORT_CLEAR{0.055, 0.06, 0.072, 1.0};

// The side of a gallery cell's picture, so that none is scaled to be shown; also what
// `kolvane-cli thumbnails` draws when no size is given.
inline constexpr int THUMBNAIL_SIZE = 144;
inline constexpr int THUMBNAIL_MIN_SIZE = 16;
inline constexpr int THUMBNAIL_MAX_SIZE = 1024;

}  // namespace kolvane
