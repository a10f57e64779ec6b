#include "app/viewport.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "core/constants.h"

namespace kolvane {

Viewport::Viewport(QWidget* parent) : QOpenGLWidget(parent) {
    for (std::size_t i = 0; i < _clear_colour.size(); ++i) _clear_colour[i] = float(kolvane::VIEWPORT_CLEAR[i]);
    setFocusPolicy(Qt::StrongFocus);
    _renderer.keep_spare_textures(SPARE_TEXTURE_BYTES);
    _upload_timer = new QTimer(this);
    _upload_timer->setSingleShot(true);
    _upload_timer->setInterval(0);
    connect(_upload_timer, &QTimer::timeout, this, &Viewport::_continue_upload);
}

Viewport::~Viewport() {
    // The base class destroys the context after this body has run; the GPU objects must go
    // while the names still mean something, and the signal must not reach a half-destroyed
    // object.
    if (QOpenGLContext* ctx = context()) disconnect(ctx, nullptr, this, nullptr);
    _release_gl();
}

Mat3 Viewport::_up_rotation() const { return up_axis_rotation(_state.up_axis); }

Mat4 Viewport::model_matrix() const { return kolvane::model_matrix(_up_rotation()); }

void Viewport::set_background_rgb(int red, int green, int blue) {
    _clear_colour = {std::clamp(red, 0, 255) / 255.0f, std::clamp(green, 0, 255) / 255.0f,
                    std::clamp(blue, 0, 255) / 255.0f, 1.0f};
    update();
}

void Viewport::show_model(const ViewState& state) {
    // The records never change once built, so the pair already on the GPU needs no second upload;
    // the window hands it over again after every ranking and for the up axis and wireframe.
    const bool same_pair =
        state.model == _state.model && state.texdict == _state.texdict && state.placement == _state.placement;
    const bool same_collision = state.collision == _state.collision;
    _state = state;
    _renderer.set_shine(state.shine);
    if (_ready && !_pending && same_pair) {
        if (!same_collision) {
            makeCurrent();
            _renderer.set_collision(_state.collision.get());
            doneCurrent();
        }
        update();
        return;
    }
    if (_ready) {
        makeCurrent();
        _rebuild();
        doneCurrent();
    } else {
        _pending = true;
    }
    update();
}

void Viewport::set_view(ViewName view) {
    const ViewAngles angles = view_angles(view);
    _camera.yaw = angles.yaw;
    _camera.pitch = angles.pitch;
    update();
}

void Viewport::frame_model() {
    if (!_state.model) return;
    const rw::Bounds bounds =
        _state.placement ? placed_bounds(*_state.model, *_state.placement) : placed_bounds(*_state.model, place_model(*_state.model));
    frame_camera(_camera, bounds, _up_rotation());
    update();
}

void Viewport::set_camera(const Camera& camera) {
    _camera = camera;
    update();
}

void Viewport::initializeGL() {
    // A context that cannot give 3.3 core entry points, or a program that fails to build, leaves
    // the view clearing to the background only; the rest of the program keeps working.
    const bool ready = _renderer.initialise();
    if (!_renderer.has_functions()) return;
    // Qt recreates the context when the widget moves to another window; names from the old
    // one must be dropped with it, and the next initializeGL builds the pair again.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &Viewport::_release_gl,
            Qt::UniqueConnection);
    if (!ready) return;
    _ready = true;
    if (_pending) {
        _pending = false;
        _rebuild();
    }
}

void Viewport::_release_gl() {
    if (!_renderer.has_functions()) return;
    makeCurrent();
    _renderer.release();
    doneCurrent();
    // Whatever is on show is built again if a new context comes.
    _pending = _pending || _ready;
    _ready = false;
}

void Viewport::_rebuild() {
    _renderer.clear_objects();
    _renderer.set_collision(_state.collision.get());
    if (!_state.model || !_state.model->error.empty()) {
        // Nothing on show holds nothing on the GPU.
        _renderer.drop_spare_textures();
        return;
    }
    _renderer.set_model(_state.model.get(), _state.placement.get());
    // A large dictionary (tens of megabytes of pixels are common) would hold the window for
    // longer than a frame; its upload goes in shares over the next turns of the event loop.
    _renderer.stage_textures(_state.texdict.get());
    std::uint64_t bytes = 0;
    if (_state.texdict)
        for (const rw::Texture& texture : _state.texdict->textures) bytes += texture.rgba.size();
    if (bytes <= STAGED_UPLOAD_BYTES) {
        _renderer.upload_staged(UINT64_MAX);
        _renderer.commit_staged();
        return;
    }
    _upload_timer->start();
}

void Viewport::_continue_upload() {
    if (!_ready || !_renderer.staging()) return;
    makeCurrent();
    const bool done = _renderer.upload_staged(STAGED_UPLOAD_BYTES);
    if (done) _renderer.commit_staged();
    doneCurrent();
    if (done) {
        update();
        return;
    }
    _upload_timer->start();
}

void Viewport::paintGL() {
    // The picture before stays in the widget's buffer until the new pair can be drawn whole.
    if (_renderer.staging()) return;
    _renderer.set_collision_visible(_state.show_collision);
    _renderer.paint(_clear_colour, frame_matrices(_camera, model_matrix(), width(), height()), _state.wireframe,
                    _state.vertex_colours);
}

void Viewport::mousePressEvent(QMouseEvent* event) { _last = event->position(); }

void Viewport::mouseMoveEvent(QMouseEvent* event) {
    if (!_last) return;
    const QPointF position = event->position();
    const QPointF d = position - *_last;
    _last = position;
    if (event->buttons() & Qt::LeftButton)
        orbit_camera(_camera, d.x(), d.y());
    else if (event->buttons() & Qt::RightButton)
        pan_camera(_camera, d.x(), d.y());
    update();
}

void Viewport::mouseReleaseEvent(QMouseEvent*) { _last.reset(); }

void Viewport::wheelEvent(QWheelEvent* event) {
    zoom_camera(_camera, event->angleDelta().y());
    update();
}

}  // namespace kolvane
