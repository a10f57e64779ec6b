// One press of D in the real window: the step itself (the next model read on a worker, waited
// for about a frame), then, once it is read, ranking the folder's dictionaries, parsing and
// decoding the best one, rebuilding the GPU objects and drawing a frame. `stall_ms` is the
// longest the event loop went without handling events while the model arrived, `stall_cpu_ms` the
// GUI thread's processor time in its longest turn, `settled_ms` the median time from the press until
// the model and all its textures are up. Needs a display
// (run under xvfb-run). The folder holds models of tens of thousands of triangles and
// dictionaries of several 512 to 2048 pixel DXT textures, among unrelated dictionaries; a second
// folder splits each model's textures over three dictionaries.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"
#include "app/main_window.h"
#include "window_bench.h"

namespace {

constexpr int MODELS = 8;
constexpr int EXTRA_DICTIONARIES = 40;

// With `split`, each model's best dictionary lacks two of its six textures, and two other
// dictionaries lend one each: the dictionary chain reads three dictionaries instead of one.
void write_folder(const QString& dir, bool split) {
    const std::string base = dir.toStdString() + "/";
    const int sides[] = {512, 1024, 2048, 512, 1024};
    for (int m = 0; m < MODELS; ++m) {
        const std::string prefix = "m" + std::to_string(m) + "_tex";
        // 160 x 110 cells: about 35,000 triangles in six textured strips.
        rwtest::write_file(base + "model" + std::to_string(m) + ".dff",
                           rwtest::build_dff(rwtest::grid_model(160, 110, 6, prefix)));
        std::vector<rwtest::TextureDesc> textures;
        for (int t = 0; t < 6; ++t) {
            const int side = sides[(m + t) % std::size(sides)] / (t >= 3 ? 4 : 1);
            const auto pixels = rwtest::test_pattern(side, side, std::uint32_t(m * 10 + t), t == 5);
            textures.push_back(rwtest::make_texture(prefix + std::to_string(t), t == 5 ? "DXT5" : "DXT1", pixels,
                                                    side, side, true));
        }
        if (split) {
            for (int lender = 0; lender < 2; ++lender)
                rwtest::write_file(base + "lend" + std::to_string(m) + "_" + std::to_string(lender) + ".txd",
                                   rwtest::build_txd({textures[std::size_t(4 + lender)]}));
            textures.resize(4);
        }
        rwtest::write_file(base + "dict" + std::to_string(m) + ".txd", rwtest::build_txd(textures));
    }
    for (int d = 0; d < EXTRA_DICTIONARIES; ++d) {
        rwtest::DictPlan plan;
        plan.seed = std::uint32_t(d + 100);
        plan.textures = 5 + d % 20;
        plan.name_prefix = "other" + std::to_string(d) + "_";
        rwtest::write_file(base + "other" + std::to_string(d) + ".txd", rwtest::realistic_txd(plan));
    }
}

// state.range(0): 1 steps and draws, 0 only steps (parse, rank, decode, GPU rebuild), 2 only draws.
// state.range(1): 1 for the folder whose models borrow from two dictionaries each.
void BM_StepModel(benchmark::State& state) {
    static QTemporaryDir whole_dir, split_dir;
    static const bool written = (write_folder(whole_dir.path(), false), write_folder(split_dir.path(), true), true);
    (void)written;
    const QTemporaryDir& dir = state.range(1) ? split_dir : whole_dir;
    // Beside the folder, not in it: the folder holds only what a cache would.
    const QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    kolvane::MainWindow window(QString(), &settings);
    window.show();
    QApplication::processEvents();
    window.set_folder(dir.path());
    QApplication::processEvents();

    const bool step = state.range(0) != 2, draw = state.range(0) != 0;
    std::vector<double> ms, settled;
    double stall = 0;
    // The GUI thread's own processor time in that longest turn: on a loaded machine the wall
    // time also holds the time the thread waited for a core.
    double stall_cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto pressed = start;
        if (step) window.step_model(+1);
        double own = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        stall = std::max(stall, own);
        // A model not read within the step's wait shows through the event loop, and a large
        // dictionary goes up over several turns of it; each turn of the loop is one stall.
        while (window.session().model_pending() || window.view()->textures_pending()) {
            const auto turn = std::chrono::steady_clock::now();
            const double turn_cpu = bench::thread_cpu_ms();
            bench::wait_for_events(5);
            stall = std::max(stall,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count());
            stall_cpu = std::max(stall_cpu, bench::thread_cpu_ms() - turn_cpu);
        }
        settled.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
        start = std::chrono::steady_clock::now();
        if (draw) {
            window.view()->repaint();
            window.view()->makeCurrent();
            window.view()->context()->functions()->glFinish();
            window.view()->doneCurrent();
        }
        own += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ms.push_back(own);
        state.SetIterationTime(ms.back() / 1000.0);
    }
    state.counters["stall_ms"] = stall;
    state.counters["stall_cpu_ms"] = stall_cpu;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
    // From the key press until the model and every texture it takes are up, workers included:
    // what the dictionary chain's extra reads cost.
    std::sort(settled.begin(), settled.end());
    state.counters["settled_ms"] = settled[settled.size() / 2];
    state.counters["triangles"] = double(window.session().model()->stats().triangles);
}

}  // namespace

BENCHMARK(BM_StepModel)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Opening the folder keeps its dictionary names.
    const bench::OwnCacheFolder cache;
    // The window's own format; BENCH_SAMPLES=0 shows what multisampling costs a software renderer.
    bool set = false;
    const int samples = qEnvironmentVariableIntValue("BENCH_SAMPLES", &set);
    kolvane::use_default_surface_format(set ? samples : 4);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
