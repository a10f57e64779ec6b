// Opening a cache folder: listing it and indexing every dictionary's texture names, against
// reading every file whole once, on folders of 1,000 and 10,000 dictionaries of realistic size.
// The folders are written once under the temp directory and reused by later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"
#include "core/listing.h"
#include "core/ranking.h"

namespace fs = std::filesystem;

namespace {

// A few dozen distinct dictionaries, sized as real caches hold them (median about 0.4 MB, some
// to 4 MB), copied under hashed names. Only the texture names and sizes matter to indexing.
const std::vector<rwtest::Buf>& samples() {
    static const std::vector<rwtest::Buf> all = [] {
        std::vector<rwtest::Buf> out;
        const std::uint64_t sizes_kib[] = {150, 250, 300, 400, 400, 450, 500, 700, 1200, 2100, 4000};
        for (std::uint32_t i = 0; i < 24; ++i) {
            rwtest::DictPlan plan;
            plan.seed = i + 1;
            plan.textures = 3 + int(i * 7 % 38);
            plan.target_bytes = sizes_kib[i % std::size(sizes_kib)] * 1024;
            plan.name_prefix = "t" + std::to_string(i) + "_";
            out.push_back(rwtest::realistic_txd(plan));
        }
        return out;
    }();
    return all;
}

std::string folder_of(int count) {
    const fs::path dir = fs::temp_directory_path() / ("kolvane-bench-" + std::to_string(count));
    if (fs::exists(dir / ".complete")) return dir.string();
    fs::create_directories(dir);
    const auto& s = samples();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x.txd", unsigned(i) * 2654435761u);
        rwtest::write_file((dir / name).string(), s[std::size_t(i) % s.size()]);
    }
    std::ofstream(dir / ".complete").put('\n');
    return dir.string();
}

void BM_OpenFolder_Index(benchmark::State& state) {
    const std::string dir = folder_of(int(state.range(0)));
    for (auto _ : state) {
        const auto listing = kolvane::list_folder(dir);
        auto index = kolvane::build_texture_index(listing.txds);
        benchmark::DoNotOptimize(index);
    }
    state.counters["dictionaries"] = double(state.range(0));
}

void BM_OpenFolder_ReadWhole(benchmark::State& state) {
    const std::string dir = folder_of(int(state.range(0)));
    std::vector<char> buffer;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const auto listing = kolvane::list_folder(dir);
        bytes = 0;
        for (const auto& path : listing.txds) {
            std::ifstream f(path, std::ios::binary);
            f.seekg(0, std::ios::end);
            buffer.resize(std::size_t(f.tellg()));
            f.seekg(0);
            f.read(buffer.data(), std::streamsize(buffer.size()));
            bytes += buffer.size();
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["MiB"] = double(bytes) / (1 << 20);
}

// Ranking one model against the whole index: done at every model step, touching no file.
void BM_RankOneModel(benchmark::State& state) {
    const std::string dir = folder_of(int(state.range(0)));
    const auto listing = kolvane::list_folder(dir);
    const auto index = kolvane::build_texture_index(listing.txds);
    // Five names, as a median model wants; two of them held by many dictionaries.
    const kolvane::NameSet wanted{"t3_0", "t3_1", "t7_2", "brick", "window01"};
    for (auto _ : state) {
        auto ranking = kolvane::rank_dictionaries(index, wanted, state.range(1) != 0);
        benchmark::DoNotOptimize(ranking);
    }
}

}  // namespace

BENCHMARK(BM_RankOneModel)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolder_Index)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolder_ReadWhole)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
