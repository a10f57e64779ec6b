// Opening a large cache folder in the real window: from the folder's opening (listing,
// indexing every dictionary) to the first model drawn with its best dictionary applied. The
// folder comes from make_scale_cache (KOLVANE_SCALE_DIR/COUNT, as scale_bench.sh writes it),
// so it holds about as many dictionaries as models. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <string>

#include "viewer/main_window.h"

namespace {

QString scale_folder(std::int64_t count) {
    const char* root = std::getenv("KOLVANE_SCALE_DIR");
    return QString::fromStdString(std::string(root ? root : "/tmp/kolvane-scale") + "/" + std::to_string(count));
}

// Opens the folder and waits until its first model is on screen; that time is the iteration's.
void open_timed(kolvane::MainWindow& window, const QString& folder, benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    window.set_folder(folder);
    window.view->repaint();
    window.view->makeCurrent();
    window.view->context()->functions()->glFinish();
    window.view->doneCurrent();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!window.model || !window.view->texdict() || !window.view->texdict()->error.empty())
        state.SkipWithError("the first model was not drawn textured");
}

// One opening first warms the file cache; the runs timed after it are warm.
void BM_OpenFolderToFirstTexturedModel(benchmark::State& state) {
    const QString folder = scale_folder(state.range(0));
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    kolvane::MainWindow window(QString(), &settings);
    window.show();
    QApplication::processEvents();
    window.set_folder(folder);
    for (auto _ : state) {
        open_timed(window, folder, state);
    }
    state.counters["files"] = double(window.dffs.size() + window.txds.size());
}

// A new window each time, so nothing of an earlier opening (the catalogue reading the folder
// in the background) shares the cores: a user's first opening of the folder, warm file cache.
void BM_FirstOpeningInANewWindow(benchmark::State& state) {
    const QString folder = scale_folder(state.range(0));
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    for (auto _ : state) {
        kolvane::MainWindow window(QString(), &settings);
        window.show();
        QApplication::processEvents();
        open_timed(window, folder, state);
    }
}

}  // namespace

BENCHMARK(BM_FirstOpeningInANewWindow)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenFolderToFirstTexturedModel)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    kolvane::use_default_surface_format(4);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
