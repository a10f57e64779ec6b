// What a .glb export costs: one large pair (40,000 triangles, two 2048 x 2048 textures) as the
// window's button exports it, and every pair of a folder sized like the real caches as the CLI
// exports it. Counters: png_share is the part of the time spent encoding PNG; in_MBps counts the
// model and dictionary bytes read, out_MBps the .glb bytes written.
// BM_PngEncode: the PNG encoder alone on decoded textures, smooth (gradients and checks, as the
// test dictionaries draw them) and noisy (a photograph's grain through DXT1): Mpx_per_s and
// bytes_per_px. BM_ExportPairsGlbAgainstDff: kolvane-cli export-pairs over that folder written to
// disk, --format dff and --format glb in one run; glb_over_dff is the ratio of their times,
// cpu_glb_over_dff that of the processor time the CLI took.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "gltf/glb.h"
#include "gltf/png.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"

namespace {

namespace fs = std::filesystem;
using rwtest::Buf;

struct Pair {
    Buf dff, txd;
};

Pair large_pair() {
    Pair p;
    p.dff = rwtest::build_dff(rwtest::grid_model(100, 200, 2, "big"));  // 40,000 triangles
    std::vector<rwtest::TextureDesc> textures;
    for (int t = 0; t < 2; ++t) {
        const Buf pixels = rwtest::test_pattern(2048, 2048, std::uint32_t(t + 1), false);
        textures.push_back(rwtest::make_texture("big" + std::to_string(t), "DXT1", pixels, 2048, 2048, true));
    }
    p.txd = rwtest::build_txd(textures);
    return p;
}

// Triangle counts spread as field notes give them (median about 2,000, a tenth near 17,000),
// each model with a dictionary as real caches hold them: its size, texture count, sides and
// formats (mostly DXT1), and photograph-like pixels, which compress far less than test
// pictures. Sixty pairs, as the export of real pairs was timed on.
const std::vector<Pair>& folder() {
    static const std::vector<Pair> pairs = [] {
        std::vector<Pair> out;
        const std::uint32_t rows[] = {5, 8, 10, 10, 12, 15, 20, 25, 40, 85};  // x 100 triangles
        const std::uint64_t sizes_kib[] = {150, 250, 300, 400, 400, 450, 500, 700, 1200, 2100};
        for (std::uint32_t i = 0; i < 60; ++i) {
            rwtest::DictPlan plan;
            plan.seed = i + 1;
            plan.textures = 2 + int(i * 7 % 9);
            plan.target_bytes = sizes_kib[i % std::size(sizes_kib)] * 1024;
            plan.name_prefix = "p" + std::to_string(i) + "_";
            plan.grainy = true;
            out.push_back({rwtest::build_dff(rwtest::grid_model(50, rows[i % std::size(rows)],
                                                                std::uint32_t(plan.textures), plan.name_prefix)),
                           rwtest::realistic_txd(plan)});
        }
        return out;
    }();
    return pairs;
}

struct Totals {
    double in = 0, out = 0, png = 0, seconds = 0, cpu = 0;
};

// Processor time of every thread of the process: on a busy machine the wall clock measures the
// queue, this measures the work.
double cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Read from bytes already in memory, as after the ranking; written to a real file.
void export_pair(const Pair& p, const std::string& path, Totals& totals) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const rw::Model model("bench.dff", p.dff);
    const rw::TextureDict dict("bench.txd", p.txd);
    const kolvane::Glb glb = kolvane::build_glb(model, &dict, {"bench", kolvane::UpAxis::z});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(glb.bytes.data()),
                                                std::streamsize(glb.bytes.size()));
    totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    totals.cpu += cpu_seconds() - c0;
    totals.in += double(p.dff.size() + p.txd.size());
    totals.out += double(glb.bytes.size());
    totals.png += glb.png_seconds;
}

void report(benchmark::State& state, const Totals& t) {
    state.counters["png_share"] = t.png / t.seconds;
    state.counters["in_MBps"] = t.in / t.seconds / 1e6;
    state.counters["out_MBps"] = t.out / t.seconds / 1e6;
    state.counters["glb_MB"] = t.out / double(state.iterations()) / 1e6;
    state.counters["cpu_ms"] = t.cpu / double(state.iterations()) * 1e3;
}

void BM_GlbLargePair(benchmark::State& state) {
    const Pair p = large_pair();
    const std::string path = (fs::temp_directory_path() / "kolvane-bench-large.glb").string();
    Totals totals;
    for (auto _ : state) export_pair(p, path, totals);
    report(state, totals);
    fs::remove(path);
}

void BM_GlbFolder(benchmark::State& state) {
    const auto& pairs = folder();
    const fs::path dir = fs::temp_directory_path() / "kolvane-bench-glb";
    fs::create_directories(dir);
    Totals totals;
    for (auto _ : state) {
        for (std::size_t i = 0; i < pairs.size(); ++i) export_pair(pairs[i], (dir / (std::to_string(i) + ".glb")).string(), totals);
    }
    report(state, totals);
    state.counters["pairs"] = double(pairs.size());
    fs::remove_all(dir);
}

std::vector<rw::Texture> decoded(const rwtest::Buf& txd) {
    return rw::TextureDict("bench.txd", txd).textures;
}

const std::vector<rw::Texture>& png_textures(bool noisy) {
    static const auto smooth_set = [] {
        std::vector<rw::Texture> out;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            rwtest::DictPlan plan;
            plan.seed = seed;
            plan.textures = 6;
            plan.target_bytes = 1200 * 1024;
            for (auto& t : decoded(rwtest::realistic_txd(plan))) out.push_back(std::move(t));
        }
        return out;
    }();
    static const auto noisy_set = [] {
        std::vector<rw::Texture> out;
        const int sides[] = {512, 256, 1024, 128, 512, 256, 64, 512};
        std::vector<rwtest::TextureDesc> descs;
        for (std::size_t i = 0; i < std::size(sides); ++i)
            descs.push_back(rwtest::make_texture("n" + std::to_string(i), i % 4 == 3 ? "8888" : "DXT1",
                                                 rwtest::grainy_pattern(sides[i], sides[i], std::uint32_t(i + 1)), sides[i], sides[i]));
        return decoded(rwtest::build_txd(descs));
    }();
    return noisy ? noisy_set : smooth_set;
}

void BM_PngEncode(benchmark::State& state) {
    const auto& textures = png_textures(state.range(0) == 1);
    double pixels = 0, bytes = 0;
    for (auto _ : state) {
        for (const rw::Texture& t : textures) {
            std::string reason;
            const auto png = kolvane::encode_png(t, reason);
            bytes += double(png.size());
            pixels += double(t.width) * t.height;
        }
    }
    state.SetLabel(state.range(0) == 1 ? "noisy" : "smooth");
    state.counters["Mpx_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["bytes_per_px"] = bytes / pixels;
}

#ifdef KOLVANE_BIN_DIR
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The folder written as a cache holds it (hashed-looking names), exported by the CLI as a user
// runs it: every core, copies or .glb files.
void BM_ExportPairsGlbAgainstDff(benchmark::State& state) {
    const auto& pairs = folder();
    const fs::path dir = fs::temp_directory_path() / "kolvane-bench-pairs";
    fs::remove_all(dir);
    fs::create_directories(dir / "cache");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string stem = (dir / "cache" / ("c0ffee" + std::to_string(i))).string();
        std::ofstream(stem + ".dff", std::ios::binary)
            .write(reinterpret_cast<const char*>(pairs[i].dff.data()), std::streamsize(pairs[i].dff.size()));
        std::ofstream(stem + ".txd", std::ios::binary)
            .write(reinterpret_cast<const char*>(pairs[i].txd.data()), std::streamsize(pairs[i].txd.size()));
    }
    const auto run = [&](const char* format) {
        fs::remove_all(dir / "out");
        const std::string command = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli export-pairs '" +
                                    (dir / "cache").string() + "' '" + (dir / "out").string() + "' --format " + format +
                                    " > /dev/null";
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = children_cpu_seconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("kolvane-cli failed");
        return std::pair{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                         children_cpu_seconds() - c0};
    };
    double dff = 0, glb = 0, dff_cpu = 0, glb_cpu = 0;
    for (auto _ : state) {
        const auto [dff_wall, dff_work] = run("dff");
        const auto [glb_wall, glb_work] = run("glb");
        dff += dff_wall;
        glb += glb_wall;
        dff_cpu += dff_work;
        glb_cpu += glb_work;
    }
    state.counters["dff_ms"] = dff / double(state.iterations()) * 1e3;
    state.counters["glb_ms"] = glb / double(state.iterations()) * 1e3;
    state.counters["glb_over_dff"] = glb / dff;
    // Processor time of the CLI's threads: what a busy machine's queue does not change.
    state.counters["cpu_glb_over_dff"] = glb_cpu / dff_cpu;
    state.counters["pairs"] = double(pairs.size());
    fs::remove_all(dir);
}
BENCHMARK(BM_ExportPairsGlbAgainstDff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

BENCHMARK(BM_PngEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbLargePair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlbFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
