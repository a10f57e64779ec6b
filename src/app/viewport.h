// The OpenGL view: one model, optionally textured from one dictionary, under a fixed two-sided
// light, seen from an orbit camera. GPU objects are rebuilt only when a model is handed over.
#pragma once

#include <QOpenGLWidget>
#include <QPointF>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/renderer.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/camera.h"
#include "core/placement.h"

class QTimer;

namespace kolvane {

using ModelPtr = std::shared_ptr<const rw::Model>;
using TextureDictPtr = std::shared_ptr<const rw::TextureDict>;
using PlacementPtr = std::shared_ptr<const Placement>;

// What the view shows. The window owns it and hands it over whole; the viewport keeps a copy
// and rebuilds GPU objects only when the model or the dictionary is a different record.
struct ViewState {
    ModelPtr model;
    TextureDictPtr texdict;
    UpAxis up_axis = UpAxis::z;
    bool wireframe = false;
    VertexColours vertex_colours = VertexColours::off;
    // Reflections and highlights of the materials that store them.
    bool shine = true;
    // Where the model's parts go (place_model); made once per model and option change. Without
    // one the model is placed with the default options.
    PlacementPtr placement = nullptr;
    // The collision applied to the model, as the overlay draws it, and whether it is drawn. A
    // new overlay is uploaded once; showing and hiding it uploads nothing.
    std::shared_ptr<const CollisionOverlay> collision = nullptr;
    bool show_collision = false;
};

class Viewport : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit Viewport(QWidget* parent = nullptr);
    ~Viewport() override;

    void set_background_rgb(int red, int green, int blue);
    // Takes everything that is shown in one call and asks for a repaint.
    void show_model(const ViewState& state);
    void set_view(ViewName view);
    void frame_model();
    // Sets every camera field at once; the named views and framing set only some of them.
    void set_camera(const Camera& camera);
    Mat4 model_matrix() const;

    const ViewState& state() const { return _state; }
    const ModelPtr& model() const { return _state.model; }
    const TextureDictPtr& texdict() const { return _state.texdict; }
    UpAxis up_axis() const { return _state.up_axis; }
    bool wireframe() const { return _state.wireframe; }
    const std::array<float, 4>& clear_colour() const { return _clear_colour; }
    const Camera& camera() const { return _camera; }
    bool is_ready() const { return _ready; }
    const std::vector<DrawBatch>& batches() const { return _renderer.batches(); }
    const std::map<std::string, GpuName>& textures() const { return _renderer.textures(); }
    // Vertices of the overlay on the GPU: triangles' and lines'.
    std::pair<std::int32_t, std::int32_t> collision_vertices() const { return _renderer.collision_vertices(); }
    // True while a large dictionary's textures are still going up, a few each turn of the event
    // loop; the view keeps its last picture until they are all there.
    bool textures_pending() const { return _renderer.staging(); }
    // Dictionaries of more decoded bytes than this go up over several turns, this much a turn.
    static constexpr std::uint64_t STAGED_UPLOAD_BYTES = std::uint64_t(8) << 20;
    // Textures of dictionaries let go of, kept for the next ones of the same sizes.
    static constexpr std::uint64_t SPARE_TEXTURE_BYTES = std::uint64_t(64) << 20;
    // The info log of a shading program that failed to build; empty otherwise.
    const std::string& program_error() const { return _renderer.program_error(); }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The rotation that stands the model on its up axis.
    Mat3 _up_rotation() const;
    void _rebuild();
    // Sends the next share of a staged dictionary up; when all is there, the view draws again.
    void _continue_upload();
    // Drops every GPU object and the program while their context is still alive.
    void _release_gl();

    ViewState _state;
    std::array<float, 4> _clear_colour;
    Camera _camera;
    Renderer _renderer;
    bool _ready = false;
    bool _pending = false;
    std::optional<QPointF> _last;
    // One turn of the event loop between two shares of a staged upload.
    QTimer* _upload_timer = nullptr;
};

}  // namespace kolvane
