// The OpenGL view: one model, optionally textured from one dictionary, under a fixed two-sided
// light, seen from an orbit camera. GPU objects are rebuilt only when a model is handed over.
#pragma once

#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWidget>
#include <QPointF>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "viewer/core/camera.h"

namespace kolvane {

using ModelPtr = std::shared_ptr<const rw::Model>;
using TextureDictPtr = std::shared_ptr<const rw::TextureDict>;

struct DrawBatch {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLsizei count = 0;
    std::string tex_name;  // lower-cased; empty when untextured
    std::array<float, 4> colour{1, 1, 1, 1};
};

// OpenGL 3.3 core, 24-bit depth, `samples` samples, as the application-wide default. Call it
// before the application object exists, so every GL context, the viewport's included, gets it.
void use_default_surface_format(int samples = 4);

// Compiles and links the shading program in the current context; throws std::runtime_error
// carrying the info log on failure.
GLuint compile_program(QOpenGLFunctions_3_3_Core& gl);

class Viewport : public QOpenGLWidget, protected QOpenGLFunctions_3_3_Core {
    Q_OBJECT
public:
    explicit Viewport(QWidget* parent = nullptr);
    ~Viewport() override;

    ModelPtr model;
    TextureDictPtr texdict;
    bool wireframe = false;
    std::string up_axis = "Z";
    std::array<float, 4> clear_colour;

    // Camera fields (yaw, pitch, distance, centre, pan) live in `camera`.
    Camera camera;

    void set_background_rgb(int red, int green, int blue);
    void show_model(ModelPtr model, TextureDictPtr texdict);
    void set_up_axis(const std::string& axis);
    void set_view(const std::string& name);
    void frame_model();
    std::string guess_up_axis() const;
    Mat3 _rot3() const;
    Mat4 model_matrix() const;

    bool is_ready() const { return _ready; }
    const std::vector<DrawBatch>& batches() const { return _batches; }
    std::size_t texture_count() const { return _textures.size(); }
    const std::map<std::string, GLuint>& textures() const { return _textures; }
    // The info log of a shading program that failed to build; empty otherwise.
    const std::string& program_error() const { return _program_error; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void _clear_gl();
    void _rebuild();
    // Drops every GPU object and the program while their context is still alive.
    void _release_gl();

    std::vector<DrawBatch> _batches;
    std::map<std::string, GLuint> _textures;
    std::optional<GLuint> _program;
    bool _ready = false;
    bool _pending = false;
    std::optional<QPointF> _last;
    bool _functions = false;  // the 3.3 core entry points are resolved for the current context
    std::string _program_error;
};

}  // namespace kolvane
