// The tiles of the textures panel: what the applied dictionary holds, what failed to decode and
// what the model on screen wants but cannot find, in the order the panel shows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "rw/texture_dict.h"
#include "core/ranking.h"

namespace kolvane {

enum class TileKind { texture, broken, missing };

struct TextureTile {
    TileKind kind = TileKind::texture;
    std::string name;  // Latin-1: as stored, or the wanted name lower-cased for a missing one
    int width = 0;
    int height = 0;
    std::string format;
    bool used = false;         // the model on screen wants this name
    std::string reason;        // why a broken texture was not decoded
    std::size_t texture = 0;   // index into the dictionary's textures, for a texture tile
};

// Decoded textures in file order, then the broken ones in file order, then the wanted names
// that neither holds, sorted. A broken texture the model wants stands as broken, not missing.
// No dictionary, or one with an error, leaves only the missing names.
std::vector<TextureTile> texture_tiles(const rw::TextureDict* dict, const NameSet& wanted);

// The second line of a tile: "64 x 32  DXT1", "missing" or the reason it broke; UTF-8.
std::string tile_detail(const TextureTile& tile);

}  // namespace kolvane
