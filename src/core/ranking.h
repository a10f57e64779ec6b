// Pairing models with dictionaries by the texture names inside the files. The window, the CLI
// and the tests all rank through these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/name_store.h"

namespace kolvane {

// Lower-cased Latin-1 texture names.
using NameSet = std::unordered_set<std::string>;

// The dictionary index of one folder: each dictionary's lower-cased texture names, and the
// inverted form that ranking reads (texture name -> the dictionaries holding it), so ranking a
// model costs what its names hit, not the number of dictionaries. Built once per folder.
class TextureIndex {
public:
    TextureIndex() = default;
    // `names[i]` belongs to `paths[i]`; the paths keep their order (the listing's).
    TextureIndex(std::vector<std::string> paths, std::vector<NameSet> names);

    const std::vector<std::string>& paths() const { return _paths; }
    std::size_t size() const { return _paths.size(); }
    bool empty() const { return _paths.empty(); }
    // The names of the i-th dictionary.
    const NameSet& names(std::size_t i) const { return _names[i]; }
    // Positions of the dictionaries holding `name`, ascending; empty when none does.
    const std::vector<std::uint32_t>& holders(const std::string& name) const;
    // Position i's place when the dictionaries are sorted by file name in code-point order
    // (equal names by position), and the position at each place.
    std::uint32_t name_rank(std::size_t i) const { return _name_rank[i]; }
    std::uint32_t at_name_rank(std::size_t rank) const { return _by_name[rank]; }

private:
    std::vector<std::string> _paths;
    std::vector<NameSet> _names;
    std::unordered_map<std::string, std::vector<std::uint32_t>> _holders;
    std::vector<std::uint32_t> _name_rank;
    std::vector<std::uint32_t> _by_name;
};

NameSet lower_name_set(const std::vector<std::string>& names);
// Names that the model's triangles use through a material of their own geometry.
NameSet wanted_textures(const rw::Model& model);
// texture_names of every path, lower-cased, read on up to `jobs` threads.
TextureIndex build_texture_index(const std::vector<std::string>& txds, unsigned jobs = 1);
// The same, telling `keep_going` how many dictionaries are done after each one; the pass stops
// as soon as it answers false, and the result is then empty. For a pass that may be abandoned
// (the window's, when another folder opens). With `known`, a dictionary whose file still has the
// stamp stored with its names is not read again; `fresh` receives the names a later pass may take
// (every dictionary whose stamp has settled by `now_s`, seconds_now() unless a test moves it),
// and `read` the number of files read.
std::optional<TextureIndex> build_texture_index(const std::vector<std::string>& txds, unsigned jobs,
                                                const std::function<bool(std::size_t done)>& keep_going,
                                                const NameStore* known = nullptr, NameStore* fresh = nullptr,
                                                std::size_t* read = nullptr, std::int64_t now_s = seconds_now());

struct RankedDict {
    std::string path;
    int hits = 0;
};
// The index's dictionaries by hit count, best first, equal counts by file name in code-point
// order. With `only_matching` the dictionaries without hits are left out, unless none has any:
// the filter never empties the ranking.
std::vector<RankedDict> rank_dictionaries(const TextureIndex& index, const NameSet& wanted, bool only_matching);
// The file name, and "   %d/%d" when something is wanted.
std::string rank_label(const RankedDict& entry, std::size_t wanted_size);
// "Texture dictionaries  (model wants %d)"
std::string rank_header(std::size_t wanted_size);
// The info line's dictionary segment for the applied dictionary (nullptr: empty text). Its last
// `stand_ins` textures are stand-ins and the `lent` before them came from other dictionaries
// (drawn_dictionary): they are counted apart, not as the dictionary's own.
std::string dictionary_segment(const rw::TextureDict* dict, const NameSet& wanted, std::size_t lent = 0,
                               std::size_t stand_ins = 0);
// The wanted names that `held` lacks, sorted by code point.
std::vector<std::string> missing_names(const NameSet& wanted, const NameSet& held);
// Sorted by code point, for stable output.
std::vector<std::string> sorted_names(const NameSet& names);

}  // namespace kolvane
