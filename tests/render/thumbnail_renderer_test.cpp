// Thumbnails drawn off screen against real pixels: the model's texture on the background, and
// exactly the frame the viewport shows for the same model after the window's framing.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QSurfaceFormat>
#include <QtWidgets/qtestsupport_widgets.h>
#include <cmath>
#include <limits>
#include <memory>

#include "fixtures/dff_writer.h"
#include "render/thumbnail_renderer.h"
#include "app/viewport.h"

namespace {

using namespace kolvane;

constexpr int SIDE = 96;
const std::array<int, 3> BACKGROUND{10, 20, 30};

// A 2 x 2 square standing in the XZ plane, and a smaller one in front of it.
rw::Geometry square(float y, float half, std::uint32_t material) {
    rw::Geometry g;
    g.vertices = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    g.triangles = {{0, 1, 2, material}, {0, 2, 3, material}};
    return g;
}

std::shared_ptr<rw::Model> square_model(rw::Material mat) {
    auto model = std::make_shared<rw::Model>();
    rw::Geometry g = square(0, 1, 0);
    g.materials = {std::move(mat)};
    model->geometries = {g};
    return model;
}

std::shared_ptr<rw::TextureDict> uniform_dict(std::string name, rw::Rgba8 rgba) {
    auto dict = std::make_shared<rw::TextureDict>();
    rw::Texture t;
    t.name = std::move(name);
    t.width = t.height = 4;
    for (int i = 0; i < 16; ++i) t.rgba.insert(t.rgba.end(), rgba.begin(), rgba.end());
    dict->textures = {t};
    return dict;
}

// Both faces of the square are lit alike by the fixed light; it faces along Y.
std::array<double, 3> lit(rw::Rgba8 c) {
    const double l = std::sqrt(0.4 * 0.4 + 0.7 * 0.7 + 0.55 * 0.55);
    const double d = 0.7 / l * 0.55 + 0.45;
    return {c[0] * d, c[1] * d, c[2] * d};
}

void expect_colour(QRgb got, std::array<double, 3> want, double tolerance = 2.0) {
    EXPECT_NEAR(qRed(got), want[0], tolerance);
    EXPECT_NEAR(qGreen(got), want[1], tolerance);
    EXPECT_NEAR(qBlue(got), want[2], tolerance);
}

class ThumbnailRendererTest : public ::testing::Test {
protected:
    std::unique_ptr<QOffscreenSurface> surface = make_offscreen_surface();
    std::unique_ptr<ThumbnailRenderer> renderer = std::make_unique<ThumbnailRenderer>(surface.get());
    void TearDown() override { renderer.reset(); }
};

TEST_F(ThumbnailRendererTest, ModelIsDrawnInItsTextureColoursOnTheBackground) {
    ASSERT_EQ(renderer->setup_error(), "");
    const rw::Rgba8 paint{200, 40, 30, 255};
    const auto model = square_model(rw::Material{{255, 255, 255, 255}, "Paint", ""});
    const struct {
        const char* name;
        std::shared_ptr<const rw::TextureDict> dict;
        std::array<double, 3> centre;
    } cases[] = {
        {"textured, names differ in case", uniform_dict("PAINT", paint), lit(paint)},
        {"no dictionary: material colour", nullptr, lit({255, 255, 255, 255})},
        {"dictionary with an error: material colour",
         [&] {
             auto d = uniform_dict("paint", paint);
             d->error = "format: not a texture dictionary";
             d->textures.clear();
             return d;
         }(),
         lit({255, 255, 255, 255})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = renderer->render(*model, c.dict, SIDE, BACKGROUND);
        ASSERT_EQ(image.size(), QSize(SIDE, SIDE));
        expect_colour(image.pixel(SIDE / 2, SIDE / 2), c.centre);
        expect_colour(image.pixel(1, 1), {10, 20, 30}, 0);
        expect_colour(image.pixel(SIDE - 2, SIDE - 2), {10, 20, 30}, 0);
        EXPECT_FALSE(image.hasAlphaChannel());
    }

    auto broken = square_model(rw::Material{paint, "", ""});
    broken->error = "format: no clump";
    const QImage empty = renderer->render(*broken, nullptr, SIDE, BACKGROUND);
    ASSERT_EQ(empty.size(), QSize(SIDE, SIDE));
    expect_colour(empty.pixel(SIDE / 2, SIDE / 2), {10, 20, 30}, 0);
}

// Vertices no triangle uses, far away or not finite, are left out of the framing: the square
// fills the picture as it does without them.
TEST_F(ThumbnailRendererTest, UnusedVerticesDoNotShrinkTheModel) {
    ASSERT_EQ(renderer->setup_error(), "");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto covered = [&](const rw::Model& model) {
        const QImage image = renderer->render(model, nullptr, SIDE, BACKGROUND);
        int drawn = 0;
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) drawn += image.pixel(x, y) != qRgb(10, 20, 30);
        return double(drawn) / (SIDE * SIDE);
    };
    const auto clean = square_model(rw::Material{{255, 255, 255, 255}, "", ""});
    auto littered = square_model(rw::Material{{255, 255, 255, 255}, "", ""});
    auto& vertices = littered->geometries[0].vertices;
    vertices.insert(vertices.begin(), {{1e26f, -3e25f, 8e25f}, {nan, 0, nan}, {-4e20f, 0, 0}});
    for (auto& t : littered->geometries[0].triangles)
        for (int k = 0; k < 3; ++k) t[std::size_t(k)] += 3;
    const double want = covered(*clean);
    EXPECT_GT(want, 0.2);
    EXPECT_NEAR(covered(*littered), want, 0.01);
}

// The shader discards by the cut-off the glTF export writes as alphaCutoff: a texel just below
// it leaves the background, one just above it is drawn.
TEST_F(ThumbnailRendererTest, TexelsBelowTheAlphaCutOffAreNotDrawn) {
    ASSERT_EQ(renderer->setup_error(), "");
    const auto model = square_model(rw::Material{{255, 255, 255, 255}, "paint", ""});
    const int edge = int(ALPHA_CUTOFF * 255.0f);
    const QImage below = renderer->render(*model, uniform_dict("paint", {200, 40, 30, std::uint8_t(edge - 2)}), SIDE, BACKGROUND);
    expect_colour(below.pixel(SIDE / 2, SIDE / 2), {10, 20, 30}, 0);
    const QImage above = renderer->render(*model, uniform_dict("paint", {200, 40, 30, std::uint8_t(edge + 3)}), SIDE, BACKGROUND);
    EXPECT_GT(qRed(above.pixel(SIDE / 2, SIDE / 2)), 20);
}

// A vehicle's thumbnail is painted as the view paints it: with both body colours blue, the body
// in the middle of the picture is blue, lit, and none of the placeholder green shows anywhere.
TEST_F(ThumbnailRendererTest, VehicleIsPaintedInTheBodyColours) {
    const rw::Model model("kart.dff", rwtest::build_dff(rwtest::vehicle_model()));
    ASSERT_EQ(model.error, "");
    const BodyColours blue{{20, 40, 230, 255}, {20, 40, 230, 255}};
    const QImage image = renderer->render(model, nullptr, SIDE, BACKGROUND, blue);
    ASSERT_FALSE(image.isNull());
    const QRgb middle = image.pixel(SIDE / 2, SIDE / 2);
    EXPECT_GT(qBlue(middle), 100) << std::hex << middle;
    EXPECT_LT(qRed(middle), 30) << std::hex << middle;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_FALSE(qGreen(p) > 120 && qGreen(p) > 2 * qRed(p) && qGreen(p) > 2 * qBlue(p)) << x << ", " << y;
        }
}

TEST_F(ThumbnailRendererTest, SameFrameAsTheViewportAfterLoading) {
    // Two squares, the front one translucent and untextured, the back one textured, standing
    // tall along Y so the up axis is guessed and the camera framed as the window does.
    auto model = std::make_shared<rw::Model>();
    rw::Geometry back = square(0, 1, 0), front = square(-0.5f, 0.5f, 1);
    for (auto* g : {&back, &front})
        for (auto& v : g->vertices) v = {v[0], v[2] * 2.0f, v[1]};
    back.materials = front.materials = {{{255, 255, 255, 255}, "wall", ""}, {{40, 90, 250, 128}, "", ""}};
    // Skinned without named bones: the guess goes by the proportions.
    back.skin = rw::Skin{};
    model->geometries = {back, front};
    const auto dict = uniform_dict("wall", {230, 200, 20, 255});

    const QImage thumbnail = renderer->render(*model, dict, SIDE, BACKGROUND);
    ASSERT_FALSE(thumbnail.isNull());

    // The thumbnail is drawn larger without multisampling and scaled down; so is the view here.
    Viewport view;
    QSurfaceFormat format = view.format();
    format.setSamples(0);
    view.setFormat(format);
    view.setFixedSize(SIDE * THUMBNAIL_SUPERSAMPLE, SIDE * THUMBNAIL_SUPERSAMPLE);
    view.set_background_rgb(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2]);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ViewState state{model, dict, guess_up_axis(*model), false};
    ASSERT_EQ(state.up_axis, UpAxis::y);
    view.show_model(state);
    view.frame_model();
    view.set_view(ViewName::iso);
    const QImage shown = downsample(view.grabFramebuffer().convertToFormat(QImage::Format_RGB32), SIDE);
    ASSERT_EQ(shown.size(), thumbnail.size());

    int differing = 0, covered = 0;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const QRgb a = shown.pixel(x, y), b = thumbnail.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                std::abs(qBlue(a) - qBlue(b)) > 2)
                ++differing;
            if (b != qRgb(10, 20, 30)) ++covered;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(covered, SIDE * SIDE / 10);  // the model is really there
}

}  // namespace

namespace {

rw::Texture texture_of(int width, int height) {
    rw::Texture t;
    t.name = "t" + std::to_string(width) + "x" + std::to_string(height);
    t.width = width;
    t.height = height;
    t.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    // Columns alternate black and white, so every 2 x 2 average is mid-grey.
    for (std::size_t i = 0; i < t.rgba.size(); ++i) t.rgba[i] = (i / 4) % 2 == 0 ? 0 : 255;
    return t;
}

TEST(ThumbnailTextures, LargeTexturesAreHalvedUntilTheyFitAndSmallOnesKept) {
    auto dict = std::make_shared<rw::TextureDict>();
    dict->textures = {texture_of(1024, 512), texture_of(300, 100), texture_of(256, 256), texture_of(2048, 1)};
    const auto reduced = thumbnail_textures(dict, 256);
    ASSERT_NE(reduced, dict);
    const std::pair<int, int> sizes[] = {{256, 128}, {150, 50}, {256, 256}, {256, 1}};
    ASSERT_EQ(reduced->textures.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const rw::Texture& t = reduced->textures[i];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.name, dict->textures[i].name);
        EXPECT_EQ(std::pair(t.width, t.height), sizes[i]);
        ASSERT_EQ(t.rgba.size(), std::size_t(t.width) * std::size_t(t.height) * 4);
    }
    // Averaged, not picked: the stripes become grey.
    EXPECT_EQ(reduced->textures[0].rgba[0], 128);
    EXPECT_EQ(reduced->textures[2].rgba, dict->textures[2].rgba);  // small enough: as it was
    // Nothing to reduce, or nothing readable: the same dictionary.
    auto small = std::make_shared<rw::TextureDict>();
    small->textures = {texture_of(64, 64)};
    EXPECT_EQ(thumbnail_textures(small, 256), small);
    auto broken = std::make_shared<rw::TextureDict>();
    broken->error = "truncated: x";
    EXPECT_EQ(thumbnail_textures(broken, 256), broken);
    EXPECT_EQ(thumbnail_textures(nullptr, 256), nullptr);
}

}  // namespace
