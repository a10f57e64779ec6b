/*
 * Draws a model into a framebuffer twice the requested size, reads the pixels back and scales them
 * down to an opaque picture. The GL context is only configured at construction; the first render
 * or setup_error call creates it, in whichever thread it then belongs to, and the outcome is kept
 * for good. Between pictures the framebuffer and the last dictionary's textures stay, while the
 * model's batches are dropped. Dictionaries pass through a reduction step that halves oversized
 * textures before upload.
 */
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
    // Adding 0.5 before the cast rounds to the nearest integer instead of down: 0.5 gives 128.0
    // and so 128, and 1.0 gives 255.5 and so 255.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = int(kolvane::VIEWPORT_CLEAR[i] * 255.0 + 0.5);
    return rgb;
}

namespace {

bool too_large(const rw::Texture& t, int max_side) { return t.width > max_side || t.height > max_side; }

// One halving: each pixel the average of the 2 x 2 it covers (the last row or column of an odd
// side counted once more).
void halve(rw::Texture& t) {
    // A side never falls below 1, so a 4 x 1 texture becomes 2 x 1. For that single row, 2 * y + 1
    // is 1, which the clamp in `at` brings back to row 0.
    const int w = std::max(1, t.width / 2), h = std::max(1, t.height / 2);
    rw::RgbaImage out(std::size_t(w) * std::size_t(h) * 4);
    const auto at = [&](int x, int y, int c) {
        return unsigned(t.rgba[(std::size_t(std::min(y, t.height - 1)) * std::size_t(t.width) +
                                std::size_t(std::min(x, t.width - 1))) * 4 + std::size_t(c)]);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                const unsigned sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                     at(2 * x + 1, 2 * y + 1, c);
                // The + 2 rounds to nearest: a sum of 7 gives 2, not 1. Four channels of 255 make
                // 1022 / 4 = 255, so the result fits a byte.
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] = std::uint8_t((sum + 2) / 4);
            }
        }
    }
    // The pixels and both sides change only after the loops, because `at` indexes the old pixels
    // by the old width and height.
    t.rgba = std::move(out);
    t.width = w;
    t.height = h;
}

}  // namespace

std::shared_ptr<const rw::TextureDict> thumbnail_textures(std::shared_ptr<const rw::TextureDict> dict, int max_side) {
    if (!dict || !dict->error.empty()) return dict;
    // Halving stops at a side of 1, so a limit of 0 would keep the loop below from ever ending.
    max_side = std::max(1, max_side);
    // Handing back the same object makes a second pass cheap: render reduces whatever it is given,
    // and a dictionary already reduced costs just this scan.
    if (std::none_of(dict->textures.begin(), dict->textures.end(),
                     [&](const rw::Texture& t) { return too_large(t, max_side); }))
        return dict;
    auto reduced = std::make_shared<rw::TextureDict>();
    reduced->path = dict->path;
    reduced->name = dict->name;
    reduced->skipped = dict->skipped;
    reduced->textures.reserve(dict->textures.size());
    for (const rw::Texture& full : dict->textures) {
        // A texture whose byte count does not match width x height x 4 is copied as it is, since
        // halve computes its indices from the sides.
        if (!too_large(full, max_side) ||
            full.rgba.size() != std::size_t(full.width) * std::size_t(full.height) * 4) {
            reduced->textures.push_back(full);
            continue;
        }
        // The source is shared and const, so the halving works on a copy. With a limit of 256,
        // 1024 x 512 takes two rounds: 512 x 256, then 256 x 128.
        rw::Texture t;
        t.name = full.name;
        t.mask = full.mask;
        t.format = full.format;
        t.width = full.width;
        t.height = full.height;
        t.rgba = full.rgba;
        while (too_large(t, max_side)) halve(t);
        reduced->textures.push_back(std::move(t));
    }
    return reduced;
}

std::unique_ptr<QOffscreenSurface> make_offscreen_surface() {
    auto surface = std::make_unique<QOffscreenSurface>();
    // The same format as the context's, because Qt needs a surface and the context made current on
    // it to be compatible.
    surface->setFormat(thumbnail_format());
    surface->create();
    return surface;
}

ThumbnailRenderer::ThumbnailRenderer(QOffscreenSurface* surface)
    : _surface(surface), _context(std::make_unique<QOpenGLContext>()) {
    _context->setFormat(thumbnail_format());
}

ThumbnailRenderer::~ThumbnailRenderer() {
    // A context that was never created is not valid and has no GPU objects to free. Otherwise it
    // must be current while the renderer and the framebuffer let go of theirs, so both go here,
    // before the members are destroyed.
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
    // A failure is remembered as well: later calls return the same text without trying again. The
    // steps below depend on each other in this order, and success leaves the text empty and the
    // context current.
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
    // Setup makes the context current only the first time, so later calls must do it themselves in
    // case another context has taken its place.
    if (!setup_error().empty() || !_make_current()) return {};

    const int side = size * THUMBNAIL_SUPERSAMPLE;
    // Pictures of one size share the framebuffer; a size of 144 needs 288 x 288. An invalid one is
    // dropped, so the next call makes it afresh.
    if (!_fbo || _fbo->width() != side) {
        _fbo = std::make_unique<QOpenGLFramebufferObject>(side, side, QOpenGLFramebufferObject::Depth);
        if (!_fbo->isValid()) {
            _fbo.reset();
            return {};
        }
    }

    // Shared dictionaries stay on the GPU while models that use them follow one another.
    if (!_dict_uploaded || dict != _dict) {
        // The dictionary as handed over is kept, not the reduced one, because the next call
        // compares pointers. Holding it also stops a new dictionary from reusing its address and
        // passing for the old one. The flag covers a first call with null, which would otherwise
        // equal the empty `_dict`.
        _dict = std::move(dict);
        const auto shown = thumbnail_textures(_dict);
        _renderer.set_textures(shown && shown->error.empty() ? shown.get() : nullptr);
        _dict_uploaded = true;
    }
    // Placed and painted as the window shows it: the guessed up axis, framing, the iso view.
    const Placement placement = place_model(model, {false, body});
    // One placement serves the drawing, the bounds and the up axis, so the camera frames the model
    // as it is actually placed.
    _renderer.set_model(&model, &placement);
    Camera camera;
    const rw::Bounds bounds = placed_bounds(model, placement);
    const Mat3 rotation = up_axis_rotation(guess_up_axis(model, placement));
    frame_camera(camera, bounds, rotation);
    const ViewAngles iso = view_angles(ViewName::iso);
    camera.yaw = iso.yaw;
    camera.pitch = iso.pitch;

    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    _fbo->bind();
    gl->glViewport(0, 0, side, side);
    const std::array<float, 4> clear{background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 1.0f};
    _renderer.paint(clear, frame_matrices(camera, model_matrix(rotation), side, side), false);

    // Translucent materials leave the framebuffer's alpha below one. The window shows the colour
    // channels as they are, so the thumbnail takes them as they are too, made opaque, rather than
    // through a premultiplied image that would brighten them.
    QImage image(side, side, QImage::Format_RGBA8888);
    // Rows of 4 * side bytes are multiples of 4, as QImage's 32-bit rows are, so GL writes them
    // without gaps straight into the image's buffer.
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
    // A picture already at the target size skips the smoothing; any other is stretched to exactly
    // size x size, even if it was not square.
    if (drawn.width() == size && drawn.height() == size) return drawn;
    return drawn.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kolvane
