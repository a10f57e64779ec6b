// What the renderer's pixel tests draw with: an OpenGL 3.3 core context on an off-screen surface,
// a square framebuffer with depth, a renderer initialised in it, and a grey floor to draw.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <memory>
#include <optional>

#include "render/renderer.h"
#include "render/thumbnail_renderer.h"

namespace kolvane::test {

// A 2 x 2 floor in the XY plane of a Z-up world, its normals up, in mid grey.
inline rw::Model floor_model(std::optional<rw::EnvironmentMap> environment = std::nullopt) {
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

class OffscreenGl : public ::testing::Test {
protected:
    explicit OffscreenGl(int side) : side(side) {}
    void SetUp() override {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        context.setFormat(format);
        ASSERT_TRUE(surface->isValid());
        ASSERT_TRUE(context.create());
        ASSERT_TRUE(context.makeCurrent(surface.get()));
        fbo = std::make_unique<QOpenGLFramebufferObject>(side, side, QOpenGLFramebufferObject::Depth);
        ASSERT_TRUE(fbo->isValid());
        ASSERT_TRUE(renderer.initialise()) << renderer.program_error();
    }
    void TearDown() override {
        renderer.release();
        fbo.reset();
        context.doneCurrent();
    }

    // What the renderer draws with `matrices` on black, rows from the top.
    QImage draw(const FrameMatrices& matrices) {
        fbo->bind();
        QOpenGLContext::currentContext()->functions()->glViewport(0, 0, side, side);
        renderer.paint({0, 0, 0, 1}, matrices, false);
        QImage image = fbo->toImage().convertToFormat(QImage::Format_RGB32);
        fbo->release();
        return image;
    }

    const int side;
    std::unique_ptr<QOffscreenSurface> surface = make_offscreen_surface();
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    Renderer renderer;
};

}  // namespace kolvane::test
