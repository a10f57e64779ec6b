// The tiles of the textures panel: what the applied dictionary holds, what failed to decode and
// what the model on screen wants but cannot find, in the order the panel shows them, and where
// each texture came from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/ranking.h"
#include "rw/texture_dict.h"

namespace kolvane {

enum class TileKind { texture, broken, missing };

// Where a texture of the dictionary drawn (drawn_dictionary) came from.
enum class TextureSource { own, lent, stand_in };
struct SourcedTexture {
    TextureSource source = TextureSource::own;
    std::string lender;  // the path of the dictionary that lent it
};

// One per texture of `dict`, whose chain lent `borrowed`. The chain appends the lent textures
// after the dictionary's own and the stand-ins after those, so they are told from the end: an
// own texture of the same name as a lent one (the dictionary changed since it was indexed)
// stays its own.
std::vector<SourcedTexture> texture_sources(const rw::TextureDict& dict, const std::vector<Borrowed>& borrowed);

struct TextureTile {
    TileKind kind = TileKind::texture;
    std::string name;  // Latin-1: as stored, or the wanted name lower-cased for a missing one
    int width = 0;
    int height = 0;
    std::string format;
    bool used = false;         // the model on screen wants this name
    std::string reason;        // why a broken texture was not decoded
    std::size_t texture = 0;   // index into the dictionary's textures, for a texture tile
    SourcedTexture source;     // for a texture tile
};

// Decoded textures in file order, then the broken ones in file order, then the wanted names
// that neither holds, sorted. A broken texture the model wants stands as broken, not missing.
// No dictionary, or one with an error, leaves only the missing names.
// `borrowed` is what the dictionary's chain lent, for each tile's source.
std::vector<TextureTile> texture_tiles(const rw::TextureDict* dict, const NameSet& wanted,
                                       const std::vector<Borrowed>& borrowed = {});

// The info line's segment (dictionary_segment) for a dictionary drawn with what its chain lent,
// `borrowed`, and the stand-ins, each counted apart.
std::string drawn_segment(const rw::TextureDict* dict, const NameSet& wanted, const std::vector<Borrowed>& borrowed);

// The third line of a texture tile: the dictionary's name (`own`), the lender's file name, or
// "stand-in"; UTF-8.
std::string tile_source(const TextureTile& tile, const std::string& own);

// The second line of a tile: "64 x 32  DXT1", "missing" or the reason it broke; UTF-8.
std::string tile_detail(const TextureTile& tile);

}  // namespace kolvane
