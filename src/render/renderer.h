// Drawing one model with one dictionary in the current OpenGL context: the shading program, a
// vertex array per batch and a texture per name. The viewport and the off-screen thumbnails both
// draw through it, so a thumbnail is the model exactly as the window shows it.
#pragma once

#include <QOpenGLFunctions_3_3_Core>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/batches.h"
#include "core/camera.h"
#include "core/placement.h"

namespace kolvane {

struct DrawBatch {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint colour_vbo = 0;  // prelit and night colours; 0 without them
    GLsizei count = 0;
    std::string tex_name;  // lower-cased; empty when untextured
    std::array<float, 4> colour{1, 1, 1, 1};
    bool tinted = false;  // colour multiplies the texture (a vehicle's paint)
};

// OpenGL 3.3 core, 24-bit depth, `samples` samples, as the application-wide default. Call it
// before the application object exists, so every GL context, the viewport's included, gets it.
void use_default_surface_format(int samples = 4);

// Compiles and links the shading program in the current context; throws std::runtime_error
// carrying the info log on failure.
GLuint compile_program(QOpenGLFunctions_3_3_Core& gl);

// Every call needs the context that `initialise` ran in to be current; GPU objects belong to it.
class Renderer : protected QOpenGLFunctions_3_3_Core {
public:
    // Resolves the 3.3 core entry points and builds the program. False when either fails; a
    // compile failure leaves its log in `program_error`.
    bool initialise();
    bool has_functions() const { return _functions; }
    bool ready() const { return _program.has_value(); }
    const std::string& program_error() const { return _program_error; }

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
    bool staging() const { return _staged_dict != nullptr; }
    // How many bytes of let-go textures to keep for reuse (none unless set): a view stepping
    // through dictionaries gains from it, a single picture does not.
    void keep_spare_textures(std::uint64_t bytes) { _spare_limit = bytes; }
    // Deletes the textures kept for reuse.
    void drop_spare_textures() { _delete_spare(); }
    // Replaces the batches: none for no model or one with an error. Without a placement the
    // model is placed with the default options.
    void set_model(const rw::Model* model, const Placement* placement = nullptr);
    // Deletes batches and textures (keeping textures for reuse as `keep_spare_textures` says);
    // the program stays.
    void clear_objects();
    // Deletes everything, the program included; `initialise` starts again.
    void release();

    // Clears to `background` and draws the batches. Without 3.3 entry points it only clears.
    void paint(const std::array<float, 4>& background, const FrameMatrices& matrices, bool wireframe,
               VertexColours vertex_colours = VertexColours::off);

    const std::vector<DrawBatch>& batches() const { return _batches; }
    const std::map<std::string, GLuint>& textures() const { return _textures; }

private:
    void _delete_batches();
    void _delete_textures();
    void _delete_staged();
    // Forgets what was lined up; the textures made stay where they are.
    void _end_staging();
    GLuint _upload(const rw::Texture& texture);

    std::vector<DrawBatch> _batches;
    std::map<std::string, GLuint> _textures;
    const rw::TextureDict* _staged_dict = nullptr;
    std::vector<std::pair<std::string, std::size_t>> _staged_todo;  // name and texture index
    std::size_t _staged_next = 0;
    std::map<std::string, GLuint> _staged;
    // Textures let go of, kept by size for the next dictionaries: filling one again skips the
    // driver's allocation and clearing of its storage, which for a software renderer costs more
    // than the copy of the pixels. At most _spare_limit bytes of them.
    std::multimap<std::pair<int, int>, GLuint> _spare;
    std::uint64_t _spare_bytes = 0;
    std::uint64_t _spare_limit = 0;
    void _retire(std::map<std::string, GLuint>& textures);
    void _delete_spare();
    std::optional<GLuint> _program;
    bool _functions = false;
    std::string _program_error;
};

}  // namespace kolvane
