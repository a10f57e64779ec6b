/*
 * Turns decoded RGBA pixels into a QImage with its own copy, refusing sizes the bytes cannot fill.
 */
#include "image/texture_image.h"

#include <cstring>

namespace kolvane {

QImage texture_image(const rw::Texture& texture) {
    if (texture.width <= 0 || texture.height <= 0) return {};
    const std::size_t row = std::size_t(texture.width) * 4;
    // Dividing cannot overflow as row * height might; the width check above keeps row from being
    // zero.
    if (texture.rgba.size() / row < std::size_t(texture.height)) return {};
    QImage image(texture.width, texture.height, QImage::Format_RGBA8888);
    if (image.isNull()) return {};  // no memory for it
    for (int y = 0; y < texture.height; ++y)
        std::memcpy(image.scanLine(y), texture.rgba.data() + row * std::size_t(y), row);
    return image;
}

}  // namespace kolvane
