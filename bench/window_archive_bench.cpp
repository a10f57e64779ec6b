// Opening an IMG archive against opening a folder of the same files, in the real window: from
// the opening to the first model on screen, and on to that model drawn with its best
// dictionary. The folder is a scale cache of 20,000 files (about the game's own gta3.img);
// the archive holds the same names and bytes, its entries of one pool file sharing their
// sectors as the folder's hard links share their data, so both hold the same bytes in the
// file cache. Both are made under KOLVANE_SCALE_DIR (default /tmp/kolvane-scale) when missing.
// Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "core/listing.h"
#include "rw/files.h"
#include "fixtures/img_writer.h"
#include "scale_cache.h"
#include "window_bench.h"

namespace {

namespace fs = std::filesystem;

constexpr long ENTRIES = 20000;

std::string scale_root() {
    const char* root = std::getenv("KOLVANE_SCALE_DIR");
    return root ? root : "/tmp/kolvane-scale";
}

// The folder as scale_bench.sh makes it (the same marker), so either may make it first.
std::string scale_folder() {
    const fs::path dir = fs::path(scale_root()) / std::to_string(ENTRIES);
    if (!fs::exists(dir / ".complete-2")) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (bench::make_scale_cache(dir, ENTRIES) != 0) return {};
        std::ofstream(dir / ".complete-2").put('\n');
    }
    return dir.string();
}

// The folder's files as a version 2 archive, in the folder's order: the first entry of each
// pool file carries its bytes, the later ones point at the same sectors.
std::string scale_archive(const std::string& folder) {
    const fs::path img = fs::path(scale_root()) / ("archive-" + std::to_string(ENTRIES) + "-1.img");
    if (fs::exists(img)) return img.string();
    const kolvane::FolderListing listing = kolvane::list_folder(folder);
    std::vector<std::string> files = listing.dffs;
    files.insert(files.end(), listing.txds.begin(), listing.txds.end());
    rwtest::ImgDesc desc;
    const auto sectors = [](std::uint64_t bytes) { return std::uint32_t((bytes + rwtest::SECTOR - 1) / rwtest::SECTOR); };
    std::uint32_t next = sectors(8 + 32 * files.size());
    std::map<std::pair<dev_t, ino_t>, std::pair<std::uint32_t, std::uint32_t>> placed;  // offset, size
    for (const std::string& path : files) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {};
        rwtest::ImgEntryDesc entry;
        entry.name = rw::file_name_of(path);
        const auto [at, fresh] = placed.try_emplace({st.st_dev, st.st_ino}, next, sectors(std::uint64_t(st.st_size)));
        if (fresh) {
            std::ifstream in(path, std::ios::binary);
            entry.data.assign(std::istreambuf_iterator<char>(in), {});
            next += at->second.second;
        }
        entry.offset = at->second.first;
        entry.size = at->second.second;
        desc.entries.push_back(std::move(entry));
    }
    const fs::path part = img.string() + ".part";
    rwtest::write_file(part.string(), rwtest::build_img_v2(desc));
    fs::rename(part, img);
    return img.string();
}

void draw_now(kolvane::MainWindow& window) {
    window.view()->repaint();
    window.view()->makeCurrent();
    window.view()->context()->functions()->glFinish();
    window.view()->doneCurrent();
}

// A new window each time, as a user starting the program on it, with the names kept from the
// opening before and a warm file cache. state.range(0): 0 the folder, 1 the archive. The
// iteration's time is the one to the first model on screen; the textured one is a counter.
void BM_OpenToFirstModel(benchmark::State& state) {
    const std::string folder = scale_folder();
    const std::string source = state.range(0) == 0 ? folder : scale_archive(folder);
    if (folder.empty() || source.empty()) {
        state.SkipWithError("could not make the folder or the archive");
        return;
    }
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.path() + "/settings.ini", QSettings::IniFormat);
    const auto open = [&](double& first_ms, double& textured_s) {
        using clock = std::chrono::steady_clock;
        kolvane::MainWindow window(QString(), &settings);
        window.show();
        QApplication::processEvents();
        const auto start = clock::now();
        window.set_folder(QString::fromStdString(source));
        draw_now(window);
        first_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        while (window.session().index_pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        draw_now(window);
        textured_s = std::chrono::duration<double>(clock::now() - start).count();
        if (window.session().dffs().size() + window.session().txds().size() != std::size_t(ENTRIES) || !window.session().model())
            state.SkipWithError("the first model was not shown");
    };
    double first_ms = 0, textured_s = 0, textured_total = 0;
    open(first_ms, textured_s);  // warms the file cache and keeps the names
    for (auto _ : state) {
        open(first_ms, textured_s);
        state.SetIterationTime(first_ms / 1e3);
        textured_total += textured_s;
    }
    state.counters["textured_s"] = benchmark::Counter(textured_total, benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(0) == 0 ? "folder" : "archive");
}

// Listing alone: the folder's directory against the archive's one read.
void BM_ListSource(benchmark::State& state) {
    const std::string folder = scale_folder();
    const std::string source = state.range(0) == 0 ? folder : scale_archive(folder);
    std::size_t listed = 0;
    for (auto _ : state) {
        const kolvane::FolderListing listing = kolvane::list_source(source);
        listed = listing.dffs.size() + listing.txds.size();
    }
    if (listed != std::size_t(ENTRIES)) state.SkipWithError("not every file listed");
    state.SetLabel(state.range(0) == 0 ? "folder" : "archive");
}

}  // namespace

BENCHMARK(BM_ListSource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstModel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const bench::OwnCacheFolder cache;
    kolvane::use_default_surface_format(4);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
