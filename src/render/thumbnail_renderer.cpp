#include "render/thumbnail_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>
#include <algorithm>

#include "core/constants.h"
#include "core/camera.h"
#include "core/placement.h"

namespace kolvane {

namespace {

// The viewport's version and profile; the framebuffer object has its own depth buffer.
QSurfaceFormat thumbnail_format() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

}  // namespace

std::array<int, 3> default_thumbnail_background() {
    std::array<int, 3> rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = int(theme::VIEWPORT_CLEAR[i] * 255.0 + 0.5);
    return rgb;
}

std::unique_ptr<QOffscreenSurface> make_offscreen_surface() {
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(thumbnail_format());
    surface->create();
    return surface;
}

ThumbnailRenderer::ThumbnailRenderer(QOffscreenSurface* surface)
    : _surface(surface), _context(std::make_unique<QOpenGLContext>()) {
    _context->setFormat(thumbnail_format());
}

ThumbnailRenderer::~ThumbnailRenderer() {
    if (_context->isValid() && _make_current()) {
        _renderer.release();
        _fbo.reset();
        _context->doneCurrent();
    }
}

void ThumbnailRenderer::move_to_thread(QThread* thread) { _context->moveToThread(thread); }

bool ThumbnailRenderer::_make_current() {
    if (QOpenGLContext::currentContext() == _context.get()) return true;
    return _surface && _surface->isValid() && _context->makeCurrent(_surface);
}

std::string ThumbnailRenderer::setup_error() {
    if (_tried) return _error;
    _tried = true;
    if (!_surface || !_surface->isValid())
        _error = "no off-screen surface";
    else if (!_context->create())
        _error = "no OpenGL context";
    else if (!_make_current())
        _error = "the OpenGL context cannot be made current";
    else if (!_renderer.initialise())
        _error = _renderer.has_functions() ? "shading program: " + _renderer.program_error() : "no OpenGL 3.3 core";
    return _error;
}

QImage ThumbnailRenderer::render(const rw::Model& model, std::shared_ptr<const rw::TextureDict> dict, int size,
                                 const std::array<int, 3>& background, const BodyColours& body) {
    size = std::clamp(size, THUMBNAIL_MIN_SIZE, THUMBNAIL_MAX_SIZE);
    if (!setup_error().empty() || !_make_current()) return {};

    const int side = size * THUMBNAIL_SUPERSAMPLE;
    if (!_fbo || _fbo->width() != side) {
        _fbo = std::make_unique<QOpenGLFramebufferObject>(side, side, QOpenGLFramebufferObject::Depth);
        if (!_fbo->isValid()) {
            _fbo.reset();
            return {};
        }
    }

    // Shared dictionaries stay on the GPU while models that use them follow one another.
    if (!_dict_uploaded || dict != _dict) {
        _renderer.set_textures(dict && dict->error.empty() ? dict.get() : nullptr);
        _dict = std::move(dict);
        _dict_uploaded = true;
    }
    // Placed and painted as the window shows it: the guessed up axis, framing, the iso view.
    const Placement placement = place_model(model, {false, body});
    _renderer.set_model(&model, &placement);
    Camera camera;
    const rw::Bounds bounds = placed_bounds(model, placement);
    const std::string up_axis = guess_up_axis(model, placement);
    const Mat3 rotation = up_axis_rotation(up_axis);
    frame_camera(camera, bounds, rotation);
    const auto iso = named_view("iso");
    camera.yaw = iso->yaw;
    camera.pitch = iso->pitch;

    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    _fbo->bind();
    gl->glViewport(0, 0, side, side);
    const std::array<float, 4> clear{background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 1.0f};
    _renderer.paint(clear, frame_matrices(camera, model_matrix(rotation), side, side), false);

    // Translucent materials leave the framebuffer's alpha below one. The window shows the colour
    // channels as they are, so the thumbnail takes them as they are too, made opaque, rather than
    // through a premultiplied image that would brighten them.
    QImage image(side, side, QImage::Format_RGBA8888);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    _fbo->release();
    _renderer.set_model(nullptr);
    for (int y = 0; y < side; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < side; ++x) row[4 * x + 3] = 255;
    }
    // GL rows run bottom to top.
    return downsample(image.mirrored().convertToFormat(QImage::Format_RGB32), size);
}

QImage downsample(const QImage& drawn, int size) {
    if (drawn.width() == size && drawn.height() == size) return drawn;
    return drawn.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kolvane
