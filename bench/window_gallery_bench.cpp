// The gallery of a folder of 1,000 cache-like models in the real window, its catalogue read:
// - BM_GalleryCold, on an empty thumbnail cache: from opening the gallery until every cell in
//   view has its picture (the benchmark's time, and screenful_ms), then until all fifty distinct
//   models are drawn and stored; thumbnails_per_s is fifty over that time (the copies of a model
//   already drawn are cache hits on the way and are not counted).
// - BM_GalleryWarm, with every picture in the cache: from opening the gallery until all 1,000
//   cells have their pictures, the processor time all threads spent on it (cpu_ms) and the GUI
//   thread's share (gui_cpu_ms), and the longest the window's event loop stalled meanwhile.
// Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "session/thumbnail_cache.h"
#include "render/thumbnail_service.h"
#include "session/catalogue.h"
#include "session/paths.h"
#include "app/gallery_window.h"
#include "app/main_window.h"
#include "window_bench.h"

namespace {

using namespace kolvane;

QString folder() {
    static QTemporaryDir dir;
    static const bool written = (bench::write_cache_like_folder(dir.path(), 1200 * 1024), true);
    (void)written;
    return dir.path();
}

// A window on the folder with its catalogue read, the gallery not yet open.
std::unique_ptr<MainWindow> open_window(QSettings& settings) {
    auto window = std::make_unique<MainWindow>(folder(), &settings);
    window->show();
    while (window->session().catalogue()->running()) bench::wait_for_events(50);
    return window;
}

// Opens the gallery; the set then gathers the models whose pictures came.
const QSet<QString>& open_gallery(MainWindow& window) {
    static QSet<QString> arrived;
    arrived.clear();
    window.open_gallery();
    QObject::connect(window.thumbnails(), &ThumbnailService::thumbnail_ready,
                     [](const QString& path, const QImage& image, const QString&) {
                         if (!image.isNull()) arrived.insert(path);
                     });
    return arrived;
}

qsizetype cache_entries() { return QDir(ThumbnailCache::default_folder()).entryList({"*.thumb"}, QDir::Files).size(); }

// Paths of the models whose cells are in view.
QSet<QString> cells_in_view(const GalleryWindow& gallery) {
    QSet<QString> paths;
    const QAbstractItemModel* cells = gallery.grid->model();
    const QRect view = gallery.grid->viewport()->rect();
    for (int row = 0; row < cells->rowCount(); ++row) {
        if (!gallery.grid->visualRect(cells->index(row, 0)).intersects(view)) continue;
        paths.insert(path_text(gallery.catalogue()->entries()[std::size_t(gallery.shown_models()[std::size_t(row)])].path));
    }
    return paths;
}

void BM_GalleryCold(benchmark::State& state) {
    QSettings settings(QDir::tempPath() + "/kolvane-gallery-bench.ini", QSettings::IniFormat);
    double screenful_ms = 0, per_second = 0;
    int screenful = 0;
    for (auto _ : state) {
        QDir(ThumbnailCache::default_folder()).removeRecursively();
        auto window = open_window(settings);
        const bench::GapMeter meter;
        const QSet<QString>& arrived = open_gallery(*window);
        QSet<QString> in_view;
        while (in_view.isEmpty() && meter.elapsed_s() < 10) {
            bench::wait_for_events(20);
            in_view = cells_in_view(*window->gallery());
        }
        while (!arrived.contains(in_view) && meter.elapsed_s() < 600)
            bench::wait_for_events(20);
        const double screen_s = meter.elapsed_s();
        while (cache_entries() < bench::FOLDER_DISTINCT && meter.elapsed_s() < 600)
            bench::wait_for_events(50);
        state.SetIterationTime(screen_s);
        screenful_ms = screen_s * 1e3;
        screenful = int(in_view.size());
        per_second = double(cache_entries()) / meter.elapsed_s();
    }
    state.counters["screenful_ms"] = screenful_ms;
    state.counters["cells_in_view"] = screenful;
    state.counters["thumbnails_per_s"] = per_second;
}

void BM_GalleryWarm(benchmark::State& state) {
    QSettings settings(QDir::tempPath() + "/kolvane-gallery-bench.ini", QSettings::IniFormat);
    {
        // Every picture drawn once (fifty distinct models) and stored.
        auto window = open_window(settings);
        window->open_gallery();
        const bench::GapMeter meter;
        while (cache_entries() < bench::FOLDER_DISTINCT && meter.elapsed_s() < 600)
            bench::wait_for_events(100);
    }
    double gap = 0, cpu_gap = 0, cpu_ms = 0, gui_cpu_ms = 0, first_gap = 0;
    int pictures = 0;
    for (auto _ : state) {
        auto window = open_window(settings);
        const double cpu_before = bench::process_cpu_ms(), gui_before = bench::thread_cpu_ms();
        const bench::GapMeter meter;
        const QSet<QString>& arrived = open_gallery(*window);
        while (arrived.size() < bench::FOLDER_MODELS && meter.elapsed_s() < 120)
            bench::wait_for_events(20);
        state.SetIterationTime(meter.elapsed_s());
        cpu_ms = bench::process_cpu_ms() - cpu_before;
        gui_cpu_ms = bench::thread_cpu_ms() - gui_before;
        gap = std::max(gap, meter.gap_ms());
        cpu_gap = std::max(cpu_gap, meter.cpu_gap_ms());
        first_gap = std::max(first_gap, meter.first_gap_ms());
        pictures = int(arrived.size());
    }
    state.counters["pictures"] = pictures;
    state.counters["cpu_ms"] = cpu_ms;  // all threads, the last run
    state.counters["gui_cpu_ms"] = gui_cpu_ms;  // the GUI thread's share
    state.counters["max_gap_ms"] = gap;
    state.counters["max_gap_cpu_ms"] = cpu_gap;
    state.counters["first_tick_ms"] = first_gap;
}

}  // namespace

BENCHMARK(BM_GalleryCold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryWarm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const bench::OwnCacheFolder cache;
    use_default_surface_format();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
