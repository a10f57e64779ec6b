// Thumbnails drawn off screen: the model as the viewport draws it, from the iso view, framed, on
// the viewport's background, in an OpenGL context and framebuffer of their own.
#pragma once

#include <QImage>
#include <array>
#include <memory>
#include <string>

#include "core/constants.h"
#include "core/placement.h"
#include "render/renderer.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QThread;

namespace kolvane {

// Drawn this many times larger and scaled down: smooth edges for a fraction of what multisampling
// costs a software renderer.
inline constexpr int THUMBNAIL_SUPERSAMPLE = 2;

// The longest side a texture keeps for a thumbnail. A picture of 2 x 144 pixels across never
// shows more of a texture than this, and a dictionary of 1024 and 2048 pixel textures would
// otherwise cost tens of megabytes to keep and to upload for every picture.
inline constexpr int THUMBNAIL_TEXTURE_MAX = 256;

// `dict` with every texture halved (2 x 2 averages) until neither side exceeds `max_side`; the
// same object when none does. What thumbnails keep and draw with.
std::shared_ptr<const rw::TextureDict> thumbnail_textures(std::shared_ptr<const rw::TextureDict> dict,
                                                          int max_side = THUMBNAIL_TEXTURE_MAX);

// The window's background as 0..255 channels.
std::array<int, 3> default_thumbnail_background();

// A picture drawn THUMBNAIL_SUPERSAMPLE times larger, scaled down to size x size.
QImage downsample(const QImage& drawn, int size);

// A surface that off-screen contexts draw through; make it on the GUI thread, which some
// platforms need, and destroy it there after every context using it is gone.
std::unique_ptr<QOffscreenSurface> make_offscreen_surface();

class ThumbnailRenderer {
public:
    // Makes the context (not yet current); `surface` must outlive this object.
    explicit ThumbnailRenderer(QOffscreenSurface* surface);
    // Releases the GPU objects; call it in the thread the context belongs to.
    ~ThumbnailRenderer();
    ThumbnailRenderer(const ThumbnailRenderer&) = delete;
    ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

    // Draws reflections and highlights (on unless set off), as the view's setting says.
    void set_shine(bool on) { _renderer.set_shine(on); }

    // Hands the context to `thread` before its first use there; call it from the current owner.
    void move_to_thread(QThread* thread);

    // Empty when drawing works; otherwise why nothing can be drawn. Tries to set up on first call.
    std::string setup_error();

    // An opaque size x size picture, or a null image when GL is unusable (see `setup_error`). A
    // model with an error gives the background only. No dictionary, or one with an error, draws
    // the model untextured; the same dictionary object handed over again is not uploaded again.
    // Textures are drawn as thumbnail_textures reduces them: hand over its result to keep.
    // Placed and painted as the view shows it, a vehicle in `body`.
    QImage render(const rw::Model& model, std::shared_ptr<const rw::TextureDict> dict, int size,
                  const std::array<int, 3>& background, const BodyColours& body = {});

private:
    bool _make_current();

    QOffscreenSurface* _surface;
    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOpenGLFramebufferObject> _fbo;
    Renderer _renderer;
    std::shared_ptr<const rw::TextureDict> _dict;
    bool _dict_uploaded = false;
    bool _tried = false;
    std::string _error;
};

}  // namespace kolvane
