// What opening a dictionary and indexing a folder cost: the pixel decoders at the largest
// texture size beside a plain memcpy of the same output bytes, and the name scan of a folder of
// realistic dictionaries beside reading every file whole.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "rw/model.h"
#include "rw/pixels.h"
#include "rw/texture_dict.h"
#include "fixtures/txd_writer.h"

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using rwtest::Buf;

constexpr int SIDE = 4096;
constexpr std::size_t OUT_BYTES = std::size_t(SIDE) * SIDE * 4;
constexpr double MIB = 1024.0 * 1024.0;

// memcpy of the output size into a buffer that is already paged in: the bandwidth ceiling the
// decoders are measured against, taken in the same run. Best of a few.
double memcpy_mib_per_s() {
    static const double rate = [] {
        std::vector<std::uint8_t> from(OUT_BYTES, 1), to(OUT_BYTES, 2);
        double best = 0;
        for (int i = 0; i < 8; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(to.data(), from.data(), OUT_BYTES);
            benchmark::ClobberMemory();
            const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
            best = std::max(best, OUT_BYTES / MIB / dt.count());
        }
        benchmark::DoNotOptimize(to.data());
        return best;
    }();
    return rate;
}

// Wall time of a benchmark's loop, for the ratio to memcpy.
struct LoopClock {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

void report(benchmark::State& state, const LoopClock& clock, std::size_t out_bytes_per_iter) {
    const double mib = double(state.iterations()) * double(out_bytes_per_iter) / MIB;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out_bytes_per_iter));
    state.counters["memcpy_MiB/s"] = memcpy_mib_per_s();
    // Output MiB/s over memcpy MiB/s; the goal for DXT1 is 0.25 or more.
    state.counters["vs_memcpy"] = mib / clock.seconds() / memcpy_mib_per_s();
}

// Payloads that cover a whole 4096 x 4096 image. DXT blocks come from encoding a real picture
// (tiled), so the colour modes are mixed the way textures mix them, not the way noise would.
const Buf& payload(const std::string& layout) {
    static std::map<std::string, Buf> cache;
    Buf& p = cache[layout];
    if (!p.empty()) return p;
    if (layout.rfind("DXT", 0) == 0) {
        const int kind = layout[3] - '0';
        constexpr int tile = 512;
        const Buf tile_blocks = rwtest::encode_dxt(rwtest::test_pattern(tile, tile, 4, true), tile, tile, kind);
        const std::size_t row_bytes = tile_blocks.size() / (tile / 4);  // one row of blocks of a tile
        for (int by = 0; by < SIDE / 4; ++by)
            for (int tx = 0; tx < SIDE / tile; ++tx) {
                const auto* row = tile_blocks.data() + std::size_t(by % (tile / 4)) * row_bytes;
                p.insert(p.end(), row, row + row_bytes);
            }
        return p;
    }
    std::mt19937 rng(1);
    const std::size_t n = layout == "8888" ? OUT_BYTES : layout == "1555" ? OUT_BYTES / 2 : 1024 + OUT_BYTES / 4;
    p.resize(n);
    for (auto& b : p) b = std::uint8_t(rng());
    return p;
}

void BM_decode_dxt(benchmark::State& state) {
    const int kind = int(state.range(0));
    const Buf& src = payload("DXT" + std::to_string(kind));
    memcpy_mib_per_s();
    const LoopClock clock;
    for (auto _ : state) {
        rw::RgbaImage img = rw::decode_dxt(src, SIDE, SIDE, kind);
        benchmark::DoNotOptimize(img.data());
    }
    report(state, clock, OUT_BYTES);
}
BENCHMARK(BM_decode_dxt)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: the texture depth that picks the routine (32 BGRA, 16 1-5-5-5, 8 paletted).
void BM_decode_depth(benchmark::State& state) {
    const int depth = int(state.range(0));
    const Buf& src = payload(depth == 32 ? "8888" : depth == 16 ? "1555" : "PAL8");
    auto decode = depth == 32 ? rw::swizzle_bgra : depth == 16 ? rw::from_1555 : rw::from_palette;
    memcpy_mib_per_s();
    const LoopClock clock;
    for (auto _ : state) {
        rw::RgbaImage img = decode(src, SIDE, SIDE);
        benchmark::DoNotOptimize(img.data());
    }
    report(state, clock, OUT_BYTES);
}
BENCHMARK(BM_decode_depth)->Arg(32)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// DXT1 blocks into an image that is already paged in: the decoding work alone, without the
// page faults of a fresh output buffer.
void BM_dxt1_blocks_touched_output(benchmark::State& state) {
    const Buf& src = payload("DXT1");
    rw::RgbaImage out(OUT_BYTES);
    std::memset(out.data(), 1, out.size());
    memcpy_mib_per_s();
    const LoopClock clock;
    for (auto _ : state) {
        std::uint64_t off = 0;
        for (int y = 0; y < SIDE; y += 4)
            for (int x = 0; x < SIDE; x += 4, off += 8) rw::dxt_colour_block(src, off, out.data(), SIDE, x, y, SIDE, SIDE, true);
        benchmark::ClobberMemory();
    }
    report(state, clock, OUT_BYTES);
}
BENCHMARK(BM_dxt1_blocks_touched_output)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for any routine that returns a fresh image: allocate it and write every byte once.
void BM_fresh_output_fill(benchmark::State& state) {
    memcpy_mib_per_s();
    const LoopClock clock;
    for (auto _ : state) {
        rw::RgbaImage img(OUT_BYTES);
        std::memset(img.data(), 1, img.size());
        benchmark::DoNotOptimize(img.data());
    }
    report(state, clock, OUT_BYTES);
}
BENCHMARK(BM_fresh_output_fill)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder of dictionaries shaped like a real cache's: 0.5 to 4 MiB, 5 to 40 textures, formats
// mixed, mip chains included. Written once into a temporary folder and removed at exit.
struct Folder {
    fs::path dir;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    int textures = 0;

    Folder() {
        dir = fs::temp_directory_path() / ("kolvane-txd-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        constexpr int count = 48;
        for (int i = 0; i < count; ++i) {
            rwtest::DictPlan plan;
            plan.textures = 5 + (i * 13) % 36;
            plan.target_bytes = std::uint64_t((0.5 + 3.5 * ((i * 29) % count) / (count - 1)) * MIB);
            plan.seed = std::uint32_t(100 + i);
            const Buf b = rwtest::realistic_txd(plan);
            char name[16];
            std::snprintf(name, sizeof name, "%08x.txd", unsigned(i) * 2654435761u);
            files.push_back((dir / name).string());
            rwtest::write_file(files.back(), b);
            bytes += b.size();
            textures += plan.textures;
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Drops the files from the page cache, so the next read comes from the disk.
    void evict() const {
#ifdef __linux__
        for (const std::string& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY);
            if (fd < 0) continue;
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
#endif
    }
};

const Folder& folder() {
    static const Folder f;
    return f;
}

void folder_counters(benchmark::State& state) {
    const Folder& f = folder();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes));
    state.counters["files"] = double(f.files.size());
    state.counters["folder_MiB"] = double(f.bytes) / MIB;
    state.counters["textures"] = f.textures;
}

// Seconds for one pass that reads every file whole, best of a few, hot or from the disk.
double read_whole_seconds(bool cold) {
    static double best[2] = {0, 0};
    double& b = best[cold];
    if (b > 0) return b;
    const Folder& f = folder();
    for (int i = 0; i < 5; ++i) {
        if (cold) f.evict();
        const LoopClock clock;
        std::size_t n = 0;
        for (const std::string& p : f.files) n += rw::read_file_bytes(p).size();
        benchmark::DoNotOptimize(n);
        const double s = clock.seconds();
        b = b > 0 ? std::min(b, s) : s;
    }
    return b;
}

void BM_index_names_by_path(benchmark::State& state) {
    const Folder& f = folder();
    const bool cold = state.range(0);
    const double yardstick = read_whole_seconds(cold);
    std::size_t names = 0;
    double timed = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            f.evict();
            state.ResumeTiming();
        }
        const LoopClock clock;
        for (const std::string& p : f.files) names += rw::texture_names(p).size();
        timed += clock.seconds();
    }
    benchmark::DoNotOptimize(names);
    folder_counters(state);
    // Time of the scan over the time of reading every file whole; the goal is under 0.2.
    state.counters["vs_read_whole"] = timed / double(state.iterations()) / yardstick;
}
BENCHMARK(BM_index_names_by_path)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: every file read whole once, as a scan over the bytes would need.
void BM_index_read_whole(benchmark::State& state) {
    const Folder& f = folder();
    const bool cold = state.range(0);
    const bool scan = state.range(1);
    std::size_t n = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            f.evict();
            state.ResumeTiming();
        }
        for (const std::string& p : f.files) {
            const rw::FileBytes bytes = rw::read_file_bytes(p);
            n += scan ? rw::texture_names(bytes).size() : bytes.size();
        }
    }
    benchmark::DoNotOptimize(n);
    folder_counters(state);
}
BENCHMARK(BM_index_read_whole)
    ->ArgNames({"cold", "names"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
