#include "core/texture_tiles.h"

#include <algorithm>

#include "rw/text.h"

namespace kolvane {

std::vector<TextureTile> texture_tiles(const rw::TextureDict* dict, const NameSet& wanted) {
    std::vector<TextureTile> tiles;
    NameSet held;
    if (dict != nullptr && dict->error.empty()) {
        tiles.reserve(dict->textures.size() + dict->skipped.size());
        for (std::size_t i = 0; i < dict->textures.size(); ++i) {
            const rw::Texture& t = dict->textures[i];
            std::string lower = rw::latin1_lower(t.name);
            TextureTile tile;
            tile.name = t.name;
            tile.width = t.width;
            tile.height = t.height;
            tile.format = t.format;
            tile.used = wanted.contains(lower);
            tile.texture = i;
            tiles.push_back(std::move(tile));
            held.insert(std::move(lower));
        }
        for (const rw::SkippedTexture& s : dict->skipped) {
            std::string lower = rw::latin1_lower(s.name);
            TextureTile tile;
            tile.kind = TileKind::broken;
            tile.name = s.name;
            tile.reason = s.reason;
            tile.used = wanted.contains(lower);
            tiles.push_back(std::move(tile));
            held.insert(std::move(lower));
        }
    }
    for (std::string& name : missing_names(wanted, held)) {
        TextureTile tile;
        tile.kind = TileKind::missing;
        tile.name = std::move(name);
        tile.used = true;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::string tile_detail(const TextureTile& tile) {
    switch (tile.kind) {
    case TileKind::texture:
        return std::to_string(tile.width) + " x " + std::to_string(tile.height) + "  " + tile.format;
    case TileKind::broken: return tile.reason;
    case TileKind::missing: return "missing";
    }
    return {};
}

}  // namespace kolvane
