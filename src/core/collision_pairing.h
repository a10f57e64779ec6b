// Pairing a model with its collision: the folder's .col entries indexed by name and box, and the
// score that ranks them for one model. The window, the CLI and the benchmarks rank through these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rw/collision.h"
#include "rw/model.h"

namespace kolvane {

// What the index keeps of one entry: no table, only what pairing reads.
struct ColSummary {
    std::string name;  // Latin-1, as stored
    std::uint32_t entry = 0;  // its place in its file
    std::array<float, 3> min{0, 0, 0}, max{0, 0, 0};
    std::uint64_t spheres = 0, boxes = 0, faces = 0;
    bool broken = false;  // its error line is for `kolvane-cli col` to tell; it pairs with nothing
    bool operator==(const ColSummary&) const = default;
};
ColSummary summary_of(const rw::ColEntry& entry, std::uint32_t index);

// A name as pairing compares it: lower-cased, white space trimmed.
std::string pairing_name(std::string_view name);
// Names 3D tools give by default (Plane001, Box01, Object02, Cylinder, dummy...): shared by
// unrelated models, so a match on one says little.
bool is_tool_name(std::string_view folded);

// The collision entries of one folder: per file, its entries' summaries in file order.
class ColIndex {
public:
    ColIndex() = default;
    ColIndex(std::vector<std::string> paths, std::vector<std::vector<ColSummary>> entries);

    const std::vector<std::string>& paths() const { return _paths; }
    std::size_t size() const { return _paths.size(); }
    const std::vector<ColSummary>& entries(std::size_t file) const { return _entries[file]; }

    struct Ref {
        std::uint32_t file, entry;
    };
    // The entries whose pairing name is `folded`.
    const std::vector<Ref>& named(const std::string& folded) const;
    // Entries with a box, sorted by its volume, for the range a model's box can overlap well.
    const std::vector<std::pair<double, Ref>>& by_volume() const { return _by_volume; }

private:
    std::vector<std::string> _paths;
    std::vector<std::vector<ColSummary>> _entries;
    std::unordered_map<std::string, std::vector<Ref>> _named;
    std::vector<std::pair<double, Ref>> _by_volume;
};

// The summaries of every entry of these files, read for names on up to `jobs` threads; a file
// that does not read holds none.
ColIndex build_col_index(const std::vector<std::string>& cols, unsigned jobs = 1);
std::vector<ColSummary> col_summaries(const std::string& path, rw::Opened* opened = nullptr);

// A name of the model and how much a match on it says.
struct WeightedName {
    std::string folded;
    double weight = 0;
    bool operator==(const WeightedName&) const = default;
};
// How much an entry's name says when it is the model's own name (its root frame's when the model
// has more parts, or its only atomic's), any other frame's or atomic's, or a tool's default.
inline constexpr double NAME_OWN = 4.0, NAME_FRAME = 2.0, NAME_TOOL = 0.5;
// At most: the whole box agreeing counts half as much as the model's own name.
inline constexpr double BOX_WEIGHT = 2.0;
// Below the smallest box difference that matters: it only orders entries whose boxes tie.
inline constexpr double SHAPE_WEIGHT = 0.05;
// A name counts whole while the boxes overlap at least NAME_BOX_AGREES, down to NAME_BOX_FLOOR of
// it for boxes apart.
inline constexpr double NAME_BOX_AGREES = 0.5, NAME_BOX_FLOOR = 0.25;
// Entries whose box overlaps the model's less than this are no candidates by their box alone.
inline constexpr double BOX_MIN_OVERLAP = 0.25;
// Embedded collision is the model's own: above every score an entry can make.
inline constexpr double EMBEDDED_SCORE = 100.0;
inline constexpr std::size_t COLLISION_CANDIDATES_MAX = 8;

// What pairing reads of a model, kept so a warm ranking reads no model.
struct PairingKeys {
    std::vector<WeightedName> names;  // the best weight per name
    // The placed bounds over the vertices the triangles use; none without geometry.
    std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> box;
    bool operator==(const PairingKeys&) const = default;
};
PairingKeys pairing_keys(const rw::Model& model, const std::string& path);

// Intersection over union of two boxes; 0 when either has no volume.
double box_overlap(const std::array<float, 3>& amin, const std::array<float, 3>& amax,
                   const std::array<float, 3>& bmin, const std::array<float, 3>& bmax);

struct ColCandidate {
    std::string path;  // empty: embedded in the model
    std::uint32_t entry = 0;
    std::string name;  // Latin-1, as stored
    double score = 0;
};
// The model's candidates, best first: its embedded entries (the readable ones), then the index's
// entries by score; equal scores by path and entry. At most COLLISION_CANDIDATES_MAX.
std::vector<ColCandidate> rank_collision(const ColIndex& index, const PairingKeys& keys,
                                         const std::vector<ColSummary>& embedded = {});

// The entries the model carries, as the index keeps a file's.
std::vector<ColSummary> embedded_summaries(const rw::Model& model);
// The model's candidates, best first; nothing to read when the folder has no .col file and the
// model carries none.
std::vector<ColCandidate> model_collision(const ColIndex& index, const rw::Model& model, const std::string& path);
// A candidate's entry read again where the index saw it (the model's own bytes or its .col file):
// the entry read as `read` says, with its error line if it has one, and its bytes as stored, which
// are a .col file of one entry. Nothing when the entry is no longer there (the file changed).
struct CandidateEntry {
    rw::ColEntry entry;
    std::vector<std::uint8_t> bytes;
};
std::optional<CandidateEntry> candidate_entry(const rw::Model& model, const ColCandidate& c,
                                              rw::ColRead read = rw::ColRead::full);
// The candidate's entry, byte for byte as stored, when it still reads: what an export takes along.
std::optional<std::vector<std::uint8_t>> collision_bytes(const rw::Model& model, const ColCandidate& c);

}  // namespace kolvane
