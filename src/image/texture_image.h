// A decoded texture as a Qt image, and the one way a texture becomes a PNG file.
#pragma once

#include <QImage>
#include <string>

#include "rw/texture_dict.h"

namespace kolvane {

// A copy of the texture's pixels, rows in stored order; a null image when its bytes do not
// cover its size.
QImage texture_image(const rw::Texture& texture);

// Writes the texture as a PNG file at `path` (file-system bytes), through a temporary file beside it that is renamed
// into place, so a failed write never leaves half a file. False when nothing was written.
bool write_texture_png(const rw::Texture& texture, const std::string& path);
// Any picture written the same way.
bool write_png(const QImage& image, const std::string& path);

}  // namespace kolvane
