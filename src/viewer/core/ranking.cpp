/*
 * Scores texture dictionaries by how many of a model's wanted texture names they hold, and words
 * the results for display. Names are compared as lower-cased Latin-1 sets, so both sides must pass
 * through rw::latin1_lower before they meet. wanted_textures collects the model's side and
 * build_texture_index the dictionaries' side; rank_dictionaries counts the overlap and orders the
 * list. The text functions then report counts and missing names. Nothing is kept between calls.
 */
#include "viewer/core/ranking.h"

#include <algorithm>
#include <string_view>

#include "rw/text.h"
#include "viewer/core/listing.h"

namespace kolvane {

namespace {

std::size_t common_count(const NameSet& a, const NameSet& b) {
    // The smaller set is walked and the larger one looked up, so the cost follows the smaller; the
    // count is the same either way round.
    const NameSet& small = a.size() <= b.size() ? a : b;
    const NameSet& large = a.size() <= b.size() ? b : a;
    return std::size_t(std::count_if(small.begin(), small.end(), [&](const std::string& n) { return large.contains(n); }));
}

}  // namespace

// Names that differ only in case collapse, so "Body" and "BODY" become one entry and later count
// as one hit.
NameSet lower_name_set(const std::vector<std::string>& names) {
    NameSet out;
    for (const auto& n : names) out.insert(rw::latin1_lower(n));
    return out;
}

NameSet wanted_textures(const rw::Model& model) {
    NameSet wanted;
    for (const auto& g : model.geometries) {
        // An id indexes its own geometry's materials; one beyond them names nothing. One flag per
        // material keeps this a single cheap pass: it runs at every model step and info refresh.
        std::vector<char> used(g.materials.size(), 0);
        for (const auto& t : g.triangles)
            if (t[3] < used.size()) used[t[3]] = 1;
        // With two materials and triangles carrying ids 0 and 5, only material 0 is flagged, and
        // it adds a name only if its texture is not empty.
        for (std::size_t id = 0; id < used.size(); ++id) {
            const std::string& tex = g.materials[id].texture;
            if (used[id] && !tex.empty()) wanted.insert(rw::latin1_lower(tex));
        }
    }
    return wanted;
}

TextureIndex build_texture_index(const std::vector<std::string>& txds) {
    TextureIndex index;
    // Each path gets an entry, even when no names were found; a repeated path overwrites its
    // earlier entry.
    for (const auto& path : txds) index[path] = lower_name_set(rw::texture_names(path));
    return index;
}

std::vector<RankedDict> rank_dictionaries(const std::vector<std::string>& txds, const TextureIndex& index,
                                          const NameSet& wanted, bool only_matching) {
    struct Entry {
        int hits;
        std::string_view name;  // into txds, which outlives the sort
        // Position in txds, from which the full path is copied after sorting.
        std::size_t at;
    };
    std::vector<Entry> entries;
    entries.reserve(txds.size());
    bool any_hit = false;
    for (std::size_t i = 0; i < txds.size(); ++i) {
        const std::string& path = txds[i];
        int hits = 0;
        if (!wanted.empty()) {
            // A path that the index lacks ranks with 0 hits.
            if (auto it = index.find(path); it != index.end()) hits = int(common_count(wanted, it->second));
        }
        any_hit = any_hit || hits > 0;
        const auto slash = path.find_last_of(PATH_SEPARATORS);
        const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                                  : std::string_view(path).substr(slash + 1);
        entries.push_back({hits, name, i});
    }
    // The filter never empties the list: with no hits anywhere every dictionary stays.
    if (only_matching && any_hit) std::erase_if(entries, [](const Entry& e) { return e.hits == 0; });
    // Keys computed once: a folder of ten thousand dictionaries is ranked at every model step.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // More hits come first, then names in ascending order: "b" with 3, "a" with 0 and "c" with
        // 3 come out as b, c, a. Dictionaries equal in both keep their order from txds.
        if (a.hits != b.hits) return a.hits > b.hits;
        return a.name < b.name;
    });
    std::vector<RankedDict> ranked;
    ranked.reserve(entries.size());
    for (const Entry& e : entries) ranked.push_back({txds[e.at], e.hits});
    return ranked;
}

std::string rank_label(const RankedDict& entry, std::size_t wanted_size) {
    std::string label = path_file_name(entry.path);
    // Three hits out of five wanted names give "cars.txd   3/5"; with nothing wanted the file name
    // stands alone.
    if (wanted_size > 0) label += "   " + std::to_string(entry.hits) + "/" + std::to_string(wanted_size);
    return label;
}

std::string rank_header(std::size_t wanted_size) {
    return "Texture dictionaries  (model wants " + std::to_string(wanted_size) + ")";
}

std::string dictionary_segment(const rw::TextureDict* dict, const NameSet& wanted) {
    if (dict == nullptr) return {};
    if (!dict->error.empty()) return "   |   " + dict->name + ": " + dict->error;
    NameSet held;
    for (const auto& t : dict->textures) held.insert(rw::latin1_lower(t.name));
    const std::vector<std::string> missing = missing_names(wanted, held);
    // The texture count is the length of the dictionary's list, while the match count runs over
    // distinct lower-cased names, so duplicates raise only the first.
    std::string out = "   |   " + dict->name + ": " + std::to_string(dict->textures.size()) + " textures, " +
                      std::to_string(common_count(wanted, held)) + "/" + std::to_string(wanted.size()) + " matched";
    if (!missing.empty()) {
        out += "   missing: ";
        // At most four names are spelled out: six missing ones give four names and " +2".
        const std::size_t shown = std::min<std::size_t>(missing.size(), 4);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0) out += ", ";
            out += rw::latin1_to_utf8(missing[i]);
        }
        if (missing.size() > shown) out += " +" + std::to_string(missing.size() - shown);
    }
    return out;
}

std::vector<std::string> missing_names(const NameSet& wanted, const NameSet& held) {
    std::vector<std::string> missing;
    for (const auto& n : wanted) {
        if (!held.contains(n)) missing.push_back(n);
    }
    // Byte order of Latin-1 text is code-point order, and the UTF-8 forms keep it.
    std::sort(missing.begin(), missing.end());
    return missing;
}

std::vector<std::string> sorted_names(const NameSet& names) {
    // A hash set iterates in no specified order, so it is copied out and sorted.
    std::vector<std::string> out(names.begin(), names.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kolvane
