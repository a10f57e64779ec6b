/*
 * Turns a model's surroundings or a dictionary into what a thumbnail needs, and writes the
 * finished picture. For a model, chain_beside picks dictionaries from its folder and kept_chain
 * loads them through kept_dictionary, so one already in the store is not read again. For a
 * dictionary, contact_sheet paints the picture itself. Either image then goes to save_picture.
 */
#include "thumbnailer/drawing.h"

#include <QPainter>
#include <cstring>

#include "core/in_order.h"
#include "core/listing.h"
#include "core/ranking.h"
#include "gltf/png.h"
#include "image/texture_image.h"
#include "session/cache_folder.h"
#include "session/texture_indexer.h"

namespace kolvane {

namespace {

// Two greys a transparent texture shows through, as image editors draw it.
constexpr QRgb CHECK_LIGHT = qRgb(0x99, 0x99, 0x99);
constexpr QRgb CHECK_DARK = qRgb(0x66, 0x66, 0x66);
constexpr int CHECKS_PER_SIDE = 8;

}  // namespace

// The shared pointer keeps the dictionary alive for the caller whatever the store does with its
// own copy. An empty path, meaning no dictionary, gives null.
std::shared_ptr<const rw::TextureDict> kept_dictionary(DictStore& dicts, const std::string& path) {
    if (path.empty()) return nullptr;
    if (auto kept = dicts.find(path)) return kept;
    // Kept at the size a thumbnail shows of them, not the size they are stored at.
    auto dict = thumbnail_textures(std::make_shared<const rw::TextureDict>(path));
    dicts.keep(path, dict);
    return dict;
}

std::shared_ptr<const rw::TextureDict> kept_chain(DictStore& dicts, const TextureChain& chain, const NameSet& wanted) {
    return drawn_dictionary(chain, wanted, true, [&](const std::string& path) { return kept_dictionary(dicts, path); });
}

// The path is made absolute first, so a bare file name still has a parent folder to list. A model
// that failed to load gives an empty chain without touching the disk.
TextureChain chain_beside(const rw::Model& model, const std::string& model_path) {
    if (!model.error.empty()) return {};
    const std::string folder = parent_folder(absolute_clean_path(model_path));
    const FolderListing listing = list_source(folder);
    if (!listing.error.empty() || listing.txds.empty()) return {};
    // The names the window keeps for the folder: a preview in a folder of thousands of
    // dictionaries reads only those that changed since either program last looked.
    const TextureIndex index = index_with_kept_names(listing.txds, names_store_file(folder), default_jobs());
    const NameSet wanted = wanted_textures(model);
    return chain_textures(index, rank_dictionaries(index, wanted, true), wanted);
}

QImage contact_sheet(const rw::TextureDict& dict, int size) {
    if (dict.textures.empty()) return {};
    QImage sheet(size, size, QImage::Format_RGB32);
    if (sheet.isNull()) return {};
    // At size 256 a check is 32 pixels. Below 8 the division gives 0, and the loop would divide by
    // zero without the max.
    const int check = std::max(1, size / CHECKS_PER_SIDE);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<QRgb*>(sheet.scanLine(y));
        for (int x = 0; x < size; ++x) row[x] = ((x / check + y / check) % 2) ? CHECK_DARK : CHECK_LIGHT;
    }
    const int count = std::min<int>(CONTACT_SHEET_TEXTURES, int(dict.textures.size()));
    // One texture fills the sheet, two stand side by side in full-height cells, and three or four
    // use a 2 x 2 grid; with three the last cell stays checkerboard.
    const int columns = count == 1 ? 1 : 2, rows = count <= 2 ? 1 : 2;
    const int cell_w = size / columns, cell_h = size / rows;
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int k = 0; k < count; ++k) {
        const QImage texture = texture_image(dict.textures[std::size_t(k)]);
        // A texture that gives no image leaves its cell empty; the others keep their places.
        if (texture.isNull()) continue;
        const QImage fitted = texture.scaled(cell_w, cell_h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Centred in its cell: at size 256 with four textures, a 256 x 128 one shrinks to 128 x 64
        // and sits 32 pixels down.
        const int x = (k % columns) * cell_w + (cell_w - fitted.width()) / 2;
        const int y = (k / columns) * cell_h + (cell_h - fitted.height()) / 2;
        painter.drawImage(x, y, fitted);
    }
    return sheet;
}

bool save_picture(const QImage& image, const std::string& path, std::string& reason) {
    // This format fixes the byte order as R, G, B, A on any machine, as the texture's `rgba`
    // buffer is filled by plain copying.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) {
        reason = "out of memory";
        return false;
    }
    rw::Texture texture;
    texture.width = rgba.width();
    texture.height = rgba.height();
    const std::size_t row = std::size_t(texture.width) * 4;
    texture.rgba.resize(row * std::size_t(texture.height));
    // Copied by scan line, so the tightly packed buffer does not depend on how QImage spaces its
    // rows.
    for (int y = 0; y < texture.height; ++y)
        std::memcpy(texture.rgba.data() + row * std::size_t(y), rgba.constScanLine(y), row);
    return write_png_file(texture, path, reason);
}

}  // namespace kolvane
