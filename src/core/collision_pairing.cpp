/*
 * Finds which collision entries belong to a model and reads a chosen one back. build_col_index
 * condenses .col files to summaries, and ColIndex arranges them for lookup by folded name and by
 * box volume. pairing_keys draws weighted names and a placed box from the model; rank_collision
 * joins the two, names first and then boxes of similar volume, behind the model's embedded
 * entries. An entry is identified by its file's position and its own position in that file, so
 * both orders have to survive from col_summaries to the candidates. candidate_entry relies on that
 * position and the stored name to fetch the entry again.
 */
#include "core/collision_pairing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "rw/files.h"
#include "rw/text.h"
#include "core/in_order.h"
#include "core/listing.h"
#include "core/placement.h"

namespace kolvane {

namespace {

// Returns 0 for a box that is flat or inverted on an axis, so callers test for a result above 0 to
// know the box is usable. Min 0,0,0 with max 2,1,2 gives 4; with max 2,0,2 it gives 0.
double volume(const std::array<float, 3>& min, const std::array<float, 3>& max) {
    double v = 1;
    for (int i = 0; i < 3; ++i) {
        const double d = double(max[i]) - double(min[i]);
        // NaN fails the comparison too: such a box has no volume.
        if (!(d > 0) || !std::isfinite(d)) return 0;
        v *= d;
    }
    return std::isfinite(v) ? v : 0;
}

// How close the two boxes' corners lie, 1 for the same box: orders entries that tie on overlap.
double corner_agreement(const std::array<float, 3>& amin, const std::array<float, 3>& amax,
                        const std::array<float, 3>& bmin, const std::array<float, 3>& bmax) {
    double far = 0, diagonal = 0;
    for (int i = 0; i < 3; ++i) {
        // Keeps the largest gap along one coordinate between matching corners. Dividing it by the
        // first box's diagonal makes the result independent of scale: a 2 by 1 by 2 box has
        // diagonal 3, so a gap of 3 gives 1 / (1 + 1) = 0.5.
        far = std::max({far, std::abs(double(amin[i]) - bmin[i]), std::abs(double(amax[i]) - bmax[i])});
        diagonal += (double(amax[i]) - amin[i]) * (double(amax[i]) - amin[i]);
    }
    if (!(diagonal > 0) || !std::isfinite(far)) return 0;
    return 1 / (1 + far / std::sqrt(diagonal));
}

}  // namespace

ColSummary summary_of(const rw::ColEntry& entry, std::uint32_t index) {
    ColSummary s;
    s.name = entry.name;
    s.entry = index;
    s.min = entry.bounds.min;
    s.max = entry.bounds.max;
    s.spheres = entry.sphere_count;
    s.boxes = entry.box_count;
    s.faces = entry.face_count;
    s.broken = entry.error_kind != rw::KIND_NONE;
    return s;
}

std::string pairing_name(std::string_view name) { return rw::latin1_lower(rw::trim_white_space(name)); }

// Expects a name from pairing_name, since an upper-case letter ends the stem scan and then fails
// the tail check. "plane001" splits into "plane" and digits and matches; "box01a" has a letter
// after its digits and does not.
bool is_tool_name(std::string_view folded) {
    static const char* const stems[] = {"plane", "box", "object", "obj", "cylinder", "sphere", "geosphere", "cube",
                                        "line", "rectangle", "mesh", "group", "dummy", "teapot", "default",
                                        "polysurface", "pcube", "pplane", "pcylinder", "shape", "node", "root",
                                        "cone", "torus", "tube", "editable", "layer", "model", "untitled"};
    // A stem, then only digits, blanks, dots, dashes or underscores; digits alone too.
    std::size_t stem = 0;
    while (stem < folded.size() && folded[stem] >= 'a' && folded[stem] <= 'z') ++stem;
    for (std::size_t i = stem; i < folded.size(); ++i) {
        const char c = folded[i];
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' || c == '.')) return false;
    }
    if (stem == 0) return true;
    return std::find(std::begin(stems), std::end(stems), folded.substr(0, stem)) != std::end(stems);
}

ColIndex::ColIndex(std::vector<std::string> paths, std::vector<std::vector<ColSummary>> entries)
    : _paths(std::move(paths)), _entries(std::move(entries)) {
    // Gives every path an entry list, empty if need be, so a file number is valid in both vectors.
    _entries.resize(_paths.size());
    for (std::uint32_t f = 0; f < _entries.size(); ++f)
        for (std::uint32_t e = 0; e < _entries[f].size(); ++e) {
            const ColSummary& s = _entries[f][e];
            // Broken entries stay out of both lookups but keep their slot in _entries: a Ref holds
            // the slot number, which rank_collision passes on as the candidate's entry number.
            if (s.broken) continue;
            const std::string folded = pairing_name(s.name);
            if (!folded.empty()) _named[folded].push_back({f, e});
            if (const double v = volume(s.min, s.max); v > 0) _by_volume.push_back({v, {f, e}});
        }
    // rank_collision runs a binary search over this list, so it has to be in ascending volume.
    std::stable_sort(_by_volume.begin(), _by_volume.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const std::vector<ColIndex::Ref>& ColIndex::named(const std::string& folded) const {
    // Shared empty result, so a miss can be returned by reference like a hit.
    static const std::vector<Ref> none;
    const auto it = _named.find(folded);
    return it == _named.end() ? none : it->second;
}

std::vector<ColSummary> col_summaries(const std::string& path, rw::Opened* opened) {
    // Declared outside the try, so summaries gathered before an exception are still returned.
    std::vector<ColSummary> out;
    try {
        rw::OpenFile file(path);
        // Filled before the bytes are read, so the caller has it even when that read yields
        // nothing.
        if (opened) *opened = {file.info(), file.offset()};
        const std::optional<rw::FileBytes> bytes = rw::read_file_bytes(file, {});
        if (!bytes) return out;
        rw::for_each_col_entry(*bytes, rw::ColRead::names, [&](std::size_t i, rw::ColEntry&& e) {
            out.push_back(summary_of(e, std::uint32_t(i)));
        });
    } catch (const rw::ReadError&) {
    } catch (const std::bad_alloc&) {
    }
    return out;
}

ColIndex build_col_index(const std::vector<std::string>& cols, unsigned jobs) {
    std::vector<std::vector<ColSummary>> entries;
    entries.reserve(cols.size());
    for_each_in_order<std::vector<ColSummary>>(
        cols.size(), jobs, [&](std::size_t i) { return col_summaries(cols[i]); },
        [&](std::size_t, std::vector<ColSummary>&& s) { entries.push_back(std::move(s)); });
    return ColIndex(cols, std::move(entries));
}

PairingKeys pairing_keys(const rw::Model& model, const std::string& path) {
    PairingKeys keys;
    std::map<std::string, double> best;
    // Keeps one weight per folded name, the highest offered. A frame "Lamp" offers 2 and the file
    // lamp.dff offers 4, so "lamp" ends at 4. A tool's name gets NAME_TOOL wherever it came from,
    // even from the root frame or the file.
    const auto add = [&](const std::string& name, double weight) {
        const std::string folded = pairing_name(name);
        if (folded.empty()) return;
        if (is_tool_name(folded)) weight = NAME_TOOL;
        double& w = best[folded];
        w = std::max(w, weight);
    };
    for (const std::string& n : model.frame_names) add(n, NAME_FRAME);
    for (const std::string& n : model.atomic_names) add(n, NAME_FRAME);
    // Only the first named frame without a parent counts as the root; other roots keep the frame
    // weight given above.
    for (const rw::Frame& f : model.frames)
        if (f.parent < 0 && !f.name.empty()) {
            add(f.name, NAME_OWN);
            break;
        }
    const std::vector<std::string> parts = model.display_names();
    if (parts.size() == 1) add(parts.front(), NAME_OWN);
    // Unhashed packs name the file after the model.
    std::string stem = rw::file_name_of(path);
    if (ends_with_ignoring_case(stem, ".dff")) stem.resize(stem.size() - 4);
    add(stem, NAME_OWN);
    // The map hands the names out sorted, so equal sets of names compare equal in PairingKeys.
    for (auto& [folded, weight] : best) keys.names.push_back({folded, weight});

    const bool has_vertices = std::any_of(model.geometries.begin(), model.geometries.end(),
                                          [](const rw::Geometry& g) { return !g.vertices.empty(); });
    if (has_vertices) {
        const rw::Bounds b = placed_bounds(model, place_model(model));
        std::array<float, 3> lo, hi;
        for (int i = 0; i < 3; ++i) {
            lo[i] = float(b.min[i]);
            hi[i] = float(b.max[i]);
        }
        keys.box = {lo, hi};
    }
    return keys;
}

double box_overlap(const std::array<float, 3>& amin, const std::array<float, 3>& amax,
                   const std::array<float, 3>& bmin, const std::array<float, 3>& bmax) {
    const double va = volume(amin, amax), vb = volume(bmin, bmax);
    if (va <= 0 || vb <= 0) return 0;
    double common = 1;
    for (int i = 0; i < 3; ++i) {
        const double d = std::min<double>(amax[i], bmax[i]) - std::max<double>(amin[i], bmin[i]);
        if (!(d > 0)) return 0;
        common *= d;
    }
    // The shared volume is in both va and vb, so it is taken off once. Two unit cubes shifted by
    // half a side share 0.5, which gives 0.5 / 1.5, or one third.
    return common / (va + vb - common);
}

std::vector<ColCandidate> rank_collision(const ColIndex& index, const PairingKeys& keys,
                                         const std::vector<ColSummary>& embedded) {
    std::vector<ColCandidate> out;
    // An empty path marks the candidate as embedded, which candidate_entry and collision_source
    // test for.
    for (const ColSummary& e : embedded)
        if (!e.broken) out.push_back({{}, e.entry, e.name, EMBEDDED_SCORE});

    struct Key {
        std::uint32_t file, entry;
        bool operator<(const Key& o) const { return file != o.file ? file < o.file : entry < o.entry; }
    };
    std::map<Key, double> names;
    for (const WeightedName& n : keys.names)
        for (const ColIndex::Ref& r : index.named(n.folded)) {
            double& w = names[{r.file, r.entry}];
            w = std::max(w, n.weight);
        }
    std::map<Key, double> scores;
    // Reaches 2.05 for identical boxes, 2 from the overlap and 0.05 from the corners; boxes that
    // do not meet score 0.
    const auto box_score = [&](const ColSummary& s) {
        if (!keys.box) return 0.0;
        const auto& [lo, hi] = *keys.box;
        const double iou = box_overlap(lo, hi, s.min, s.max);
        return iou > 0 ? BOX_WEIGHT * iou + SHAPE_WEIGHT * corner_agreement(lo, hi, s.min, s.max) : 0.0;
    };
    for (const auto& [k, w] : names) {
        const ColSummary& s = index.entries(k.file)[k.entry];
        // A name whose box plainly disagrees is another object's: a frame named after something
        // else, or a tool's name shared by unrelated models. Only an entry without a box (nothing
        // to collide with) has its name alone to go by.
        double factor = 1;
        if (keys.box && volume(s.min, s.max) > 0) {
            const double iou = box_overlap(keys.box->first, keys.box->second, s.min, s.max);
            // With an own-name weight of 4 and an overlap of 0.25, the factor is 0.25 + 0.75 * 0.5
            // = 0.625, so the name brings 2.5. With no overlap it brings 1, and from an overlap of
            // 0.5 upwards the full 4.
            factor = NAME_BOX_FLOOR + (1 - NAME_BOX_FLOOR) * std::min(1.0, iou / NAME_BOX_AGREES);
        }
        scores[k] = w * factor + box_score(s);
    }
    if (keys.box) {
        // Overlap reaches BOX_MIN_OVERLAP only between volumes within that factor of each other.
        const double v = volume(keys.box->first, keys.box->second);
        const auto& all = index.by_volume();
        // For a model volume of 8 and a minimum overlap of 0.25, only entries with volumes from 2
        // to 32 are visited.
        auto it = std::lower_bound(all.begin(), all.end(), v * BOX_MIN_OVERLAP,
                                   [](const auto& a, double x) { return a.first < x; });
        for (; v > 0 && it != all.end() && it->first <= v / BOX_MIN_OVERLAP; ++it) {
            const Key k{it->second.file, it->second.entry};
            // Already scored through its name; writing again would replace that with the box score
            // alone.
            if (scores.count(k)) continue;
            const ColSummary& s = index.entries(k.file)[k.entry];
            const auto& [lo, hi] = *keys.box;
            // A similar volume is no proof of a shared place, so the real overlap decides.
            if (box_overlap(lo, hi, s.min, s.max) >= BOX_MIN_OVERLAP) scores[k] = box_score(s);
        }
    }
    std::vector<std::pair<double, Key>> ranked;
    ranked.reserve(scores.size());
    for (const auto& [k, score] : scores) ranked.push_back({score, k});
    // Equal scores keep path and entry order: the map is ordered so, and the sort is stable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, k] : ranked) {
        // Embedded entries are already in out and use up places under this limit.
        if (out.size() >= COLLISION_CANDIDATES_MAX) break;
        out.push_back({index.paths()[k.file], k.entry, index.entries(k.file)[k.entry].name, score});
    }
    return out;
}

std::vector<ColSummary> embedded_summaries(const rw::Model& model) {
    std::vector<ColSummary> out;
    rw::for_each_col_entry(model.collision, rw::ColRead::names, [&](std::size_t i, rw::ColEntry&& e) {
        out.push_back(summary_of(e, std::uint32_t(i)));
    });
    return out;
}

std::vector<ColCandidate> model_collision(const ColIndex& index, const rw::Model& model, const std::string& path) {
    // Spares computing the model's names and placed bounds when there is nothing to rank.
    if (index.size() == 0 && model.collision.empty()) return {};
    return rank_collision(index, pairing_keys(model, path), embedded_summaries(model));
}

std::optional<CandidateEntry> candidate_entry(const rw::Model& model, const ColCandidate& c, rw::ColRead read) {
    std::optional<CandidateEntry> out;
    // Receive the details of a failed parse but are not passed on; the caller sees only whether
    // out was filled.
    std::string error;
    rw::ErrorKind kind = rw::KIND_NONE;
    rw::run_parse(error, kind, [&] {
        // Declared outside the if, so the file's bytes are still held while the walk below goes
        // through them.
        rw::FileBytes file;
        rw::Bytes from = model.collision;
        if (!c.path.empty()) {
            file = rw::read_file_bytes(c.path);
            from = file;
        }
        // Walked for names, so a file of hundreds of entries costs one full read of this one.
        rw::for_each_col_entry(from, rw::ColRead::names, [&](std::size_t i, rw::ColEntry&& e) {
            // Position and name both have to match, so a file whose entries have since moved does
            // not yield a different entry under the old number.
            if (i != c.entry || rw::latin1_lower(e.name) != rw::latin1_lower(c.name)) return;
            // Has to come before the move below, because it still needs e. The bytes are then
            // copied into found, which outlives the file.
            const rw::Bytes b = rw::col_entry_bytes(from, e);
            CandidateEntry found{std::move(e), {b.begin(), b.end()}};
            // An entry that already has an error is returned with it, without a full read.
            if (read == rw::ColRead::full && found.entry.error.empty()) {
                std::vector<rw::ColEntry> whole = rw::read_col_entries(found.bytes, rw::ColRead::full);
                if (whole.empty()) return;
                // Where it lies in the file, not in its own copy.
                whole.front().offset = found.entry.offset;
                found.entry = std::move(whole.front());
            }
            out = std::move(found);
        });
    });
    return out;
}

std::optional<std::vector<std::uint8_t>> collision_bytes(const rw::Model& model, const ColCandidate& c) {
    // Reading for names is enough here, because the stored bytes are returned and not the decoded
    // tables.
    std::optional<CandidateEntry> found = candidate_entry(model, c, rw::ColRead::names);
    if (!found || !found->entry.error.empty()) return std::nullopt;
    return std::move(found->bytes);
}

}  // namespace kolvane
