#include "image/texture_image.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstring>

namespace kolvane {

QImage texture_image(const rw::Texture& texture) {
    if (texture.width <= 0 || texture.height <= 0) return {};
    const std::size_t row = std::size_t(texture.width) * 4;
    if (texture.rgba.size() / row < std::size_t(texture.height)) return {};
    QImage image(texture.width, texture.height, QImage::Format_RGBA8888);
    if (image.isNull()) return {};  // no memory for it
    // The default resolution follows the screen of a GUI process; a fixed one (72 dpi) makes the
    // PNG the same whichever program writes it.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    for (int y = 0; y < texture.height; ++y)
        std::memcpy(image.scanLine(y), texture.rgba.data() + row * std::size_t(y), row);
    return image;
}

bool write_texture_png(const rw::Texture& texture, const std::string& path) {
    return write_png(texture_image(texture), path);
}

bool write_png(const QImage& image, const std::string& path) {
    if (image.isNull()) return false;
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace kolvane
