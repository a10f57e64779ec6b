// What parsing a model costs: a cylinder of 100,000 triangles in eight textured Bin Mesh strips
// (the usual San Andreas layout), the same model from the Struct's triangle list alone, and a
// plain copy of the same bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "rw/model.h"
#include "fixtures/dff_writer.h"

namespace {

// 100 x 500 cells, two triangles each: 100,000 triangles on 50,601 vertices.
rwtest::Buf model_bytes(bool bin_mesh) {
    rwtest::ModelDesc recipe = rwtest::grid_model(100, 500, 8);
    if (!bin_mesh) recipe.geometries[0].bin_mesh.reset();
    return rwtest::build_dff(recipe);
}

void parse(benchmark::State& state, bool bin_mesh) {
    const rwtest::Buf bytes = model_bytes(bin_mesh);
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        rw::Model m("bench.dff", bytes);
        if (!m.error.empty()) state.SkipWithError(m.error.c_str());
        triangles = m.stats().triangles;
        benchmark::DoNotOptimize(m);
    }
    state.counters["triangles"] = double(triangles);
    state.SetItemsProcessed(std::int64_t(state.iterations() * triangles));
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void BM_ParseModel100kStrips(benchmark::State& state) { parse(state, true); }
void BM_ParseModel100kStructList(benchmark::State& state) { parse(state, false); }

void BM_CopyModelBytes(benchmark::State& state) {
    const rwtest::Buf bytes = model_bytes(true);
    std::vector<std::uint8_t> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ParseModel100kStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseModel100kStructList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyModelBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
