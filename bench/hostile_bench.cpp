// What a hostile file costs: a 64 MiB model whose Frame List claims 64 Mi frames, and small
// dictionaries whose textures declare 4096 x 4096 pixels without holding any. Each should cost
// about what reading its bytes costs, however much it claims; peak_rss_mib shows the memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"

namespace {

using rwtest::Buf;

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

Buf frames_claimed_model() {
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.triangles = {{0, 1, 2, 0}};
    Buf b = rwtest::build_dff({{"body"}, 64u << 20, {g}, {{0, 0}}});
    // Padded behind the Clump to 64 MiB, so the count is no larger than the file.
    const std::size_t size = std::size_t(64) << 20;
    rwtest::append(b, rwtest::header(0x99, std::uint32_t(size - b.size() - 12)));
    b.resize(size);
    return b;
}

void BM_ModelClaiming64MiFrames(benchmark::State& state) {
    const Buf bytes = frames_claimed_model();
    for (auto _ : state) {
        rw::Model m("hostile.dff", bytes);
        if (!m.error.empty() || m.frame_names.size() != 1) state.SkipWithError("unexpected model");
        benchmark::DoNotOptimize(m);
    }
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_DictOfEmpty4096Textures(benchmark::State& state) {
    std::vector<rwtest::TextureDesc> natives;
    for (int i = 0; i < state.range(0); ++i) natives.push_back(rwtest::empty_texture("big" + std::to_string(i)));
    const Buf bytes = rwtest::build_txd(natives);
    for (auto _ : state) {
        rw::TextureDict d("hostile.txd", bytes);
        std::uint64_t sum = 0;
        // Whoever shows or hashes the textures reads every pixel.
        for (const rw::Texture& t : d.textures)
            for (std::uint8_t v : t.rgba) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

BENCHMARK(BM_ModelClaiming64MiFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictOfEmpty4096Textures)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
