// The scale benchmarks' cache folders: COUNT files under hashed names, hard links to a pool of
// distinct models and dictionaries whose sizes follow real caches (models: median about 0.2 MB,
// up to 4 MB; dictionaries: median about 0.4 MB, up to 4 MB). Texture names come in groups
// shared by several dictionaries, so hit counts tie as gang skins do. The pool grows with the
// folder (one pair in 40 files, at least 64), so a name is held by a few dozen files at every
// size, not by a fixed share of the folder: with a fixed pool each ranking's hits, and its
// output, would grow with the folder. One file in ten is a collision file. A few files are
// broken the ways real ones are.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rw/chunk.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"

namespace bench {

namespace fs = std::filesystem;

// Texture-name groups: at least this many, and a group to every three pool dictionaries.
inline constexpr int MIN_GROUPS = 24;

inline rwtest::Buf pool_model(int k, int groups) {
    // Cells of about 56 bytes each (a vertex with normal and UV, two triangles, strip indices);
    // the largest stays under the 65,536 vertices a Struct triangle list can index.
    static const std::uint32_t kib[] = {40, 80, 120, 160, 200, 200, 200, 240, 300, 450, 800, 1500, 3400};
    const std::uint32_t cells = kib[k % std::size(kib)] * 1024 / 56;
    std::uint32_t cols = 16;
    while (cols * cols < cells) ++cols;
    const std::uint32_t rows = std::max<std::uint32_t>(1, cells / cols);
    const std::uint32_t materials = 1 + std::uint32_t(k * 5 % 9);
    return rwtest::build_dff(rwtest::grid_model(cols, rows, materials, "skin" + std::to_string(k % groups) + "_"));
}

inline rwtest::Buf pool_dict(int k, int groups) {
    static const std::uint64_t kib[] = {100, 200, 300, 400, 400, 400, 500, 700, 1200, 2100, 4000};
    rwtest::DictPlan plan;
    plan.seed = std::uint32_t(k + 1);
    plan.textures = 3 + k * 7 % 12;
    plan.target_bytes = kib[k % std::size(kib)] * 1024;
    plan.name_prefix = "skin" + std::to_string(k % groups) + "_";
    return rwtest::realistic_txd(plan);
}

// Fills `folder` (made if missing) with `count` files; the pool lies in its .pool sub-folder.
inline int make_scale_cache(const fs::path& folder, long count) {
    const fs::path pool = folder / ".pool";
    fs::create_directories(pool);
    std::vector<fs::path> models, dicts;
    const int pool_size = int(std::max(64L, count / 40));
    const int groups = std::max(MIN_GROUPS, pool_size / 3);
    for (int k = 0; k < pool_size; ++k) {
        models.push_back(pool / ("m" + std::to_string(k) + ".dff"));
        dicts.push_back(pool / ("d" + std::to_string(k) + ".txd"));
        if (!fs::exists(models.back())) rwtest::write_file(models.back().string(), pool_model(k, groups));
        if (!fs::exists(dicts.back())) rwtest::write_file(dicts.back().string(), pool_dict(k, groups));
    }
    // A Clump whose first child claims 16 MiB past the end, and a dictionary that is no TXD.
    models.push_back(pool / "broken.dff");
    rwtest::write_file(models.back().string(),
                       rwtest::chunk(rw::C_CLUMP, rwtest::cat({rwtest::header(rw::C_STRUCT, 16 << 20), rwtest::Buf(64, 0)})));
    dicts.push_back(pool / "broken.txd");
    rwtest::write_file(dicts.back().string(), rwtest::Buf(300, 7));

    // Collision files as packs ship them: one for every ten files, each holding 1 to 40 entries
    // named after pool models, boxes and meshes of buildings.
    std::vector<fs::path> cols;
    for (int k = 0; k < pool_size / 4 + 1; ++k) {
        cols.push_back(pool / ("c" + std::to_string(k) + ".col"));
        if (fs::exists(cols.back())) continue;
        std::vector<rwtest::ColDesc> entries;
        for (int e = 0; e < 1 + k * 13 % 40; ++e)
            entries.push_back(rwtest::building_collision("grid" + std::to_string((k * 40 + e) % pool_size),
                                                         {4.0f + float(e), 4.0f + float(k % 9), 3.0f + float(e % 5)}));
        rwtest::write_file(cols.back().string(), rwtest::col_file(entries));
    }

    for (long i = 0; i < count; ++i) {
        // About as many models as dictionaries, in hashed-name order unrelated to the pool, and
        // one collision file in ten.
        if (i % 10 == 9) {
            char name[40];
            std::snprintf(name, sizeof name, "%016llx.col", static_cast<unsigned long long>(i * 2654435761u));
            std::error_code ec;
            fs::create_hard_link(cols[std::size_t(i / 10) % cols.size()], folder / name, ec);
            if (ec && ec != std::errc::file_exists) {
                std::fprintf(stderr, "cannot link %s: %s\n", name, ec.message().c_str());
                return 1;
            }
            continue;
        }
        const bool model = i % 2 == 0;
        std::uint64_t h = 1469598103934665603ull;
        for (int b = 0; b < 8; ++b) h = (h ^ ((std::uint64_t(i) >> (8 * b)) & 0xFF)) * 1099511628211ull;
        char name[40];
        std::snprintf(name, sizeof name, "%016llx.%s", static_cast<unsigned long long>(h), model ? "dff" : "txd");
        const std::vector<fs::path>& from = model ? models : dicts;
        const fs::path& source = from[std::size_t(i / 2 * 7919) % from.size()];
        std::error_code ec;
        fs::create_hard_link(source, folder / name, ec);
        if (ec && ec != std::errc::file_exists) {
            std::fprintf(stderr, "cannot link %s: %s\n", name, ec.message().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace bench
