// The catalogue of a folder of 1,000 models in the real window: how long the background pass
// takes after the folder has opened, and the longest the window's event loop goes without
// running a 5 ms timer meanwhile (a stall the user would feel as a frozen window). Models are
// skins and vehicles of 1,000 to 40,000 triangles in Bin Mesh strips, each with its dictionary
// among the folder's. Needs a display (xvfb-run). state.range(0): 1 with the gallery open.
// max_gap_ms is the longest wall-clock stall; max_gap_cpu_ms the most processor time the window
// itself spent between two ticks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"
#include "viewer/catalogue.h"
#include "viewer/main_window.h"

namespace {

constexpr int MODELS = 1000;
constexpr int DISTINCT = 50;

void write_folder(const QString& dir) {
    const std::string base = dir.toStdString() + "/";
    std::vector<rwtest::Buf> models;
    for (int k = 0; k < DISTINCT; ++k) {
        // Triangle counts spread evenly on a log scale from 1,000 to 40,000.
        const double triangles = 1000.0 * std::pow(40.0, double(k) / (DISTINCT - 1));
        const auto rows = std::uint32_t(std::sqrt(triangles / 2.0 / 1.5));
        const auto cols = std::uint32_t(triangles / 2.0 / rows);
        const std::uint32_t materials = 1 + std::uint32_t(k % 8);
        const std::string prefix = "m" + std::to_string(k) + "_";
        models.push_back(rwtest::build_dff(rwtest::grid_model(cols, rows, materials, prefix, k % 5 == 0 ? "chassis" : "")));
        rwtest::DictPlan plan;
        plan.seed = std::uint32_t(k + 1);
        plan.textures = int(materials) + 2;
        plan.target_bytes = 48 * 1024;  // only the names matter to the catalogue
        plan.name_prefix = prefix;
        rwtest::write_file(base + "d" + std::to_string(k) + ".txd", rwtest::realistic_txd(plan));
    }
    for (int i = 0; i < MODELS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x.dff", unsigned(i) * 2654435761u);
        rwtest::write_file(base + name, models[std::size_t(i % DISTINCT)]);
    }
}

// The GUI thread's own processor time: on a loaded machine the wall-clock gap between ticks also
// holds the time the scheduler gave to other processes, this one only the window's own work.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_Catalogue(benchmark::State& state) {
    static QTemporaryDir dir;
    static const bool written = (write_folder(dir.path()), true);
    (void)written;
    QSettings settings(dir.path() + "/settings.ini", QSettings::IniFormat);
    kolvane::MainWindow window(QString(), &settings);
    window.show();
    if (state.range(0) == 1) window.open_gallery();
    QApplication::processEvents();

    double worst_gap = 0, worst_cpu_gap = 0;
    for (auto _ : state) {
        window.set_folder(dir.path());
        QElapsedTimer clock;
        clock.start();
        qint64 last_tick = 0;
        double gap = 0;
        double last_cpu = thread_cpu_ms(), cpu_gap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, double(now - last_tick) / 1e6);
            last_tick = now;
            const double cpu = thread_cpu_ms();
            cpu_gap = std::max(cpu_gap, cpu - last_cpu);
            last_cpu = cpu;
        });
        ticker.start(5);
        while (window.catalogue->running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst_gap = std::max(worst_gap, gap);
        worst_cpu_gap = std::max(worst_cpu_gap, cpu_gap);
    }
    state.counters["max_gap_ms"] = worst_gap;
    state.counters["max_gap_cpu_ms"] = worst_cpu_gap;
    state.counters["models"] = MODELS;
}

}  // namespace

BENCHMARK(BM_Catalogue)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    kolvane::use_default_surface_format();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
