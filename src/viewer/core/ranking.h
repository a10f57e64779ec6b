// Pairing models with dictionaries by the texture names inside the files. The window, the CLI
// and the tests all rank through these functions.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane {

// Lower-cased Latin-1 texture names.
using NameSet = std::unordered_set<std::string>;
// Dictionary path -> its lower-cased texture names.
using TextureIndex = std::unordered_map<std::string, NameSet>;

NameSet lower_name_set(const std::vector<std::string>& names);
// Names that the model's triangles use through a material of their own geometry.
NameSet wanted_textures(const rw::Model& model);
// texture_names of every path, lower-cased.
TextureIndex build_texture_index(const std::vector<std::string>& txds);

struct RankedDict {
    std::string path;
    int hits = 0;
};
// Hit counts, the only-matching filter (never empties the ranking), then a stable sort by hits
// and file name in code-point order.
std::vector<RankedDict> rank_dictionaries(const std::vector<std::string>& txds, const TextureIndex& index,
                                          const NameSet& wanted, bool only_matching);
// The file name, and "   %d/%d" when something is wanted.
std::string rank_label(const RankedDict& entry, std::size_t wanted_size);
// "Texture dictionaries  (model wants %d)"
std::string rank_header(std::size_t wanted_size);
// The info line's dictionary segment for the applied dictionary (nullptr: empty text).
std::string dictionary_segment(const rw::TextureDict* dict, const NameSet& wanted);
// The wanted names that `held` lacks, sorted by code point.
std::vector<std::string> missing_names(const NameSet& wanted, const NameSet& held);
// Sorted by code point, for stable output.
std::vector<std::string> sorted_names(const NameSet& names);

}  // namespace kolvane
