// Drawing one model with one dictionary in the current OpenGL context: the shading program, a
// vertex array per batch and a texture per name. The viewport and the off-screen thumbnails both
// draw through it, so a thumbnail is the model exactly as the window shows it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/batches.h"
#include "core/camera.h"
#include "core/collision_view.h"
#include "core/placement.h"

namespace kolvane {

// OpenGL object names are plain integers here: users of the renderer compile without any OpenGL
// header, and only renderer.cpp talks to the driver.
using GpuName = std::uint32_t;

struct DrawBatch {
    GpuName vao = 0;
    GpuName vbo = 0;
    GpuName colour_vbo = 0;  // prelit and night colours; 0 without them
    std::int32_t count = 0;
    std::string tex_name;  // lower-cased; empty when untextured
    std::array<float, 4> colour{1, 1, 1, 1};
    bool tinted = false;  // colour multiplies the texture (a vehicle's paint)
    // The material's shine (see Batch): environment amount, its texture's name, its coordinates'
    // scale and offset, and the specular level.
    float environment = 0;
    std::string environment_tex;
    std::array<float, 4> environment_transform{1, 1, 0, 0};
    float specular = 0;
};

// OpenGL 3.3 core, 24-bit depth, `samples` samples, as the application-wide default. Call it
// before the application object exists, so every GL context, the viewport's included, gets it.
void use_default_surface_format(int samples = 4);

// Every call needs the context that `initialise` ran in to be current; GPU objects belong to it.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Resolves the 3.3 core entry points and builds the program. False when either fails; a
    // compile failure leaves its log in `program_error`.
    bool initialise();
    bool has_functions() const;
    bool ready() const;
    const std::string& program_error() const;

    // Replaces the textures: none for no dictionary or one with an error.
    void set_textures(const rw::TextureDict* dict);
    // The same in steps, so a large dictionary's upload can be spread over several turns of an
    // event loop: `stage_textures` drops any unfinished staging and lines up `dict`'s textures
    // (which must outlive the staging), `upload_staged` makes them until at least `bytes` of
    // pixels went up (always one texture at least) and answers whether all are made, and
    // `commit_staged` puts them in place of the ones drawn. Drawing meanwhile uses the textures
    // before.
    void stage_textures(const rw::TextureDict* dict);
    bool upload_staged(std::uint64_t bytes);
    void commit_staged();
    bool staging() const;
    // Draws the materials' environment reflections and specular highlights (on unless set off).
    void set_shine(bool on);
    bool shine() const;
    // How many bytes of let-go textures to keep for reuse (none unless set): a view stepping
    // through dictionaries gains from it, a single picture does not.
    void keep_spare_textures(std::uint64_t bytes);
    // Deletes the textures kept for reuse.
    void drop_spare_textures();
    // Replaces the batches: none for no model or one with an error. Without a placement the
    // model is placed with the default options.
    void set_model(const rw::Model* model, const Placement* placement = nullptr);
    // Replaces the collision overlay with `overlay`'s triangles and lines, uploaded once; none for
    // nullptr. Drawing it costs two draw calls a frame whatever its size.
    void set_collision(const CollisionOverlay* overlay);
    // Draws the overlay over the model: its faces translucent, the nearest layer only, and its
    // lines through everything (off unless set on).
    void set_collision_visible(bool on);
    bool collision_visible() const;
    // Vertices uploaded for the overlay: triangles' and lines'.
    std::pair<std::int32_t, std::int32_t> collision_vertices() const;
    // Deletes batches, the overlay and textures (keeping textures for reuse as
    // `keep_spare_textures` says); the programs stay.
    void clear_objects();
    // Deletes everything, the program included; `initialise` starts again.
    void release();

    // Clears to `background` and draws the batches. Without 3.3 entry points it only clears.
    void paint(const std::array<float, 4>& background, const FrameMatrices& matrices, bool wireframe,
               VertexColours vertex_colours = VertexColours::off);

    const std::vector<DrawBatch>& batches() const;
    const std::map<std::string, GpuName>& textures() const;

private:
    struct Gl;
    std::unique_ptr<Gl> _gl;
};

}  // namespace kolvane
