// Thumbnails as the gallery makes them. Needs a display (run under xvfb-run).
// - BM_DrawThumbnail: one model read, its dictionary read and decoded, drawn off screen; models of
//   1,000 to 40,000 triangles with 256 to 2,048 pixel DXT textures. items_per_second is
//   thumbnails per second; the third argument 0 reads and decodes without drawing, to show
//   where the time goes.
// - BM_FirstScreenful: a fresh service on an empty disk cache asked for a screenful of a folder:
//   the time until the last of them arrives, thread and context start-up included.
// - BM_WarmGallery: a fresh service with every model of a 1,000-model folder in the disk cache,
//   asked for all of them: the time until the last arrives.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "render/thumbnail_renderer.h"
#include "render/thumbnail_service.h"
#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"

namespace {

using namespace kolvane;

constexpr int SCREENFUL = 24;
constexpr int GALLERY = 1000;

// A model of about `triangles` triangles over four textures, and its dictionary of DXT textures
// `side` pixels square (the last two a quarter of that), as skins and vehicles have.
void write_pair(const std::string& base, int index, int triangles, int side) {
    const std::string prefix = "m" + std::to_string(index) + "_tex";
    const auto cols = std::uint32_t(std::max(8, triangles / 2 / 24));
    rwtest::write_file(base + "model" + std::to_string(index) + ".dff",
                       rwtest::build_dff(rwtest::grid_model(cols, 24, 4, prefix)));
    std::vector<rwtest::TextureSpec> textures;
    for (int t = 0; t < 4; ++t) {
        const int s = t < 2 ? side : std::max(8, side / 4);
        textures.push_back(rwtest::make_texture(prefix + std::to_string(t), t == 3 ? "DXT5" : "DXT1",
                                                rwtest::test_pattern(s, s, std::uint32_t(index * 10 + t), t == 3), s,
                                                s, true));
    }
    rwtest::write_file(base + "dict" + std::to_string(index) + ".txd", rwtest::build_txd(textures));
}

std::vector<ThumbnailJob> jobs_of(const QString& dir, int models, int dicts) {
    std::vector<ThumbnailJob> jobs;
    for (int i = 0; i < models; ++i)
        jobs.push_back({dir + "/model" + QString::number(i) + ".dff", dir + "/dict" + QString::number(i % dicts) + ".txd"});
    return jobs;
}

// One run of a fresh service, as when the gallery opens: from making it until every job of the
// folder has an answer. Sets the iteration's time and counts what came and what failed.
void time_service(benchmark::State& state, const QString& folder, const QString& cache,
                  const std::vector<ThumbnailJob>& jobs) {
    ThumbnailOptions options;
    options.cache_folder = cache;
    QElapsedTimer timer;
    timer.start();
    ThumbnailService service(options);
    QSignalSpy spy(&service, &ThumbnailService::thumbnail_ready);
    service.reset(folder);
    service.request(jobs);
    while (spy.count() < int(jobs.size()))
        if (!spy.wait(60000)) break;
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    int failed = 0;
    for (const auto& args : spy) failed += args[2].toString().isEmpty() ? 0 : 1;
    state.counters["delivered"] = spy.count();
    state.counters["failed"] = failed;
}

void BM_DrawThumbnail(benchmark::State& state) {
    const int triangles = int(state.range(0)), side = int(state.range(1));
    const bool draw = state.range(2) != 0;
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    write_pair(base, 0, triangles, side);
    const auto surface = make_offscreen_surface();
    auto renderer = std::make_unique<ThumbnailRenderer>(surface.get());
    if (!renderer->setup_error().empty()) {
        state.SkipWithError(renderer->setup_error().c_str());
        return;
    }
    std::uint64_t drawn_triangles = 0;
    for (auto _ : state) {
        const rw::Model model(base + "model0.dff");
        const auto dict = std::make_shared<const rw::TextureDict>(base + "dict0.txd");
        if (draw) {
            const QImage image = renderer->render(model, dict, THUMBNAIL_SIZE, default_thumbnail_background());
            benchmark::DoNotOptimize(image.constBits());
        }
        drawn_triangles = model.stats().triangles;
    }
    state.counters["triangles"] = double(drawn_triangles);
    state.SetItemsProcessed(state.iterations());
    renderer.reset();
}

void BM_FirstScreenful(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    const int tris[] = {2000, 17000, 1000, 5000, 40000, 2500};
    const int sides[] = {512, 1024, 256, 512, 2048, 512};
    for (int i = 0; i < SCREENFUL; ++i) write_pair(base, i, tris[i % 6], sides[i % 6]);
    for (auto _ : state) {
        QTemporaryDir cache;
        time_service(state, dir.path(), cache.path(), jobs_of(dir.path(), SCREENFUL, SCREENFUL));
    }
}

void BM_WarmGallery(benchmark::State& state) {
    // Realistic file sizes matter here (every model and dictionary is read and hashed); the
    // pictures in the cache are made directly, since drawing 1,000 models is the other benchmarks'.
    static QTemporaryDir dir, cache;
    static const bool written = [] {
        const std::string base = dir.path().toStdString() + "/";
        const int tris[] = {2000, 1000, 5000, 17000, 2500};
        for (int i = 0; i < GALLERY; ++i) {
            const std::string prefix = "m" + std::to_string(i) + "_tex";
            const auto cols = std::uint32_t(tris[i % 5] / 2 / 24);
            rwtest::write_file(base + "model" + std::to_string(i) + ".dff",
                               rwtest::build_dff(rwtest::grid_model(cols, 24, 4, prefix)));
        }
        for (int d = 0; d < GALLERY / 4; ++d) {
            rwtest::DictPlan plan;
            plan.seed = std::uint32_t(d + 1);
            rwtest::write_file(base + "dict" + std::to_string(d) + ".txd", rwtest::realistic_txd(plan));
        }
        ThumbnailCache store(cache.path());
        QImage picture(THUMBNAIL_SIZE, THUMBNAIL_SIZE, QImage::Format_RGB32);
        for (const ThumbnailJob& job : jobs_of(dir.path(), GALLERY, GALLERY / 4)) {
            picture.fill(QColor::fromRgb(qHash(job.model_path)));
            ThumbnailKey key;
            key.model_digest = content_digest(rw::read_file_bytes(job.model_path.toStdString()));
            key.dict_digest = content_digest(rw::read_file_bytes(job.dict_path.toStdString()));
            key.size = THUMBNAIL_SIZE;
            key.background = default_thumbnail_background();
            store.store(key, picture);
        }
        return true;
    }();
    (void)written;
    for (auto _ : state) time_service(state, dir.path(), cache.path(), jobs_of(dir.path(), GALLERY, GALLERY / 4));
}

}  // namespace

BENCHMARK(BM_DrawThumbnail)
    ->ArgsProduct({{1000}, {256}, {1, 0}})
    ->ArgsProduct({{2000}, {512}, {1, 0}})
    ->ArgsProduct({{17000}, {1024}, {1, 0}})
    ->ArgsProduct({{40000}, {2048}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenful)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmGallery)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    use_default_surface_format();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
