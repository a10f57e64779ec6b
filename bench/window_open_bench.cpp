// Opening a large cache folder in the real window: from the folder's opening to its first model
// on screen, and on to that model drawn with its best dictionary applied, the index of every
// dictionary being built meanwhile, with and without the names kept from an opening before. The folder comes from make_scale_cache
// (KOLVANE_SCALE_DIR/COUNT, as scale_bench.sh writes it), so it holds about as many dictionaries
// as models. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <string>

#include "session/cache_folder.h"
#include "window_bench.h"
#include "app/main_window.h"
#include "session/texture_indexer.h"

namespace {

QString scale_folder(std::int64_t count) {
    const char* root = std::getenv("KOLVANE_SCALE_DIR");
    return QString::fromStdString(std::string(root ? root : "/tmp/kolvane-scale") + "/" + std::to_string(count));
}

void draw_now(kolvane::MainWindow& window) {
    window.view()->repaint();
    window.view()->makeCurrent();
    window.view()->context()->functions()->glFinish();
    window.view()->doneCurrent();
}

struct Opening {
    double first_model_ms = 0;  // the first model drawn at all
    double textured_s = 0;      // the first model drawn with its best dictionary
};

// Opens the folder and waits until its first model is on screen with its best dictionary.
Opening open_and_wait(kolvane::MainWindow& window, const QString& folder, benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    window.set_folder(folder);
    draw_now(window);
    Opening times;
    times.first_model_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    // Sleeps between events, as the window's own event loop would, leaving the cores to the index.
    while (window.session().index_pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    draw_now(window);
    times.textured_s = std::chrono::duration<double>(clock::now() - start).count();
    if (!window.session().model() || !window.view()->texdict() || !window.view()->texdict()->error.empty())
        state.SkipWithError("the first model was not drawn textured");
    return times;
}

// The iteration's time is the one to the textured model; the first model's is a counter.
double open_timed(kolvane::MainWindow& window, const QString& folder, benchmark::State& state) {
    const Opening times = open_and_wait(window, folder, state);
    state.SetIterationTime(times.textured_s);
    return times.first_model_ms;
}

void report_first_model(benchmark::State& state, double total_ms) {
    state.counters["first_model_ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
}

// The dictionary names kept between openings, in the run's own cache folder (see main).
void forget_stored_names() { QDir(kolvane::user_cache_folder("dictionary-names")).removeRecursively(); }

// The same window opens the folder again, with the names of the opening before kept: one
// opening first warms the file cache and the store; the runs timed after it are warm.
void BM_OpenFolderToFirstTexturedModel(benchmark::State& state) {
    const QString folder = scale_folder(state.range(0));
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    kolvane::MainWindow window(QString(), &settings);
    window.show();
    QApplication::processEvents();
    open_and_wait(window, folder, state);
    double first_model = 0;
    for (auto _ : state) {
        first_model += open_timed(window, folder, state);
    }
    report_first_model(state, first_model);
    state.counters["files"] = double(window.session().dffs().size() + window.session().txds().size());
    state.counters["read"] = double(window.session().indexer()->last_read());
}

// A new window each time, so nothing of an earlier opening (the catalogue reading the folder
// in the background) shares the cores. state.range(1): 0, no names kept (a user's first
// opening of the folder); 1, the names of the opening before kept (the program started again
// on the folder it showed last). Warm file cache either way.
void BM_FirstOpeningInANewWindow(benchmark::State& state) {
    const QString folder = scale_folder(state.range(0));
    const bool kept = state.range(1) == 1;
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    if (kept) {
        kolvane::MainWindow window(QString(), &settings);
        window.show();
        open_and_wait(window, folder, state);
    }
    double first_model = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        if (!kept) forget_stored_names();
        kolvane::MainWindow window(QString(), &settings);
        window.show();
        QApplication::processEvents();
        first_model += open_timed(window, folder, state);
        read = window.session().indexer()->last_read();
    }
    report_first_model(state, first_model);
    state.counters["read"] = double(read);
}

}  // namespace

BENCHMARK(BM_FirstOpeningInANewWindow)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenFolderToFirstTexturedModel)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const bench::OwnCacheFolder cache;
    kolvane::use_default_surface_format(4);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
