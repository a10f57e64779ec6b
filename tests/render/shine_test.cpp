// Shine against real pixels: an environment-mapped material seen at a grazing angle is brighter
// than the same material without it, more so than seen face-on, and not at all with shine off.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <memory>

#include "render/renderer.h"
#include "render/thumbnail_renderer.h"

namespace {

using namespace kolvane;

constexpr int SIDE = 64;

// A 2 x 2 floor in the XY plane of a Z-up world, its normals up, in mid grey.
rw::Model floor_model(std::optional<rw::EnvironmentMap> environment) {
    rw::Model model;
    rw::Geometry g;
    g.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    rw::Material m;
    m.colour = {128, 128, 128, 255};
    m.shine.environment = environment;
    g.materials = {m};
    model.geometries = {g};
    return model;
}

class ShineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        context.setFormat(format);
        ASSERT_TRUE(surface->isValid());
        ASSERT_TRUE(context.create());
        ASSERT_TRUE(context.makeCurrent(surface.get()));
        fbo = std::make_unique<QOpenGLFramebufferObject>(SIDE, SIDE, QOpenGLFramebufferObject::Depth);
        ASSERT_TRUE(fbo->isValid());
        ASSERT_TRUE(renderer.initialise()) << renderer.program_error();
    }
    void TearDown() override {
        renderer.release();
        fbo.reset();
        context.doneCurrent();
    }

    // The grey sum of the pixel at the centre, where the camera looks, from `pitch` degrees above
    // the floor.
    int centre(const rw::Model& model, double pitch) {
        renderer.set_model(&model);
        Camera camera;
        camera.yaw = 30;
        camera.pitch = pitch;
        camera.distance = 3;
        fbo->bind();
        QOpenGLContext::currentContext()->functions()->glViewport(0, 0, SIDE, SIDE);
        renderer.paint({0, 0, 0, 1}, frame_matrices(camera, model_matrix(up_axis_rotation(UpAxis::z)), SIDE, SIDE),
                       false);
        const QImage image = fbo->toImage();
        fbo->release();
        const QRgb c = image.pixel(SIDE / 2, SIDE / 2);
        return qRed(c) + qGreen(c) + qBlue(c);
    }

    std::unique_ptr<QOffscreenSurface> surface = make_offscreen_surface();
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    Renderer renderer;
};

TEST_F(ShineTest, EnvironmentMapBrightensMostAtGrazingAngles) {
    const rw::Model plain = floor_model(std::nullopt);
    const rw::Model shiny = floor_model(rw::EnvironmentMap{0.5f, false, ""});
    const int grazing_plain = centre(plain, 8), grazing_shiny = centre(shiny, 8);
    const int facing_plain = centre(plain, 80), facing_shiny = centre(shiny, 80);
    ASSERT_GT(grazing_plain, 3 * 60);  // the floor is there, lit
    EXPECT_EQ(facing_plain, grazing_plain);  // a fixed light: the same grey from anywhere
    EXPECT_GE(grazing_shiny - grazing_plain, 3 * 30);
    EXPECT_GT(facing_shiny, facing_plain);
    EXPECT_GT(grazing_shiny - grazing_plain, 2 * (facing_shiny - facing_plain));

    renderer.set_shine(false);
    EXPECT_EQ(centre(shiny, 8), grazing_plain);
}

}  // namespace
