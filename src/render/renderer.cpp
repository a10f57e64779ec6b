/*
 * Draws a model with its textures and an optional collision overlay through OpenGL 3.3 core,
 * behind a class whose GL state lives in an inner struct. A current context and initialise() come
 * first, which loads the entry points and builds two shader programs; release() undoes this and
 * needs the context too. Geometry and textures arrive independently: batches hold only texture
 * names, which paint() looks up each frame, so either can be replaced without the other. Textures
 * go through a staging step that can be spread over several calls and then swapped in at once, and
 * discarded ones may be kept for reuse by size. A frame clears, draws the batches, then lays the
 * overlay on top.
 */
#include "render/renderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QSurfaceFormat>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "core/batches.h"

namespace kolvane {

// The default format affects only surfaces and contexts created after this call, so it has to run
// before the first of them is made. The version and profile requested match what the shaders and
// the 3.3 core entry points need.
void use_default_surface_format(int samples) {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSamples(samples);
    QSurfaceFormat::setDefaultFormat(format);
}

namespace {

// The uploads below hand matrices over as 16 consecutive floats.
static_assert(sizeof(Mat4) == 16 * sizeof(float));

// The locations are fixed here and must agree with the attribute numbers in set_model(): 0 to 2
// come from the float buffer, 3 and 4 from the colour buffer. u_vertex_colours picks day at 1 and
// night at 2; other values give white, which leaves the lit colour unchanged when multiplied.
constexpr const char* VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_day;
layout(location = 4) in vec4 a_night;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform int u_vertex_colours;
out vec3 v_normal;
out vec2 v_uv;
out vec3 v_colour;
out vec3 v_world;
void main() {
    gl_Position = u_mvp * vec4(a_pos, 1.0);
    v_world = (u_model * vec4(a_pos, 1.0)).xyz;
    v_normal = mat3(u_model) * a_normal;
    v_uv = a_uv;
    v_colour = u_vertex_colours == 1 ? a_day.rgb : u_vertex_colours == 2 ? a_night.rgb : vec3(1.0);
}
)";

// The light is fixed in world space and lights both faces alike. Vertex colours, when asked for,
// multiply the lit colour; a vehicle's paint multiplies its texture, as the game draws it. A zero normal (stored so in a
// model) has no direction to light: it is drawn at full light rather than with whatever
// normalising zero happens to give on the driver at hand.
// Shine, as the material stores it: the reflection of a sky (the world is Z-up: pale at the
// horizon, blue above, dark ground below) or of the material's own environment texture, added
// in the stored amount and stronger towards grazing angles as on lacquer, and a highlight of the
// light by the specular level. Neither has a direction without a normal.
constexpr const char* FRAGMENT_SOURCE = R"(#version 330 core
in vec3 v_normal;
in vec2 v_uv;
in vec3 v_colour;
in vec3 v_world;
uniform vec3 u_eye;
uniform float u_environment;
uniform int u_has_environment_map;
uniform sampler2D u_environment_map;
uniform vec4 u_environment_transform;
uniform float u_specular;
uniform sampler2D u_tex;
uniform int u_has_tex;
uniform int u_tinted;
uniform vec4 u_colour;
uniform int u_wire;
uniform float u_alpha_cutoff;
out vec4 frag;
void main() {
    if (u_wire == 1) {
        frag = vec4(0.1, 0.1, 0.12, 1.0);
        return;
    }
    vec4 base = u_colour;
    if (u_has_tex == 1) {
        vec4 texel = texture(u_tex, v_uv);
        if (texel.a < u_alpha_cutoff) discard;
        base = u_tinted == 1 ? texel * u_colour : texel;
    }
    float d = 1.0;
    vec3 l = normalize(vec3(0.4, 0.7, 0.55));
    if (dot(v_normal, v_normal) > 0.0) {
        vec3 n = normalize(v_normal);
        d = abs(dot(n, l)) * 0.55 + 0.45;
    }
    vec3 lit = base.rgb * d * v_colour;
    if ((u_environment > 0.0 || u_specular > 0.0) && dot(v_normal, v_normal) > 0.0) {
        vec3 n = normalize(v_normal);
        vec3 v = normalize(u_eye - v_world);
        if (dot(n, v) < 0.0) n = -n;
        if (u_environment > 0.0) {
            vec3 r = reflect(-v, n);
            vec3 horizon = vec3(0.80, 0.85, 0.90);
            vec3 sky = r.z >= 0.0 ? mix(horizon, vec3(0.34, 0.52, 0.84), sqrt(r.z))
                                  : mix(horizon * 0.55, vec3(0.16, 0.15, 0.14), sqrt(-r.z));
            if (u_has_environment_map == 1)
                sky = texture(u_environment_map, r.xy * 0.5 * u_environment_transform.xy + 0.5 +
                                                 u_environment_transform.zw).rgb;
            float grazing = pow(1.0 - max(dot(n, v), 0.0), 5.0);
            lit += sky * u_environment * (0.3 + 0.7 * grazing);
        }
        if (u_specular > 0.0) {
            vec3 h = normalize(l + v);
            lit += vec3(u_specular * pow(max(dot(n, h), 0.0), 40.0));
        }
    }
    frag = vec4(min(lit, vec3(1.0)), base.a);
}
)";

// The collision overlay: colours as given, faces shaded by their own plane so a flat colour still
// shows its shape; lines unshaded.
constexpr const char* OVERLAY_VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_colour;
uniform mat4 u_mvp;
uniform mat4 u_model;
out vec4 v_colour;
out vec3 v_world;
void main() {
    gl_Position = u_mvp * vec4(a_pos, 1.0);
    v_world = (u_model * vec4(a_pos, 1.0)).xyz;
    v_colour = a_colour;
}
)";

// The overlay buffer carries no normals, so the face normal is taken from the screen derivatives
// of the world position, which are constant across a flat triangle. Light stays between 0.5 and
// 1.0, and a degenerate cross product of zero gets 1.0 instead of being normalised. Lines drop the
// stored alpha and are drawn opaque.
constexpr const char* OVERLAY_FRAGMENT_SOURCE = R"(#version 330 core
in vec4 v_colour;
in vec3 v_world;
uniform int u_lines;
out vec4 frag;
void main() {
    if (u_lines == 1) {
        frag = vec4(v_colour.rgb, 1.0);
        return;
    }
    vec3 n = cross(dFdx(v_world), dFdy(v_world));
    float d = dot(n, n) > 0.0 ? abs(dot(normalize(n), normalize(vec3(0.4, 0.7, 0.55)))) * 0.5 + 0.5 : 1.0;
    frag = vec4(v_colour.rgb * d, v_colour.a);
}
)";

using GetParameter = void (QOpenGLFunctions_3_3_Core::*)(GLuint, GLenum, GLint*);
using GetLog = void (QOpenGLFunctions_3_3_Core::*)(GLuint, GLsizei, GLsizei*, GLchar*);

// A shader's or a program's info log; the two differ only in the entry points that read it.
std::string info_log(QOpenGLFunctions_3_3_Core& gl, GLuint object, GetParameter get, GetLog log_of) {
    // Stays 0 if the query yields nothing, which the next step turns into a one-byte buffer.
    GLint length = 0;
    (gl.*get)(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating zero, and may be 0 when there is no log. At
    // least one byte is kept so that the strlen below has a terminator to find.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    (gl.*log_of)(object, GLsizei(log.size()), nullptr, log.data());
    // Cuts the terminator and unused tail: a reported length of 12 for 11 characters ends as a
    // string of 11.
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Returns a shader the caller must delete, or throws std::runtime_error carrying the driver's log.
// On failure nothing is left allocated.
GLuint compile_stage(QOpenGLFunctions_3_3_Core& gl, GLenum kind, const char* source) {
    GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log belongs to the shader object, so it is copied out before the shader is deleted.
        std::string log = info_log(gl, shader, &QOpenGLFunctions_3_3_Core::glGetShaderiv,
                                   &QOpenGLFunctions_3_3_Core::glGetShaderInfoLog);
        gl.glDeleteShader(shader);
        throw std::runtime_error(log);
    }
    return shader;
}

// Returns a linked program owned by the caller, or throws with the compile or link log after
// deleting what it had made. initialise() turns that exception into the stored error text.
GLuint compile_program(QOpenGLFunctions_3_3_Core& gl, const char* vertex_source, const char* fragment_source) {
    GLuint program = gl.glCreateProgram();
    GLuint vertex = 0;
    GLuint fragment = 0;
    try {
        vertex = compile_stage(gl, GL_VERTEX_SHADER, vertex_source);
        fragment = compile_stage(gl, GL_FRAGMENT_SHADER, fragment_source);
    } catch (...) {
        // Nonzero only when the vertex stage compiled and the fragment stage then failed. A stage
        // that fails deletes its own shader, so fragment never needs cleaning up here.
        if (vertex) gl.glDeleteShader(vertex);
        gl.glDeleteProgram(program);
        throw;
    }
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    // Attached shaders are only marked for deletion and go when the program does. From here on the
    // program is the single object to clean up, whether or not linking worked.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = info_log(gl, program, &QOpenGLFunctions_3_3_Core::glGetProgramiv,
                                   &QOpenGLFunctions_3_3_Core::glGetProgramInfoLog);
        gl.glDeleteProgram(program);
        throw std::runtime_error(log);
    }
    return program;
}

}  // namespace

// The public interface returns GLuint maps and GLsizei counts under its own type names. textures()
// hands out a reference to the map itself, which works only if the types are identical, not merely
// convertible.
static_assert(std::is_same_v<GLuint, GpuName> && std::is_same_v<GLsizei, std::int32_t>);

// The renderer's state and the 3.3 entry points, kept out of the header.
struct Renderer::Gl : QOpenGLFunctions_3_3_Core {
    bool initialise();
    void release();
    void clear_objects();
    void stage_textures(const rw::TextureDict* dict);
    bool upload_staged(std::uint64_t bytes);
    void commit_staged();
    void set_model(const rw::Model* model, const Placement* placement);
    void set_collision(const CollisionOverlay* overlay);
    void paint(const std::array<float, 4>& background, const FrameMatrices& m, bool wireframe,
               VertexColours vertex_colours);

    void _delete_batches();
    void _delete_collision();
    void _paint_collision(const FrameMatrices& m);
    void _delete_textures();
    void _delete_staged();
    // Forgets what was lined up; the textures made stay where they are.
    void _end_staging();
    GLuint _upload(const rw::Texture& texture);
    void _retire(std::map<std::string, GLuint>& textures);
    void _delete_spare();

    std::vector<DrawBatch> _batches;
    std::map<std::string, GLuint> _textures;
    // Borrowed, not copied: upload_staged() reads pixels from it on later calls, so the dictionary
    // must outlive the staging. Non-null is also what marks staging as in progress.
    const rw::TextureDict* _staged_dict = nullptr;
    std::vector<std::pair<std::string, std::size_t>> _staged_todo;  // name and texture index
    // Position in _staged_todo of the next texture to upload; it is how the work resumes between
    // calls.
    std::size_t _staged_next = 0;
    // Textures already uploaded for the coming dictionary. paint() looks only in _textures, so
    // these stay invisible until commit_staged().
    std::map<std::string, GLuint> _staged;
    // Textures let go of, kept by size for the next dictionaries: filling one again skips the
    // driver's allocation and clearing of its storage, which for a software renderer costs more
    // than the copy of the pixels. At most _spare_limit bytes of them.
    std::multimap<std::pair<int, int>, GLuint> _spare;
    // Running total of width times height times 4 over _spare. _retire() adds and _upload()
    // subtracts by the same formula, and the two must stay in step or the limit drifts.
    std::uint64_t _spare_bytes = 0;
    // Zero, the initial value, turns reuse off: textures let go of are then deleted outright.
    std::uint64_t _spare_limit = 0;
    std::optional<GLuint> _program;
    // Set only together with _program: initialise() leaves both or neither, so paint() can test
    // the first alone.
    std::optional<GLuint> _overlay_program;
    // The overlay: one buffer of triangles then lines, drawn from one vertex array.
    GLuint _collision_vao = 0;
    GLuint _collision_vbo = 0;
    GLsizei _collision_triangles = 0, _collision_lines = 0;
    // Kept apart from the geometry, so replacing the overlay does not change whether it is shown.
    bool _collision_visible = false;
    bool _shine = true;
    // True once the 3.3 entry points have resolved. The methods that build GL objects return early
    // while it is false, because calling through unresolved entry points would crash.
    bool _functions = false;
    std::string _program_error;
};

// Makes no GL calls, so a renderer can be constructed before any context exists.
Renderer::Renderer() : _gl(std::make_unique<Gl>()) {}
// Defined here because unique_ptr needs the complete Gl type to destroy it. Destruction frees no
// GL objects; release() has to be called first, with the context current.
Renderer::~Renderer() = default;

bool Renderer::initialise() { return _gl->initialise(); }
bool Renderer::has_functions() const { return _gl->_functions; }
// Differs from has_functions() when the shaders failed to build: the entry points are there, but
// paint() can then only clear.
bool Renderer::ready() const { return _gl->_program.has_value(); }
const std::string& Renderer::program_error() const { return _gl->_program_error; }
// The staged path run in one go, with a byte budget no dictionary reaches. A null dictionary
// stages nothing, so the commit simply leaves the renderer without textures.
void Renderer::set_textures(const rw::TextureDict* dict) {
    _gl->stage_textures(dict);
    _gl->upload_staged(UINT64_MAX);
    _gl->commit_staged();
}
void Renderer::stage_textures(const rw::TextureDict* dict) { _gl->stage_textures(dict); }
bool Renderer::upload_staged(std::uint64_t bytes) { return _gl->upload_staged(bytes); }
void Renderer::commit_staged() { _gl->commit_staged(); }
bool Renderer::staging() const { return _gl->_staged_dict != nullptr; }
void Renderer::set_shine(bool on) { _gl->_shine = on; }
bool Renderer::shine() const { return _gl->_shine; }
// The limit is consulted when textures are let go of. Changing it does not itself delete spares
// already held; drop_spare_textures() does that.
void Renderer::keep_spare_textures(std::uint64_t bytes) { _gl->_spare_limit = bytes; }
void Renderer::drop_spare_textures() { _gl->_delete_spare(); }
void Renderer::set_model(const rw::Model* model, const Placement* placement) { _gl->set_model(model, placement); }
void Renderer::set_collision(const CollisionOverlay* overlay) { _gl->set_collision(overlay); }
void Renderer::set_collision_visible(bool on) { _gl->_collision_visible = on; }
bool Renderer::collision_visible() const { return _gl->_collision_visible; }
std::pair<std::int32_t, std::int32_t> Renderer::collision_vertices() const {
    return {_gl->_collision_triangles, _gl->_collision_lines};
}
void Renderer::clear_objects() { _gl->clear_objects(); }
void Renderer::release() { _gl->release(); }
void Renderer::paint(const std::array<float, 4>& background, const FrameMatrices& matrices, bool wireframe,
                     VertexColours vertex_colours) {
    _gl->paint(background, matrices, wireframe, vertex_colours);
}
// A reference to the live list: the next set_model() or clear_objects() empties it and deletes the
// GL names it holds.
const std::vector<DrawBatch>& Renderer::batches() const { return _gl->_batches; }
const std::map<std::string, GpuName>& Renderer::textures() const { return _gl->_textures; }

bool Renderer::Gl::initialise() {
    _functions = initializeOpenGLFunctions();
    if (!_functions) return false;
    try {
        _program = compile_program(*this, VERTEX_SOURCE, FRAGMENT_SOURCE);
        _overlay_program = compile_program(*this, OVERLAY_VERTEX_SOURCE, OVERLAY_FRAGMENT_SOURCE);
    } catch (const std::exception& e) {
        // Both or neither.
        if (_program) glDeleteProgram(*_program);
        _program.reset();
        _program_error = e.what();
        return false;
    }
    _program_error.clear();
    return true;
}

// The context that owns the objects must be current. A second call does nothing, and initialise()
// may be called again afterwards.
void Renderer::Gl::release() {
    if (!_functions) return;
    // Must precede _delete_spare(): clearing the objects can move their textures into the spare
    // pool, and in the opposite order those would be left behind.
    clear_objects();
    _delete_spare();
    if (_program) glDeleteProgram(*_program);
    if (_overlay_program) glDeleteProgram(*_overlay_program);
    _program.reset();
    _overlay_program.reset();
    _functions = false;
}

void Renderer::Gl::clear_objects() {
    _delete_batches();
    _delete_collision();
    _delete_textures();
    _delete_staged();
}

void Renderer::Gl::_delete_batches() {
    for (const DrawBatch& batch : _batches) {
        glDeleteVertexArrays(1, &batch.vao);
        glDeleteBuffers(1, &batch.vbo);
        // Zero for a batch without prelit colours, which never had a second buffer made.
        if (batch.colour_vbo) glDeleteBuffers(1, &batch.colour_vbo);
    }
    _batches.clear();
}

void Renderer::Gl::_delete_collision() {
    if (_collision_vao) glDeleteVertexArrays(1, &_collision_vao);
    if (_collision_vbo) glDeleteBuffers(1, &_collision_vbo);
    // The zeroed names stop a second deletion and make _paint_collision() skip the overlay until
    // new geometry is set.
    _collision_vao = _collision_vbo = 0;
    _collision_triangles = _collision_lines = 0;
}

// Replaces the overlay. A null, empty or oversized one leaves none, since the old one is already
// gone when the checks run.
void Renderer::Gl::set_collision(const CollisionOverlay* overlay) {
    _delete_collision();
    if (!_functions || !overlay) return;
    const std::size_t triangles = overlay->triangle_vertices(), lines = overlay->line_vertices();
    // The sum is checked, not just each part, because the lines start at vertex number triangles
    // in the shared buffer, and both that start and the counts must fit GLsizei.
    if (triangles + lines == 0 || triangles + lines > std::size_t(INT_MAX)) return;
    glGenVertexArrays(1, &_collision_vao);
    glGenBuffers(1, &_collision_vbo);
    glBindVertexArray(_collision_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _collision_vbo);
    const GLsizeiptr triangle_bytes = GLsizeiptr(overlay->triangles.size() * sizeof(float));
    const GLsizeiptr line_bytes = GLsizeiptr(overlay->lines.size() * sizeof(float));
    // Storage for both parts is reserved first without data, then filled in two pieces: triangles
    // from byte 0, lines directly after them.
    glBufferData(GL_ARRAY_BUFFER, triangle_bytes + line_bytes, nullptr, GL_STATIC_DRAW);
    if (triangle_bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, triangle_bytes, overlay->triangles.data());
    if (line_bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, triangle_bytes, line_bytes, overlay->lines.data());
    // Position takes bytes 0 to 11 of a vertex and the four colour floats bytes 12 to 27.
    // Triangles and lines share this layout, which is why one vertex array serves both.
    constexpr GLsizei stride = OVERLAY_FLOATS * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    _collision_triangles = GLsizei(triangles);
    _collision_lines = GLsizei(lines);
}

void Renderer::Gl::_paint_collision(const FrameMatrices& m) {
    if (!_collision_visible || !_collision_vao || !_overlay_program) return;
    const GLuint program = *_overlay_program;
    glUseProgram(program);
    // GL_TRUE transposes on upload: the matrices are stored row by row, while GLSL expects
    // columns. Passing GL_FALSE would misplace everything drawn.
    glUniformMatrix4fv(glGetUniformLocation(program, "u_mvp"), 1, GL_TRUE, &m.mvp[0][0]);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_model"), 1, GL_TRUE, &m.model[0][0]);
    const GLint lines = glGetUniformLocation(program, "u_lines");
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(_collision_vao);
    if (_collision_triangles > 0) {
        // Over the model, not inside it: the model's depth is cleared. A depth pass first, so the
        // faces' colours blend once, with the nearest layer, whatever order the file lists them in.
        glClear(GL_DEPTH_BUFFER_BIT);
        glUniform1i(lines, 0);
        // The first pass writes depth only, leaving the nearest overlay face at each pixel.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawArrays(GL_TRIANGLES, 0, _collision_triangles);
        // The mask must come back before the colour pass, and it also governs glClear, so a mask
        // left off would stop the next frame's background from being cleared.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The second pass meets exactly the depths the first one wrote. Under GL_LESS equal depths
        // fail and no face would show; GL_LEQUAL lets the nearest layer through and still rejects
        // those behind it.
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_TRIANGLES, 0, _collision_triangles);
        glDepthFunc(GL_LESS);
    }
    if (_collision_lines > 0) {
        // Spheres and boxes lie inside the mesh and the body: seen through both.
        glDisable(GL_DEPTH_TEST);
        glUniform1i(lines, 1);
        // Starts where the triangles end: with 6 triangle vertices and 4 line vertices this draws
        // vertices 6 to 9.
        glDrawArrays(GL_LINES, _collision_triangles, _collision_lines);
        glEnable(GL_DEPTH_TEST);
    }
    glBindVertexArray(0);
}

void Renderer::Gl::_delete_textures() { _retire(_textures); }

// Empties the given map, moving each texture either into the spare pool or onto a list for
// deletion. It serves both the textures in use and those staged, so abandoned uploads can be
// reused as well.
void Renderer::Gl::_retire(std::map<std::string, GLuint>& textures) {
    std::vector<GLuint> dropped;
    for (const auto& [name, texture] : textures) {
        if (_spare_limit == 0) {
            dropped.push_back(texture);
            continue;
        }
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        // The map keeps only GL names, so the size is asked of the texture itself. It becomes the
        // key under which _upload() looks for a match.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
        // With a limit of 200000 bytes, a first 256 by 128 texture (131072 bytes) is kept; a
        // second would bring the total to 262144 and is deleted. A texture without storage is of
        // no use as a spare and is deleted too.
        if (bytes == 0 || _spare_bytes + bytes > _spare_limit) {
            dropped.push_back(texture);
            continue;
        }
        _spare.emplace(std::make_pair(width, height), texture);
        _spare_bytes += bytes;
    }
    if (_spare_limit != 0) glBindTexture(GL_TEXTURE_2D, 0);
    if (!dropped.empty()) glDeleteTextures(GLsizei(dropped.size()), dropped.data());
    textures.clear();
}

// Empties the pool but leaves the limit as it is, so textures let go of later can fill it again.
void Renderer::Gl::_delete_spare() {
    std::vector<GLuint> names;
    for (const auto& entry : _spare) names.push_back(entry.second);
    if (!names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
    _spare.clear();
    _spare_bytes = 0;
}

void Renderer::Gl::_delete_staged() {
    _retire(_staged);
    _end_staging();
}

void Renderer::Gl::_end_staging() {
    _staged_dict = nullptr;
    _staged_todo.clear();
    _staged_next = 0;
}

// Returns a texture name now owned by the caller's map. The pixel array must hold width times
// height times 4 bytes, because GL reads that many without knowing the array's length.
GLuint Renderer::Gl::_upload(const rw::Texture& texture) {
    // RGBA rows are tightly packed whatever the width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only an exact match of width and height will do, since the pixels are written into the
    // existing storage without resizing it.
    const auto spare = _spare.find({texture.width, texture.height});
    if (spare != _spare.end()) {
        const GLuint name = spare->second;
        _spare_bytes -= std::uint64_t(texture.width) * std::uint64_t(texture.height) * 4;
        _spare.erase(spare);
        glBindTexture(GL_TEXTURE_2D, name);
        // Overwrites the whole image, so nothing of the previous picture remains. Wrapping and
        // filtering belong to the texture object and are still set from when it was first created.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.width, texture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        texture.rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this the
    // texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.width, texture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Abandons any staging under way, then lists what to upload without sending pixels yet. The
// textures in use are untouched and go on being drawn.
void Renderer::Gl::stage_textures(const rw::TextureDict* dict) {
    _delete_staged();
    if (!_functions || !dict) return;
    _staged_dict = dict;
    for (const auto& [name, index] : texture_map(*dict)) _staged_todo.emplace_back(name, index);
}

// Returns true when nothing is left to upload, also when nothing was staged. The caller repeats it
// until then, and commits.
bool Renderer::Gl::upload_staged(std::uint64_t bytes) {
    if (!_staged_dict) return true;
    std::uint64_t sent = 0;
    // At least one texture is sent per call, so even a budget of 0 makes progress. With a budget
    // of 20000 and textures of 16384 bytes, two are sent: the total is still below the budget
    // after the first and reaches 32768 after the second.
    while (_staged_next < _staged_todo.size() && (sent == 0 || sent < bytes)) {
        const auto& [name, index] = _staged_todo[_staged_next++];
        const rw::Texture& texture = _staged_dict->textures[index];
        _staged.emplace(name, _upload(texture));
        // Counting at least 1 keeps sent from staying 0 after an empty texture, which would let
        // the loop go on past a small budget.
        sent += std::max<std::uint64_t>(texture.rgba.size(), 1);
    }
    return _staged_next >= _staged_todo.size();
}

// Whatever has been uploaded becomes current; entries not yet uploaded are dropped, so this should
// follow a true result from upload_staged().
void Renderer::Gl::commit_staged() {
    _delete_textures();
    // _textures has just been emptied, so the swap also leaves _staged empty and ready for the
    // next dictionary.
    _textures.swap(_staged);
    _end_staging();
}

// Replaces the geometry. The old batches go first, so a null model or one carrying an error leaves
// nothing to draw.
void Renderer::Gl::set_model(const rw::Model* model, const Placement* placement) {
    _delete_batches();
    if (!_functions || !model || !model->error.empty()) return;
    // Both scratch buffers are cleared rather than recreated for each batch, so their capacity
    // carries over.
    std::vector<float> data;
    std::vector<std::uint8_t> colours;
    const std::vector<Batch> built_batches = placement ? build_batches(*model, *placement) : build_batches(*model);
    for (const Batch& built : built_batches) {
        if (built.vertex_count() > std::size_t(INT_MAX)) continue;  // more than one draw call can take
        data.clear();
        pack_vertices(*model, built, data);

        DrawBatch batch;
        glGenVertexArrays(1, &batch.vao);
        glGenBuffers(1, &batch.vbo);
        glBindVertexArray(batch.vao);
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        // Each vertex holds position at byte 0, normal at 12 and texture coordinates at 24, 32
        // bytes in all. A change to what pack_vertices() writes has to be matched here and in the
        // vertex shader.
        constexpr GLsizei stride = FLOATS_PER_VERTEX * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(24));
        // Prelit colours in a buffer of their own; without them the two attributes stay off and
        // read the constant white that paint() sets.
        if (built.has_colours) {
            colours.clear();
            pack_colours(*model, built, colours);
            glGenBuffers(1, &batch.colour_vbo);
            // Binding another buffer leaves attributes 0 to 2 alone: each pointer call recorded
            // the buffer that was bound when it was made.
            glBindBuffer(GL_ARRAY_BUFFER, batch.colour_vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colours.size()), colours.data(), GL_STATIC_DRAW);
            constexpr GLsizei colour_stride = COLOUR_BYTES_PER_VERTEX;
            glEnableVertexAttribArray(3);
            // GL_TRUE scales the bytes so that 255 reads as 1.0 in the shader. Day colours are
            // bytes 0 to 3 of a vertex, night colours bytes 4 to 7.
            glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, colour_stride, reinterpret_cast<const void*>(0));
            glEnableVertexAttribArray(4);
            glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, colour_stride, reinterpret_cast<const void*>(4));
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        batch.count = GLsizei(built.vertex_count());
        // Only the name is stored, not a GL texture, so a batch finds its texture whenever the
        // dictionary arrives and survives a change of dictionary.
        batch.tex_name = built.tex_name;
        batch.colour = built.colour;
        batch.tinted = built.tinted;
        batch.environment = built.environment;
        batch.environment_tex = built.environment_tex;
        batch.environment_transform = built.environment_transform;
        batch.specular = built.specular;
        _batches.push_back(std::move(batch));
    }
}

void Renderer::Gl::paint(const std::array<float, 4>& background, const FrameMatrices& m, bool wireframe,
                         VertexColours vertex_colours) {
    if (!_functions) {
        // Entry points of 3.3 are missing; the base functions still clear to the background.
        QOpenGLFunctions* base = QOpenGLContext::currentContext()->functions();
        base->glClearColor(background[0], background[1], background[2], background[3]);
        base->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    glClearColor(background[0], background[1], background[2], background[3]);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without shaders the frame ends as plain background. The overlay is skipped as well, its
    // program being absent too.
    if (!_program) return;

    const GLuint program = *_program;
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_mvp"), 1, GL_TRUE, &m.mvp[0][0]);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_model"), 1, GL_TRUE, &m.model[0][0]);
    const GLint has_tex = glGetUniformLocation(program, "u_has_tex");
    const GLint colour = glGetUniformLocation(program, "u_colour");
    const GLint wire = glGetUniformLocation(program, "u_wire");
    const GLint tinted = glGetUniformLocation(program, "u_tinted");
    const GLint environment = glGetUniformLocation(program, "u_environment");
    const GLint has_environment_map = glGetUniformLocation(program, "u_has_environment_map");
    const GLint environment_transform = glGetUniformLocation(program, "u_environment_transform");
    const GLint specular = glGetUniformLocation(program, "u_specular");
    glUniform3f(glGetUniformLocation(program, "u_eye"), m.eye[0], m.eye[1], m.eye[2]);
    // The environment map is read from texture unit 1 and the material's texture from unit 0; the
    // binding in the loop below relies on this split.
    glUniform1i(glGetUniformLocation(program, "u_environment_map"), 1);
    // The enum's number is compared directly in the vertex shader, so its values for day and night
    // must stay 1 and 2.
    glUniform1i(glGetUniformLocation(program, "u_vertex_colours"), int(vertex_colours));
    QOpenGLFunctions* base = QOpenGLContext::currentContext()->functions();
    // These constants belong to the context, not to a vertex array, so they are set each frame.
    // GL's initial value is black, which would darken batches without prelit colours whenever
    // vertex colours are asked for.
    base->glVertexAttrib4f(3, 1, 1, 1, 1);
    base->glVertexAttrib4f(4, 1, 1, 1, 1);
    glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
    // The one cut-off the glTF export writes as alphaCutoff too.
    glUniform1f(glGetUniformLocation(program, "u_alpha_cutoff"), ALPHA_CUTOFF);
    glUniform1i(wire, wireframe ? 1 : 0);
    glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
    // Blending depends on drawing order, and nothing is sorted here: batches are drawn in the
    // order build_batches() gave them.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    for (const DrawBatch& batch : _batches) {
        const auto texture = _textures.find(batch.tex_name);
        // A name the dictionary lacks is not an error: the batch is drawn in its plain colour.
        const bool textured = !batch.tex_name.empty() && texture != _textures.end();
        glUniform1i(has_tex, textured ? 1 : 0);
        glUniform1i(tinted, batch.tinted ? 1 : 0);
        glUniform4f(colour, batch.colour[0], batch.colour[1], batch.colour[2], batch.colour[3]);
        if (textured) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture->second);
        }
        // The material's own environment texture when the dictionary has it, else the sky.
        const auto map = batch.environment_tex.empty() ? _textures.end() : _textures.find(batch.environment_tex);
        const bool mapped = _shine && batch.environment > 0 && map != _textures.end();
        // Switching shine off sends zeros, and the fragment shader then skips both the reflection
        // and the highlight. The batches keep their values, so switching back needs no new upload.
        glUniform1f(environment, _shine ? batch.environment : 0.0f);
        glUniform1f(specular, _shine ? batch.specular : 0.0f);
        glUniform1i(has_environment_map, mapped ? 1 : 0);
        glUniform4f(environment_transform, batch.environment_transform[0], batch.environment_transform[1],
                    batch.environment_transform[2], batch.environment_transform[3]);
        if (mapped) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, map->second);
            // Unit 0 is made active again because the texture code elsewhere binds without
            // choosing a unit.
            glActiveTexture(GL_TEXTURE0);
        }
        glBindVertexArray(batch.vao);
        glDrawArrays(GL_TRIANGLES, 0, batch.count);
    }

    glBindVertexArray(0);
    // Polygon mode is context state and would otherwise carry the wireframe setting into whatever
    // is drawn next.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Has to come last: it clears the depth buffer, after which the batches could no longer be
    // hidden correctly behind one another.
    _paint_collision(m);
}

}  // namespace kolvane
