// The catalogue of a folder of 1,000 models in the real window: how long the background pass
// takes after the folder has opened, and the longest the window's event loop goes without
// running a 5 ms timer meanwhile (a stall the user would feel as a frozen window). Models are
// skins and vehicles of 1,000 to 40,000 triangles in Bin Mesh strips, each with its dictionary
// among the folder's. Needs a display (xvfb-run). state.range(0): 1 with the gallery open.
// max_gap_ms is the longest wall-clock stall; max_gap_cpu_ms the most processor time the window
// itself spent between two ticks; first_tick_ms the wait for the first tick, which holds the
// first frame of the model the folder opened on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <string>

#include "window_bench.h"
#include "session/catalogue.h"
#include "app/main_window.h"

namespace {

constexpr int MODELS = bench::FOLDER_MODELS;

void write_folder(const QString& dir) {
    bench::write_cache_like_folder(dir, 48 * 1024);  // only the names matter to the catalogue
}

void BM_Catalogue(benchmark::State& state) {
    static QTemporaryDir dir;
    static const bool written = (write_folder(dir.path()), true);
    (void)written;
    // Beside the folder, not in it: the folder holds only what a cache would.
    const QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    kolvane::MainWindow window(QString(), &settings);
    window.show();
    if (state.range(0) == 1) window.open_gallery();
    QApplication::processEvents();

    double worst_gap = 0, worst_cpu_gap = 0, first_gap = 0;
    for (auto _ : state) {
        window.set_folder(dir.path());
        const bench::GapMeter meter;
        while (window.session().catalogue()->running()) bench::wait_for_events(50);
        state.SetIterationTime(meter.elapsed_s());
        worst_gap = std::max(worst_gap, meter.gap_ms());
        worst_cpu_gap = std::max(worst_cpu_gap, meter.cpu_gap_ms());
        first_gap = std::max(first_gap, meter.first_gap_ms());
    }
    state.counters["max_gap_ms"] = worst_gap;
    state.counters["max_gap_cpu_ms"] = worst_cpu_gap;
    state.counters["first_tick_ms"] = first_gap;
    state.counters["models"] = MODELS;
}

}  // namespace

BENCHMARK(BM_Catalogue)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // With the gallery open thumbnails are drawn and cached.
    const bench::OwnCacheFolder cache;
    kolvane::use_default_surface_format();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
