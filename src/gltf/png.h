// PNG encoding of decoded textures, for files that carry their images inside and for PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rw/texture_dict.h"

namespace kolvane {

// The texture as a PNG file in memory: 8 bits a channel, rows in stored order, and RGB instead
// of RGBA when every pixel is opaque. Only the image chunks are written (no gamma, colour space
// or resolution). Favours speed over size: exports run while the user waits. Empty, with
// `reason` set, when the texture's bytes do not cover its size or encoding fails.
std::vector<std::uint8_t> encode_png(const rw::Texture& texture, std::string& reason);

// The texture encoded as above into a PNG file at `path` (UTF-8), written to a temporary file
// beside it and renamed into place, so a failed write never leaves half a file. The CLI, its
// thumbnails and the window's textures panel all save this way, so they write the same bytes.
// False, with `reason` set, when nothing was written.
bool write_png_file(const rw::Texture& texture, const std::string& path, std::string& reason);

}  // namespace kolvane
