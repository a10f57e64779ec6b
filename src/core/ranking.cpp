#include "core/ranking.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "rw/text.h"
#include "core/in_order.h"
#include "core/lender.h"
#include "core/listing.h"

namespace kolvane {

namespace {

std::size_t common_count(const NameSet& a, const NameSet& b) {
    const NameSet& small = a.size() <= b.size() ? a : b;
    const NameSet& large = a.size() <= b.size() ? b : a;
    return std::size_t(std::count_if(small.begin(), small.end(), [&](const std::string& n) { return large.contains(n); }));
}

}  // namespace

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
        std::vector<std::uint8_t> used(g.materials.size(), 0);
        if (g.summary && g.summary->material_used.size() == used.size())
            used = g.summary->material_used;
        else
            for (const auto& t : g.triangles)
                if (t[3] < used.size()) used[t[3]] = 1;
        for (std::size_t id = 0; id < used.size(); ++id) {
            const std::string& tex = g.materials[id].texture;
            if (used[id] && !tex.empty()) wanted.insert(rw::latin1_lower(tex));
        }
    }
    return wanted;
}

TextureIndex::TextureIndex(std::vector<std::string> paths, std::vector<NameSet> names)
    : _paths(std::move(paths)), _names(std::move(names)) {
    _names.resize(_paths.size());
    for (std::uint32_t i = 0; i < _names.size(); ++i)
        for (const std::string& n : _names[i]) _holders[n].push_back(i);
    // File names once per folder: the final sort of every ranking compares only these places.
    std::vector<std::string_view> file_names;
    file_names.reserve(_paths.size());
    for (const std::string& p : _paths) {
        const auto slash = p.find_last_of(PATH_SEPARATORS);
        file_names.push_back(slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1));
    }
    _by_name.resize(_paths.size());
    for (std::uint32_t i = 0; i < _by_name.size(); ++i) _by_name[i] = i;
    std::stable_sort(_by_name.begin(), _by_name.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return file_names[a] < file_names[b]; });
    _name_rank.resize(_paths.size());
    for (std::uint32_t r = 0; r < _by_name.size(); ++r) _name_rank[_by_name[r]] = r;
}

const std::vector<std::uint32_t>& TextureIndex::holders(const std::string& name) const {
    static const std::vector<std::uint32_t> none;
    const auto it = _holders.find(name);
    return it == _holders.end() ? none : it->second;
}

TextureIndex build_texture_index(const std::vector<std::string>& txds, unsigned jobs) {
    return *build_texture_index(txds, jobs, [](std::size_t) { return true; });
}

std::optional<TextureIndex> build_texture_index(const std::vector<std::string>& txds, unsigned jobs,
                                                const std::function<bool(std::size_t done)>& keep_going,
                                                const NameStore* known, NameStore* fresh, std::size_t* read,
                                                std::int64_t now_s) {
    // Thrown from the consumer, so the pool stops its workers and joins them on the way out.
    struct Abandoned {};
    struct Names {
        NameSet held;
        std::optional<StoredNames> keep;  // for `fresh`
        bool was_read = true;
    };
    std::vector<NameSet> names;
    names.reserve(txds.size());
    std::size_t files_read = 0;
    try {
        for_each_in_order<Names>(
            txds.size(), jobs,
            [&](std::size_t i) {
                Names out;
                if (known) {
                    const auto it = known->entries.find(txds[i]);
                    if (it != known->entries.end() && stamp_of(txds[i]) == it->second.stamp) {
                        out.held.insert(it->second.names.begin(), it->second.names.end());
                        out.keep = it->second;
                        out.was_read = false;
                        return out;
                    }
                }
                // Stamped as the file is opened, before it is read: a file changed after that gets
                // a new stamp, so names read from it are never kept under the old one.
                rw::Opened opened;
                out.held = lower_name_set(rw::texture_names(txds[i], fresh ? &opened : nullptr));
                const std::optional<FileStamp> stamp = fresh ? stamp_of(opened) : std::nullopt;
                if (stamp && stamp_settled(*stamp, now_s) && out.held.size() <= STORED_NAMES_MAX)
                    out.keep = StoredNames{*stamp, sorted_names(out.held)};
                return out;
            },
            [&](std::size_t i, Names&& done) {
                names.push_back(std::move(done.held));
                if (fresh && done.keep) fresh->entries.insert_or_assign(txds[i], std::move(*done.keep));
                files_read += done.was_read;
                if (!keep_going(names.size())) throw Abandoned{};
            });
    } catch (const Abandoned&) {
        return std::nullopt;
    }
    if (read) *read = files_read;
    return TextureIndex(txds, std::move(names));
}

std::vector<RankedDict> rank_dictionaries(const TextureIndex& index, const NameSet& wanted, bool only_matching) {
    // Hits are counted per dictionary, by its place in file-name order, in a table that is lent
    // to one thread at a time and left zeroed: one model costs the postings of its wanted names,
    // and only the dictionaries it hits are sorted, never every dictionary of the folder.
    static Lender<std::vector<std::uint32_t>> tables;
    const auto table = tables.borrow();
    std::vector<std::uint32_t>& count = *table;
    if (count.size() < index.size()) count.assign(index.size(), 0);
    std::vector<std::uint32_t> touched;
    struct Rezero {
        std::vector<std::uint32_t>& count;
        const std::vector<std::uint32_t>& touched;
        ~Rezero() {
            for (std::uint32_t place : touched) count[place] = 0;
        }
    } rezero{count, touched};
    for (const std::string& n : wanted)
        for (std::uint32_t i : index.holders(n)) {
            const std::uint32_t place = index.name_rank(i);
            if (count[place]++ == 0) touched.push_back(place);
        }
    struct Hit {
        std::uint32_t hits;
        std::uint32_t place;
    };
    std::vector<Hit> hits;
    hits.reserve(touched.size());
    for (std::uint32_t place : touched) hits.push_back({count[place], place});
    // Equal counts stay in file-name order.
    std::sort(hits.begin(), hits.end(),
              [](const Hit& a, const Hit& b) { return a.hits != b.hits ? a.hits > b.hits : a.place < b.place; });

    std::vector<RankedDict> ranked;
    const bool all = !only_matching || hits.empty();
    ranked.reserve(all ? index.size() : hits.size());
    for (const Hit& h : hits) ranked.push_back({index.paths()[index.at_name_rank(h.place)], int(h.hits)});
    if (all) {
        // The rest, without hits, by file name: the table still counts the ones listed above.
        for (std::uint32_t r = 0; r < index.size(); ++r)
            if (count[r] == 0) ranked.push_back({index.paths()[index.at_name_rank(r)], 0});
    }
    return ranked;
}

std::string rank_label(const RankedDict& entry, std::size_t wanted_size) {
    std::string label = rw::file_name_of(entry.path);
    if (wanted_size > 0) label += "   " + std::to_string(entry.hits) + "/" + std::to_string(wanted_size);
    return label;
}

std::string rank_header(std::size_t wanted_size) {
    return "Texture dictionaries  (model wants " + std::to_string(wanted_size) + ")";
}

std::string dictionary_segment(const rw::TextureDict* dict, const NameSet& wanted, std::size_t lent,
                               std::size_t stand_ins) {
    if (dict == nullptr) return {};
    if (!dict->error.empty()) return "   |   " + dict->name + ": " + dict->error;
    const std::size_t own = dict->textures.size() - std::min(dict->textures.size(), lent + stand_ins);
    NameSet held, own_held;
    for (std::size_t i = 0; i < dict->textures.size(); ++i) {
        std::string lower = rw::latin1_lower(dict->textures[i].name);
        if (i < own) own_held.insert(lower);
        held.insert(std::move(lower));
    }
    const std::vector<std::string> missing = missing_names(wanted, held);
    std::string out = "   |   " + dict->name + ": " + std::to_string(own) + " textures, " +
                      std::to_string(common_count(wanted, own_held)) + "/" + std::to_string(wanted.size()) + " matched";
    if (lent > 0) out += ", " + std::to_string(lent) + " from elsewhere";
    if (stand_ins > 0) out += ", " + std::to_string(stand_ins) + (stand_ins == 1 ? " stand-in" : " stand-ins");
    if (!missing.empty()) {
        out += "   missing: ";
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
    std::vector<std::string> out(names.begin(), names.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kolvane
