// Thumbnails as the gallery makes them. Needs a display (run under xvfb-run).
// - BM_DrawThumbnail: one model read, its dictionary read and decoded, drawn off screen; models of
//   1,000 to 40,000 triangles with 256 to 2,048 pixel DXT textures. items_per_second is
//   thumbnails per second; the third argument 0 reads and decodes without drawing, to show
//   where the time goes.
// - BM_ShineFrame: one frame of a 35,000-triangle model whose every material carries an
//   environment map and a specular level, drawn at 1280 x 800 as the view draws it, with shine
//   off (0) and on (1): what reflections and highlights add to a frame.
// - BM_CollisionFrame: one frame of the same model with a collision entry of 29,768 faces (a
//   terrain-like mesh of eight materials) applied, hidden (0) and drawn (1): what the overlay adds
//   to a frame once it is uploaded.
// - BM_CollisionApply: applying that entry: its overlay built (0; on the model's worker in the
//   window), and built and uploaded (1), the one upload an entry costs.
// The gallery as a whole, cold and warm, is window_gallery_bench's.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/collision_view.h"
#include "render/renderer.h"
#include "render/thumbnail_renderer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"

namespace {

using namespace kolvane;

// A model of about `triangles` triangles over four textures, and its dictionary of DXT textures
// `side` pixels square (the last two a quarter of that), as skins and vehicles have.
void write_pair(const std::string& base, int index, int triangles, int side) {
    const std::string prefix = "m" + std::to_string(index) + "_tex";
    const auto cols = std::uint32_t(std::max(8, triangles / 2 / 24));
    rwtest::write_file(base + "model" + std::to_string(index) + ".dff",
                       rwtest::build_dff(rwtest::grid_model(cols, 24, 4, prefix)));
    std::vector<rwtest::TextureDesc> textures;
    for (int t = 0; t < 4; ++t) {
        const int s = t < 2 ? side : std::max(8, side / 4);
        textures.push_back(rwtest::make_texture(prefix + std::to_string(t), t == 3 ? "DXT5" : "DXT1",
                                                rwtest::test_pattern(s, s, std::uint32_t(index * 10 + t), t == 3), s,
                                                s, true));
    }
    rwtest::write_file(base + "dict" + std::to_string(index) + ".txd", rwtest::build_txd(textures));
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

// Frames of `model` at 1280 x 800, framed as the view frames it, after `prepare` has set up the
// renderer; each frame waits for the driver.
void time_frames(benchmark::State& state, const rw::Model& model, const std::function<void(Renderer&)>& prepare) {
    const auto surface = make_offscreen_surface();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(surface.get())) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    constexpr int W = 1280, H = 800;
    {
        QOpenGLFramebufferObject fbo(W, H, QOpenGLFramebufferObject::Depth);
        Renderer renderer;
        if (!renderer.initialise()) {
            state.SkipWithError("no OpenGL 3.3 core");
            return;
        }
        renderer.set_model(&model);
        prepare(renderer);
        Camera camera;
        frame_camera(camera, model.bounds(), up_axis_rotation(UpAxis::z));
        const FrameMatrices m = frame_matrices(camera, model_matrix(up_axis_rotation(UpAxis::z)), W, H);
        QOpenGLFunctions* gl = context.functions();
        fbo.bind();
        gl->glViewport(0, 0, W, H);
        for (auto _ : state) {
            renderer.paint({0.1f, 0.1f, 0.12f, 1}, m, false);
            gl->glFinish();
        }
        fbo.release();
        renderer.release();
    }
    context.doneCurrent();
    state.counters["triangles"] = double(model.stats().triangles);
}

rw::Model shiny_model() {
    rwtest::ModelDesc desc = rwtest::grid_model(730, 24, 4, "paint");  // 35,040 triangles
    for (rwtest::GeometryDesc& g : desc.geometries)
        g.material_plugins.assign(g.materials.size(), {rwtest::environment_map_plugin(0.5f), rwtest::reflection_plugin(),
                                                       rwtest::specular_plugin(0.6f)});
    return rw::Model("shine.dff", rwtest::build_dff(desc));
}

void BM_ShineFrame(benchmark::State& state) {
    const bool shine = state.range(0) != 0;
    time_frames(state, shiny_model(), [&](Renderer& renderer) { renderer.set_shine(shine); });
    state.SetLabel(shine ? "shine on" : "shine off");
}

// A rolling terrain-like mesh over the model's box, 123 x 123 vertices, its rows in eight
// materials: 29,768 faces, about the largest real entry.
rw::ColEntry large_entry(const rw::Bounds& box) {
    constexpr int N = 123;
    rw::ColEntry e;
    e.version = rw::ColVersion::col3;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            const double u = double(i) / (N - 1), v = double(j) / (N - 1);
            e.vertices.push_back({float(box.min[0] + u * (box.max[0] - box.min[0])),
                                  float(box.min[1] + v * (box.max[1] - box.min[1])),
                                  float(box.max[2] + 0.1 * std::sin(12 * u) * std::cos(9 * v))});
        }
    for (int j = 0; j + 1 < N; ++j)
        for (int i = 0; i + 1 < N; ++i) {
            const auto at = [&](int x, int y) { return std::uint32_t(y * N + x); };
            const auto material = std::uint8_t(j * 8 / (N - 1));
            e.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, material, 0});
            e.faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, material, 0});
        }
    e.face_count = e.faces.size();
    return e;
}

void BM_CollisionFrame(benchmark::State& state) {
    const bool drawn = state.range(0) != 0;
    const rw::Model model = shiny_model();
    const CollisionOverlay overlay = build_overlay(large_entry(model.bounds()));
    time_frames(state, model, [&](Renderer& renderer) {
        renderer.set_collision(&overlay);
        renderer.set_collision_visible(drawn);
    });
    state.SetLabel(drawn ? "collision drawn" : "collision hidden");
    state.counters["faces"] = double(overlay.triangle_vertices() / 3);
}

void BM_CollisionApply(benchmark::State& state) {
    const rw::Model model = shiny_model();
    const rw::ColEntry entry = large_entry(model.bounds());
    const auto surface = make_offscreen_surface();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(surface.get())) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    {
        Renderer renderer;
        if (!renderer.initialise()) {
            state.SkipWithError("no OpenGL 3.3 core");
            return;
        }
        const bool upload = state.range(0) != 0;
        for (auto _ : state) {
            const CollisionOverlay overlay = build_overlay(entry);
            if (!upload) continue;
            renderer.set_collision(&overlay);
            context.functions()->glFinish();
        }
        renderer.release();
    }
    context.doneCurrent();
    state.counters["faces"] = double(entry.faces.size());
}

}  // namespace

BENCHMARK(BM_ShineFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollisionFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollisionApply)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawThumbnail)
    ->ArgsProduct({{1000}, {256}, {1, 0}})
    ->ArgsProduct({{2000}, {512}, {1, 0}})
    ->ArgsProduct({{17000}, {1024}, {1, 0}})
    ->ArgsProduct({{40000}, {2048}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    use_default_surface_format();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
