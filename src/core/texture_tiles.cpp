/*
 * Builds the rows of the textures panel and the words shown on them. texture_tiles asks
 * texture_sources where each texture came from and pairs the two lists by index; every name it
 * meets goes into `held`, and the wanted names not in it become the missing tiles. drawn_segment
 * runs the same texture_sources for its counts, so the info line and the tiles agree. tile_detail
 * and tile_source each word one finished tile.
 */
#include "core/texture_tiles.h"

#include <algorithm>

#include "core/stand_ins.h"
#include "rw/files.h"
#include "rw/text.h"

namespace kolvane {

std::vector<SourcedTexture> texture_sources(const rw::TextureDict& dict, const std::vector<Borrowed>& borrowed) {
    std::vector<SourcedTexture> sources(dict.textures.size());
    std::size_t i = dict.textures.size();
    while (i > 0 && dict.textures[i - 1].format == STAND_IN_FORMAT) sources[--i].source = TextureSource::stand_in;
    while (i > 0) {
        // Borrowed names are compared as they stand, so they must already be lower case.
        const std::string lower = rw::latin1_lower(dict.textures[i - 1].name);
        const auto lent = std::find_if(borrowed.begin(), borrowed.end(), [&](const Borrowed& b) { return b.name == lower; });
        if (lent == borrowed.end()) break;
        sources[--i] = {TextureSource::lent, lent->path};
    }
    return sources;
}

std::vector<TextureTile> texture_tiles(const rw::TextureDict* dict, const NameSet& wanted,
                                       const std::vector<Borrowed>& borrowed) {
    std::vector<TextureTile> tiles;
    // Lower-case names of decoded and broken textures alike, which keeps a broken one from being
    // listed again as missing.
    NameSet held;
    if (dict != nullptr && dict->error.empty()) {
        const std::vector<SourcedTexture> sources = texture_sources(*dict, borrowed);
        tiles.reserve(dict->textures.size() + dict->skipped.size());
        for (std::size_t i = 0; i < dict->textures.size(); ++i) {
            const rw::Texture& t = dict->textures[i];
            std::string lower = rw::latin1_lower(t.name);
            TextureTile tile;
            tile.name = t.name;
            tile.width = t.width;
            tile.height = t.height;
            tile.format = t.format;
            // Looked up before `lower` is moved into `held` below.
            tile.used = wanted.contains(lower);
            tile.texture = i;
            tile.source = sources[i];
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

std::string drawn_segment(const rw::TextureDict* dict, const NameSet& wanted, const std::vector<Borrowed>& borrowed) {
    std::size_t lent = 0, stand_ins = 0;
    if (dict != nullptr)
        for (const SourcedTexture& t : texture_sources(*dict, borrowed)) {
            // Each comparison adds 0 or 1.
            lent += t.source == TextureSource::lent;
            stand_ins += t.source == TextureSource::stand_in;
        }
    return dictionary_segment(dict, wanted, lent, stand_ins);
}

std::string tile_source(const TextureTile& tile, const std::string& own) {
    // Meant for a texture tile: a broken or missing one keeps the default source and would read as
    // `own`.
    switch (tile.source.source) {
    case TextureSource::own: return own;
    case TextureSource::lent: return "from " + rw::file_name_of(tile.source.lender);
    case TextureSource::stand_in: return "stand-in";
    }
    return {};
}

}  // namespace kolvane
