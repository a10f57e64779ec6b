// One key press in the gallery's search field: filtering a catalogue of 10,000 entries shaped
// like a real cache (mostly skins naming only bones, some vehicles naming their parts, a few
// wanted texture names each, hashed file names). Every prefix of a few queries is timed, as the
// field filters again at each key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/catalogue.h"

namespace {

std::vector<kolvane::CatalogueEntry> entries_of(int count) {
    static const char* const bones[] = {"Root", "Pelvis", "Spine", "Spine1", "Neck", "Head", "L Clavicle",
                                        "L UpperArm", "L Forearm", "L Hand", "R Clavicle", "R UpperArm",
                                        "R Forearm", "R Hand", "L Thigh", "L Calf", "L Foot", "R Thigh",
                                        "R Calf", "R Foot", "Jaw", "L Brow", "R Brow", "Belly"};
    static const char* const parts[] = {"chassis", "wheel_lf_dummy", "wheel_rf_dummy", "door_lf_ok", "door_rf_ok",
                                        "bonnet_ok", "boot_ok", "bump_front_ok", "bump_rear_ok", "windscreen_ok",
                                        "exhaust", "engine"};
    static const char* const textures[] = {"lapd1", "ballas1", "femaleemt1_work1f", "vgnfam3", "wmybar",
                                           "body_paint", "vehiclegrunge256", "tyre", "glass", "headlight"};
    std::vector<kolvane::CatalogueEntry> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        kolvane::CatalogueEntry e;
        char name[48];
        std::snprintf(name, sizeof name, "%08x%08x.dff", unsigned(i) * 2654435761u, unsigned(i) * 40503u);
        e.file_name = name;
        e.path = "/home/user/cache/" + e.file_name;
        e.ready = true;
        if (i % 10 == 0) {
            for (const char* p : parts) e.names.push_back(p);
            e.display_count = 2;
        } else {
            for (const char* b : bones) e.names.push_back(b);
        }
        for (int t = 0; t < 5; ++t) e.wanted.push_back(std::string(textures[(i + t * 3) % 10]) + std::to_string(i % 7));
        std::snprintf(name, sizeof name, "%08x.txd", unsigned(i / 3) * 2246822519u);
        e.dictionary = std::string("/home/user/cache/") + name;
        e.search_text = kolvane::catalogue_search_text(e);
        out.push_back(std::move(e));
    }
    return out;
}

// state.range(0) picks the query; each iteration filters once for every prefix of it.
void BM_FilterPerKey(benchmark::State& state) {
    static const std::vector<kolvane::CatalogueEntry> entries = entries_of(10000);
    static const char* const queries[] = {"LAPD1", "chassis", "zzzzzz", "R Fore", "a1b2"};
    const std::string query = queries[state.range(0)];
    std::size_t shown = 0;
    double cpu_ms = 0;
    int presses = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= query.size(); ++n) {
            // Processor time: on a shared machine the wall clock mostly measures the neighbours.
            const std::clock_t begin = std::clock();
            const auto rows = kolvane::filter_catalogue(entries, std::string_view(query).substr(0, n));
            cpu_ms += double(std::clock() - begin) * 1000.0 / CLOCKS_PER_SEC;
            ++presses;
            shown = rows.size();
            benchmark::DoNotOptimize(rows.data());
        }
    }
    state.SetLabel(query + " -> " + std::to_string(shown));
    state.counters["cpu_ms_per_key"] = cpu_ms / presses;
}

}  // namespace

BENCHMARK(BM_FilterPerKey)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
