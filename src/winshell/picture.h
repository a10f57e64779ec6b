// The helper's picture as Explorer takes it: a PNG file, decoded with the system's own codecs
// (WIC), into a 32-bit top-down DIB section with its alpha.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace kolvane {

// A DIB section of exactly `side` x `side` pixels (blue, green, red, alpha; alpha not
// premultiplied) from the PNG bytes `png`; anything else, and a picture of another size, is an
// error code and no bitmap.
HRESULT bitmap_from_png(std::span<const std::uint8_t> png, int side, HBITMAP& out);

}  // namespace kolvane
