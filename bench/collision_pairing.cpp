// How often the right collision entry comes first, on generated caches with the traits of real
// packs. `collision_pairing FOLDER COUNT` writes COUNT models under hashed names with their
// entries spread over .col files, then ranks every model as the CLI does and prints the share
// whose own entry (or one identical to it) comes first, overall and per kind of model:
//   vehicle    root frame named after the car; half carry their collision embedded
//   building   one part named after the building; a third of their entries carry the model
//              file's old name, which the hashed model no longer holds, so only the box pairs
//   generic    parts named by a tool (Plane001, Box01), shared with other models' entries
//   misnamed   a part named after another object of the pack
//   decoration nothing to collide with: an empty entry, pairs by its name alone
//   family     walls and road signs of near-identical boxes; a third unnamed
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/collision_pairing.h"
#include "core/listing.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "rw/collision.h"
#include "rw/files.h"

namespace fs = std::filesystem;
using namespace rwtest;

namespace {

struct Truth {
    std::string kind;
    std::string entry;  // the right entry's name
    std::array<float, 3> min, max;
    bool embedded = false;
};

ModelDesc box_model(const std::vector<std::string>& frames, V3 size, V3 centre) {
    ModelDesc m;
    m.frames = {frames.begin(), frames.end()};
    m.geometries = {box_geometry(size, centre, {{}})};
    m.atomics = {{std::uint32_t(m.frames.size() - 1), 0}};
    return m;
}

// An entry whose box matches the model's closely, as real ones do: a mesh box a little inside or
// outside, or nothing at all for a decoration.
ColDesc entry_for(const std::string& name, V3 size, V3 centre, std::mt19937& rng, bool empty) {
    ColDesc d;
    d.name = name;
    if (empty) return d;
    std::uniform_real_distribution<float> jitter(-0.03f, 0.03f);
    V3 s = size;
    for (float& v : s) v *= 1 + jitter(rng);
    // Vertices on the 1/128 grid COL2+ stores.
    d = building_collision(name, s);
    for (auto& v : d.vertices)
        for (int i = 0; i < 3; ++i) v[i] = std::round((v[i] + centre[i] - (i == 2 ? size[2] / 2 : 0)) * 128) / 128;
    return d;
}

std::string hashed(std::uint64_t i, const char* ext) {
    std::uint64_t h = 1469598103934665603ull;
    for (int b = 0; b < 8; ++b) h = (h ^ ((i >> (8 * b)) & 0xFF)) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.%s", static_cast<unsigned long long>(h), ext);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: collision_pairing FOLDER COUNT\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const long count = std::stol(argv[2]);
    fs::create_directories(folder);
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> unit(0, 1);
    std::map<std::string, Truth> truth;  // by model file name
    std::vector<ColDesc> entries;
    const char* const tools[] = {"Plane001", "Box01", "Object02", "Cylinder01"};

    for (long i = 0; i < count; ++i) {
        const std::string file = hashed(std::uint64_t(i), "dff");
        const float r = unit(rng);
        const std::string id = std::to_string(i);
        V3 size{2 + 20 * unit(rng), 2 + 20 * unit(rng), 2 + 10 * unit(rng)};
        V3 centre{0, 0, size[2] / 2};
        Truth t;
        ModelDesc m;
        std::vector<Buf> plugins;
        bool empty = false;
        if (r < 0.15f) {
            t.kind = "vehicle";
            m = vehicle_model();
            t.entry = "car" + id;
            m.frames[0].name = t.entry;
            if (unit(rng) < 0.5f) {
                plugins.push_back(col_chunk(rw::C_COLLISION_VEHICLE, vehicle_collision(t.entry)));
                t.embedded = true;
            } else {
                entries.push_back(vehicle_collision(t.entry));
            }
        } else if (r < 0.45f) {
            t.kind = "building";
            t.entry = "bld" + id;
            // Buildings come in a dozen kinds of near-identical size, so many boxes nearly tie.
            const V3 kinds[] = {{8, 6, 4}, {12, 10, 6}, {20, 14, 8}, {6, 6, 12}, {30, 20, 5}, {10, 4, 3},
                                {16, 16, 16}, {5, 9, 4}, {24, 8, 6}, {14, 14, 30}, {9, 7, 5}, {40, 30, 10}};
            size = kinds[rng() % 12];
            for (float& v : size) v *= 1 + 0.04f * (unit(rng) - 0.5f);
            // The entry keeps the file's old name; two times in three the model's part has it too.
            centre[2] = size[2] / 2;
            m = box_model({"root", unit(rng) < 0.67f ? t.entry : "main"}, size, centre);
        } else if (r < 0.55f) {
            t.kind = "generic";
            t.entry = "prop" + id;
            const std::string tool = tools[i % 4];
            m = box_model({tool}, size, centre);
            // Other models' entries carry the same tool names.
            ColDesc other = entry_for(tool, {size[0] * 3, size[1] / 3, size[2]}, centre, rng, false);
            entries.push_back(other);
        } else if (r < 0.65f) {
            t.kind = "misnamed";
            t.entry = "obj" + id;
            // Named after an object some earlier model is.
            m = box_model({"bld" + std::to_string(i / 2)}, size, centre);
        } else if (r < 0.80f) {
            t.kind = "decoration";
            t.entry = "deco" + id;
            m = box_model({t.entry}, {0.3f, 0.3f, 2}, {0, 0, 1});
            empty = true;
        } else {
            t.kind = "family";
            // Ten walls or signs of one family differ by a few per cent of their size.
            const long family = i / 10;
            size = {8.0f + float(family % 7), 0.4f, 3.0f};
            size[0] *= 1 + 0.04f * float(i % 10);
            t.entry = "wall" + std::to_string(family) + "_" + std::to_string(i % 10);
            m = box_model({"root", unit(rng) < 0.67f ? t.entry : "wall"}, size, {0, 0, 1.5f});
        }
        if (!t.embedded && t.kind != "vehicle") {
            const V3 c = t.kind == "family" ? V3{0, 0, 1.5f} : centre;
            entries.push_back(entry_for(t.entry, size, c, rng, empty));
        }
        write_file((folder / file).string(), build_dff(m, plugins));
        truth[file] = t;
    }
    // The pack's other objects, whose models this cache does not hold: a third as many entries
    // again, of the same kinds of size.
    for (long i = 0; i < count / 3; ++i) {
        const V3 size{4 + 30 * unit(rng), 4 + 20 * unit(rng), 3 + 12 * unit(rng)};
        entries.push_back(entry_for("other" + std::to_string(i), size, {0, 0, size[2] / 2}, rng, unit(rng) < 0.17f));
    }
    // Entries go into files of 1 to 40, shuffled, under hashed names.
    std::shuffle(entries.begin(), entries.end(), rng);
    for (std::size_t at = 0, k = 0; at < entries.size(); ++k) {
        const std::size_t n = std::min<std::size_t>(entries.size() - at, 1 + rng() % 40);
        write_file((folder / hashed(1000000 + k, "col")).string(),
                   col_file(std::vector<ColDesc>(entries.begin() + std::ptrdiff_t(at), entries.begin() + std::ptrdiff_t(at + n))));
        at += n;
    }

    const kolvane::FolderListing listing = kolvane::list_folder(folder.string());
    const kolvane::ColIndex index = kolvane::build_col_index(listing.cols, 2);
    std::map<std::string, std::array<int, 3>> by_kind;  // right by the score, by the plain rule, all
    for (const std::string& path : listing.dffs) {
        const rw::Model model(path);
        const Truth& t = truth.at(rw::file_name_of(path));
        std::vector<kolvane::ColSummary> embedded;
        rw::for_each_col_entry(model.collision, rw::ColRead::names,
                               [&](std::size_t e, rw::ColEntry&& c) { embedded.push_back(kolvane::summary_of(c, std::uint32_t(e))); });
        const auto ranked = kolvane::rank_collision(index, kolvane::pairing_keys(model, path), embedded);
        bool right = false;
        if (!ranked.empty()) {
            const kolvane::ColCandidate& first = ranked.front();
            right = t.embedded ? first.path.empty() : !first.path.empty() && first.name == t.entry;
        }
        // For comparison, the plain rule: an entry named like any of the model's names first,
        // then the best box overlap.
        const kolvane::PairingKeys keys = kolvane::pairing_keys(model, path);
        std::pair<double, std::string> best{-1, ""};
        for (std::size_t f = 0; f < index.size() && !t.embedded; ++f)
            for (const kolvane::ColSummary& e : index.entries(f)) {
                double score = 0;
                for (const auto& n : keys.names) score = std::max(score, n.folded == kolvane::pairing_name(e.name) ? 10.0 : 0.0);
                if (keys.box) score += kolvane::box_overlap(keys.box->first, keys.box->second, e.min, e.max);
                if (score > best.first) best = {score, e.name};
            }
        auto& n = by_kind[t.kind];
        n[0] += right;
        n[1] += t.embedded || best.second == t.entry;
        ++n[2];
    }
    std::array<int, 3> total{};
    std::printf("%-11s %17s %17s\n", "", "score", "names, then box");
    for (const auto& [kind, n] : by_kind) {
        std::printf("%-11s %5d/%5d %4.0f %% %5d/%5d %4.0f %%\n", kind.c_str(), n[0], n[2], 100.0 * n[0] / n[2], n[1], n[2],
                    100.0 * n[1] / n[2]);
        for (int k = 0; k < 3; ++k) total[std::size_t(k)] += n[std::size_t(k)];
    }
    std::printf("%-11s %5d/%5d %4.1f %% %5d/%5d %4.1f %%; %zu entries in %zu files\n", "all", total[0], total[2],
                100.0 * total[0] / total[2], total[1], total[2], 100.0 * total[1] / total[2], entries.size(),
                listing.cols.size());
    return 0;
}
