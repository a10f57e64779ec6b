// A decoded texture as a Qt image, for the widgets and the thumbnailer that draw it. PNG files
// are written by gltf/png.h, Qt-free, so the CLI writes the same bytes.
#pragma once

#include <QImage>

#include "rw/texture_dict.h"

namespace kolvane {

// A copy of the texture's pixels, rows in stored order; a null image when its bytes do not
// cover its size.
QImage texture_image(const rw::Texture& texture);

}  // namespace kolvane
