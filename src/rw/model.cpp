#include "rw/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "rw/collision.h"
#include "rw/text.h"

namespace rw {

namespace {

constexpr std::uint32_t VERSION_NO_LIGHTING = 0x34000;
constexpr std::uint32_t MATFX_NONE = 0, MATFX_BUMP = 1, MATFX_ENVIRONMENT = 2;
const char* const NOT_A_DFF = "not a DFF (first chunk is not a Clump)";

float f32_at(const std::uint8_t* p) { return std::bit_cast<float>(le32(p)); }

// The callers take the bytes from the cursor first, so `count` is already known to fit the file
// and these allocations are bounded by its size.
std::vector<Vec3f> vec3s(const std::uint8_t* b, std::uint32_t count) {
    std::vector<Vec3f> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = b + 12 * i;
        out[i] = {f32_at(p), f32_at(p + 4), f32_at(p + 8)};
    }
    return out;
}

std::vector<Vec2f> vec2s(const std::uint8_t* b, std::uint32_t count) {
    std::vector<Vec2f> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = {f32_at(b + 8 * i), f32_at(b + 8 * i + 4)};
    return out;
}

std::vector<Rgba8> rgbas(const std::uint8_t* b, std::uint32_t count) {
    std::vector<Rgba8> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = b + 4 * i;
        out[i] = {p[0], p[1], p[2], p[3]};
    }
    return out;
}

// The first String child of a Texture chunk, when its text ends in a NUL inside the chunk: a name
// without its terminator is a damaged effect, not a name to look up.
template <class Source>
std::optional<std::string> texture_name_in(Source& src, const Chunk& texture) {
    for (auto s = child_in(src, texture.start, texture.end); s; s = child_in(src, s->end, texture.end)) {
        if (s->type != C_STRING) continue;
        std::string name = read_string_chunk_in(src, *s);
        if (name.size() >= s->size) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

bool sane(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Material Effects PLG: the material's effect type, then two slots of a type and its data. Only
// the environment map is kept; a bump map ahead of it is stepped over. Anything cut short, out of
// range or of a type whose data is not known here ends the walk without an effect.
template <class Source>
std::optional<EnvironmentMap> environment_map(Source& src, const Chunk& plg) {
    Cursor r(src, plg.start, plg.end);
    const auto texture_after = [&]() -> std::optional<std::string> {
        const std::optional<Chunk> tex = child_in(src, r.pos(), plg.end);
        if (!tex || tex->type != C_TEXTURE) return std::nullopt;
        r.skip(tex->end - r.pos());
        return texture_name_in(src, *tex);
    };
    if (r.remaining() < 4) return std::nullopt;
    r.skip(4);  // the effect type the slots add up to
    for (int slot = 0; slot < 2 && r.remaining() >= 4; ++slot) {
        const std::uint32_t type = r.u32();
        if (type == MATFX_NONE) continue;
        if (type == MATFX_BUMP) {
            if (r.remaining() < 8) return std::nullopt;
            r.skip(4);  // bumpiness
            for (int k = 0; k < 2; ++k) {
                if (r.remaining() < 4) return std::nullopt;
                if (r.u32() != 0 && !texture_after()) return std::nullopt;
            }
            continue;
        }
        if (type != MATFX_ENVIRONMENT || r.remaining() < 12) return std::nullopt;
        EnvironmentMap env;
        env.coefficient = r.f32();
        env.frame_buffer_alpha = r.u32() != 0;
        if (r.u32() != 0) {
            const std::optional<std::string> name = texture_after();
            if (!name) return std::nullopt;
            env.texture = *name;
        }
        if (!sane(env.coefficient, 0, ENV_COEFFICIENT_MAX)) return std::nullopt;
        return env;
    }
    return std::nullopt;
}

template <class Source>
std::optional<Reflection> reflection(Source& src, const Chunk& plg) {
    Cursor r(src, plg.start, plg.end);
    if (r.remaining() < 20) return std::nullopt;
    Reflection out;
    out.scale = {r.f32(), r.f32()};
    out.offset = {r.f32(), r.f32()};
    out.intensity = r.f32();
    for (float v : {out.scale[0], out.scale[1], out.offset[0], out.offset[1]})
        if (!sane(v, -REFLECTION_VALUE_MAX, REFLECTION_VALUE_MAX)) return std::nullopt;
    if (!sane(out.intensity, 0, REFLECTION_VALUE_MAX)) return std::nullopt;
    return out;
}

template <class Source>
std::optional<Specular> specular(Source& src, const Chunk& plg) {
    Cursor r(src, plg.start, plg.end);
    if (r.remaining() < 4 + SPECULAR_NAME_BYTES) return std::nullopt;
    Specular out;
    out.level = r.f32();
    const Bytes name = r.bytes(SPECULAR_NAME_BYTES);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
    if (end == name.end() || !sane(out.level, 0, SPECULAR_LEVEL_MAX)) return std::nullopt;
    out.texture.assign(name.begin(), end);
    return out;
}

// A model file read piecemeal. A window that cannot be read means the file changed or failed
// under the reader: the model's io error, never a chunk that seems to be missing.
struct WindowSource {
    FileWindow& window;
    const std::string& path;

    std::uint64_t size() const { return window.size(); }
    const std::uint8_t* at(std::uint64_t off, std::uint64_t n) {
        if (const std::uint8_t* b = window.at(off, std::size_t(n))) return b;
        throw ReadError(KIND_IO, "cannot read " + path + ": the file changed while it was read");
    }
};

// Large enough that a model's headers, materials and Bin Mesh come in a few reads each.
constexpr std::size_t NAMES_WINDOW = 16 * 1024;
// Bin Mesh indices taken at once: a run must fit the window.
constexpr std::uint32_t INDEX_RUN = 1024;
static_assert(4 * INDEX_RUN <= NAMES_WINDOW);
// Vertex positions decoded at once by a read for positions.
constexpr std::uint32_t POSITION_RUN = NAMES_WINDOW / 12;

}  // namespace

Model::Model(std::string p, ModelRead read) : path(std::move(p)), name(file_name_of(path)), _read(read) {
    run_parse(error, error_kind, [&] {
        if (_read != ModelRead::full) {
            // Piecemeal: the vertex data a read for names skips is never read from the file.
            OpenFile file(path);
            FileWindow window(file, NAMES_WINDOW, NAMES_WINDOW);
            WindowSource src{window, path};
            _parse(src);
            return;
        }
        const std::optional<FileBytes> bytes = read_file_bytes(path, {C_CLUMP, C_UVANIMDICT});
        if (!bytes) throw FormatError(NOT_A_DFF);
        MemorySource src{*bytes};
        _parse(src);
    });
}

Model::Model(std::string p, Bytes data, ModelRead read) : path(std::move(p)), name(file_name_of(path)), _read(read) {
    run_parse(error, error_kind, [&] {
        MemorySource src{data};
        _parse(src);
    });
}

template <class Source>
void Model::_parse(Source& src) {
    // Some files carry a UV Animation Dictionary ahead of the Clump; the model still follows it.
    std::optional<Chunk> clump = read_chunk_in(src, 0);
    while (clump && clump->type == C_UVANIMDICT) clump = read_chunk_in(src, clump->end);
    if (!clump || clump->type != C_CLUMP) throw FormatError(NOT_A_DFF);

    const std::optional<Chunk> list = find_chunk_in(src, clump->start, clump->end, C_GEOMETRYLIST);
    if (!list) throw FormatError("no GeometryList");

    _frames(src, *clump);
    // The list's own Struct states a count; the Geometry chunks actually present are what counts.
    for (auto c = child_in(src, list->start, list->end); c; c = child_in(src, c->end, list->end))
        if (c->type == C_GEOMETRY) geometries.push_back(_geometry(src, *c));
    _name_geometries_from_atomics(src, *clump);
    _collision(src, *clump);
}

template <class Source>
void Model::_collision(Source& src, const Chunk& clump) {
    const std::optional<Chunk> ext = find_chunk_in(src, clump.start, clump.end, C_EXTENSION);
    if (!ext) return;
    std::optional<Chunk> col = find_chunk_in(src, ext->start, ext->end, C_COLLISION_VEHICLE);
    if (!col) col = find_chunk_in(src, ext->start, ext->end, C_COLLISION_OBJECT);
    if (!col) return;
    // Inside the chunk, so it costs at most the file; copied in runs a file window can serve.
    _hold(col->size, src.size());
    collision.resize(col->size);
    for (std::uint64_t done = 0; done < col->size;) {
        const std::uint64_t run = std::min<std::uint64_t>(col->size - done, NAMES_WINDOW);
        std::memcpy(collision.data() + done, src.at(col->start + done, run), run);
        done += run;
    }
}

template <class Source>
void Model::_frames(Source& src, const Chunk& clump) {
    const std::optional<Chunk> list = find_chunk_in(src, clump.start, clump.end, C_FRAMELIST);
    if (!list) return;
    const std::optional<Chunk> st = find_chunk_in(src, list->start, list->end, C_STRUCT);
    if (!st || st->size < 4) return;
    Cursor r(src, st->start, st->end);
    const std::uint32_t count = r.u32();

    // Only the frames the Struct holds: a count of billions in a small file costs nothing.
    const std::uint64_t held = std::min<std::uint64_t>(count, r.remaining() / FRAME_STRUCT_BYTES);
    frames.resize(held);
    for (std::uint64_t k = 0; k < held; ++k) {
        Frame& f = frames[k];
        const std::uint8_t* p = src.at(r.take(FRAME_STRUCT_BYTES), FRAME_STRUCT_BYTES);
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) f.rotation[row][c] = f32_at(p + 12 * row + 4 * c);
        for (int c = 0; c < 3; ++c) f.position[c] = f32_at(p + 36 + 4 * c);
        // Only an earlier frame can be a parent, so the hierarchy can never loop.
        const auto parent = std::int32_t(le32(p + 48));
        f.parent = parent >= 0 && std::uint64_t(parent) < k ? parent : -1;
    }

    // Names are held only for frames that have an Extension child: frames past the last one have
    // no name anyway, and a count of billions in a small file must not cost one string each.
    for (auto c = child_in(src, list->start, list->end); c; c = child_in(src, c->end, list->end)) {
        if (c->type != C_EXTENSION) continue;
        if (frame_names.size() >= count) break;
        // The k-th Extension belongs to frame k, named or not.
        const std::size_t k = frame_names.size();
        const std::optional<Chunk> node = find_chunk_in(src, c->start, c->end, C_NODENAMEPLG);
        frame_names.push_back(node ? trim_white_space(read_string_chunk_in(src, *node)) : std::string());
        if (k >= frames.size()) continue;
        frames[k].name = frame_names.back();
        const std::optional<Chunk> hanim = find_chunk_in(src, c->start, c->end, C_HANIMPLG);
        if (!hanim) continue;
        // Version, bone id and bone count; the root bone lists the skeleton: flags, key-frame
        // size, then (id, index, flags) per bone. A list cut short is no skeleton at all.
        Cursor h(src, hanim->start, hanim->end);
        if (h.remaining() < 12) continue;
        h.skip(4);
        frames[k].bone_id = h.u32();
        const std::uint32_t bones = h.u32();
        if (bones == 0 || !skeleton.empty() || h.remaining() < 8) continue;
        h.skip(8);
        if (bones > h.remaining() / 12) continue;
        skeleton.resize(bones);
        for (Bone& b : skeleton) b = {h.u32(), h.u32(), h.u32()};
    }
}

template <class Source>
void Model::_geometry_plugins(Source& src, const Chunk& geometry, std::uint64_t vertex_count, Geometry& geo) {
    const std::optional<Chunk> ext = find_chunk_in(src, geometry.start, geometry.end, C_EXTENSION);
    if (!ext) return;
    // Both are bounded by their own chunk: one cut short is left out, and the model still reads.
    if (auto plg = find_chunk_in(src, ext->start, ext->end, C_SKINPLG)) {
        Cursor r(src, plg->start, plg->end);
        if (r.remaining() >= 4) {
            Skin skin;
            skin.bone_count = r.u8();
            const std::uint32_t used = r.u8();
            r.skip(2);  // most weights per vertex, padding
            const std::uint64_t per_matrix = used == 0 ? 68 : 64;  // older files pad each matrix
            const std::uint64_t wanted = used + 20 * vertex_count + per_matrix * skin.bone_count;
            if (wanted <= r.remaining()) {
                r.skip(used);
                const std::uint8_t* idx = src.at(r.take(4 * vertex_count), 4 * vertex_count);
                skin.bone_indices.resize(vertex_count);
                for (std::uint64_t v = 0; v < vertex_count; ++v)
                    for (int k = 0; k < 4; ++k) skin.bone_indices[v][k] = idx[4 * v + k];
                const std::uint8_t* w = src.at(r.take(16 * vertex_count), 16 * vertex_count);
                skin.weights.resize(vertex_count);
                for (std::uint64_t v = 0; v < vertex_count; ++v)
                    for (int k = 0; k < 4; ++k) skin.weights[v][k] = f32_at(w + 16 * v + 4 * k);
                skin.inverse_bind.resize(skin.bone_count);
                for (auto& m : skin.inverse_bind) {
                    if (used == 0) r.skip(4);
                    const std::uint8_t* p = src.at(r.take(64), 64);
                    for (int k = 0; k < 16; ++k) m[k] = f32_at(p + 4 * k);
                }
                geo.skin = std::move(skin);
            }
        }
    }
    if (auto plg = find_chunk_in(src, ext->start, ext->end, C_NIGHTCOLOURPLG)) {
        Cursor r(src, plg->start, plg->end);
        if (r.remaining() >= 4 && r.u32() != 0 && 4 * vertex_count <= r.remaining())
            geo.night_colours = rgbas(src.at(r.take(4 * vertex_count), 4 * vertex_count), std::uint32_t(vertex_count));
    }
}

template <class Source>
Geometry Model::_geometry(Source& src, const Chunk& chunk) {
    const std::optional<Chunk> st = find_chunk_in(src, chunk.start, chunk.end, C_STRUCT);
    if (!st) throw FormatError("geometry without a Struct");

    Geometry geo;
    // The Struct's own size is not trusted either way: the counts drive the reads, and only the
    // end of the file's data stops them.
    Cursor r(src, st->start);
    const std::uint32_t format = r.u32();
    const std::uint32_t tri_count = r.u32();
    const std::uint32_t vertex_count = r.u32();
    r.skip(4);  // morph target count: only the first target is read
    if (chunk.version < VERSION_NO_LIGHTING) r.skip(12);  // ambient, specular, diffuse

    std::uint32_t sets = (format >> 16) & 0xFF;
    if (sets == 0) sets = (format & GF_TEXTURED2) ? 2 : (format & GF_TEXTURED) ? 1 : 0;

    // Take each block from the cursor before allocating for it: a count larger than the data
    // fails the read without reserving anything. A read for names takes and counts the same
    // blocks, so it fails exactly where a full read would, but reads and decodes none of them.
    const bool full = _read == ModelRead::full;
    const std::uint64_t file_size = src.size();
    std::uint64_t tris_at = 0, tris_count = 0;  // the Struct's own triangle list
    if (!(format & GF_NATIVE)) {
        if (format & GF_PRELIT) {
            const std::uint64_t at = r.take(4ull * vertex_count);
            _hold(4ull * vertex_count, file_size);
            if (full) geo.colours = rgbas(src.at(at, 4ull * vertex_count), vertex_count);
        }
        for (std::uint32_t s = 0; s < sets; ++s) {
            const std::uint64_t at = r.take(8ull * vertex_count);
            if (s == 0) {
                _hold(8ull * vertex_count, file_size);
                if (full) geo.uvs = vec2s(src.at(at, 8ull * vertex_count), vertex_count);
            }
        }
        tris_at = r.take(8ull * tri_count);
        tris_count = tri_count;
        _hold(16ull * tri_count, file_size);
        if (full) {
            const std::uint8_t* tris = src.at(tris_at, 8ull * tri_count);
            geo.triangles.resize(tri_count);
            for (std::size_t i = 0; i < tri_count; ++i) {
                const std::uint8_t* p = tris + 8 * i;
                // Stored as (b, a, material, c).
                geo.triangles[i] = {le16(p + 2), le16(p), le16(p + 6), le16(p + 4)};
            }
        }
    }
    r.skip(16);  // bounding sphere
    const std::uint32_t has_vertices = r.u32();
    const std::uint32_t has_normals = r.u32();
    if (has_vertices) {
        const std::uint64_t at = r.take(12ull * vertex_count);
        _hold(12ull * vertex_count, file_size);
        if (full) {
            geo.vertices = vec3s(src.at(at, 12ull * vertex_count), vertex_count);
        } else if (_read == ModelRead::positions) {
            // In runs a file window can serve.
            geo.vertices.resize(vertex_count);
            for (std::uint32_t done = 0; done < vertex_count;) {
                const std::uint32_t run = std::min<std::uint32_t>(vertex_count - done, POSITION_RUN);
                const std::vector<Vec3f> part = vec3s(src.at(at + 12ull * done, 12ull * run), run);
                std::copy(part.begin(), part.end(), geo.vertices.begin() + done);
                done += run;
            }
        }
    }
    if (has_normals) {
        const std::uint64_t at = r.take(12ull * vertex_count);
        _hold(12ull * vertex_count, file_size);
        if (full) geo.normals = vec3s(src.at(at, 12ull * vertex_count), vertex_count);
    }

    if (auto list = find_chunk_in(src, chunk.start, chunk.end, C_MATERIALLIST)) geo.materials = _materials(src, *list);

    if (full) {
        std::vector<Triangle> split;
        if (_bin_mesh(src, chunk, vertex_count, split, nullptr)) geo.triangles = std::move(split);
        _geometry_plugins(src, chunk, vertex_count, geo);
        return geo;
    }
    MeshSummary mesh;
    mesh.material_used.assign(geo.materials.size(), 0);
    const bool marks = _read == ModelRead::positions;
    if (marks) mesh.vertex_used.assign(geo.vertices.size(), 0);
    std::vector<Triangle> none;
    if (!_bin_mesh(src, chunk, vertex_count, none, &mesh)) {
        // As in a full read, the Struct's own triangles stand when the Bin Mesh gives none.
        mesh.triangles = tris_count;
        if (marks) mesh.vertex_used.assign(geo.vertices.size(), 0);
        for (std::uint64_t i = 0; i < tris_count; ++i) {
            const std::uint8_t* t = src.at(tris_at + 8 * i, 8);
            const std::uint32_t id = le16(t + 4);
            if (id < mesh.material_used.size()) mesh.material_used[id] = 1;
            const std::uint32_t a = le16(t + 2), b = le16(t), c = le16(t + 6);
            const std::size_t n = mesh.vertex_used.size();
            if (marks && a < n && b < n && c < n) mesh.vertex_used[a] = mesh.vertex_used[b] = mesh.vertex_used[c] = 1;
        }
    }
    mesh.vertices = has_vertices ? vertex_count : 0;
    geo.summary = std::move(mesh);
    return geo;
}

void Model::_hold(std::uint64_t bytes, std::uint64_t file_size) {
    const std::uint64_t limit = std::min(MODEL_DATA_MAX, MODEL_DATA_PER_FILE_BYTE * file_size);
    if (bytes > limit - std::min(_held, limit))
        throw ReadError(KIND_MEMORY, "geometry data would pass " + std::to_string(limit) + " bytes for a file of " +
                                         std::to_string(file_size) + " bytes");
    _held += bytes;
}

template <class Source>
std::vector<Material> Model::_materials(Source& src, const Chunk& list) {
    // The list's Struct (count and instance indices) is not read: a triangle's material id
    // indexes the Material chunks actually present.
    std::vector<Material> out;
    for (auto c = child_in(src, list.start, list.end); c; c = child_in(src, c->end, list.end)) {
        if (c->type != C_MATERIAL) continue;
        Material m;
        if (auto st = find_chunk_in(src, c->start, c->end, C_STRUCT)) {
            Cursor r(src, st->start);
            r.skip(4);  // flags
            for (std::uint8_t& v : m.colour) v = r.u8();
        }
        if (auto tex = find_chunk_in(src, c->start, c->end, C_TEXTURE)) {
            int k = 0;
            for (auto s = child_in(src, tex->start, tex->end); s; s = child_in(src, s->end, tex->end)) {
                if (s->type != C_STRING) continue;
                if (k == 0) m.texture = read_string_chunk_in(src, *s);
                if (k == 1) m.mask = read_string_chunk_in(src, *s);
                if (++k == 2) break;
            }
        }
        // Each effect is bounded by its own chunk and checked alone: a damaged one is left out and
        // the material is drawn without it.
        if (_read == ModelRead::full)
            if (auto ext = find_chunk_in(src, c->start, c->end, C_EXTENSION)) {
                if (auto plg = find_chunk_in(src, ext->start, ext->end, C_MATERIALEFFECTSPLG))
                    m.shine.environment = environment_map(src, *plg);
                if (auto plg = find_chunk_in(src, ext->start, ext->end, C_REFLECTIONPLG))
                    m.shine.reflection = reflection(src, *plg);
                if (auto plg = find_chunk_in(src, ext->start, ext->end, C_SPECULARPLG)) m.shine.specular = specular(src, *plg);
            }
        out.push_back(std::move(m));
    }
    return out;
}

template <class Source>
bool Model::_bin_mesh(Source& src, const Chunk& geometry, std::uint64_t vertex_count, std::vector<Triangle>& out,
                      MeshSummary* summary) {
    const std::optional<Chunk> ext = find_chunk_in(src, geometry.start, geometry.end, C_EXTENSION);
    if (!ext) return false;
    const std::optional<Chunk> plg = find_chunk_in(src, ext->start, ext->end, C_BINMESHPLG);
    if (!plg) return false;

    // The header is bounded only by the file; the meshes must lie inside the chunk's own data.
    Cursor head(src, plg->start);
    const std::uint32_t flags = head.u32();
    const std::uint32_t mesh_count = head.u32();
    const std::uint32_t total = head.u32();
    if (mesh_count == 0 || total == 0) return false;
    // The Bin Mesh's own flag alone, as the game reads it: some tool chains set the geometry's
    // strip flag over lists, and read as strips those would gain twice the triangles.
    const bool strip = flags & 1;

    // Every mesh header is 8 bytes inside the chunk, so even a count of 0xFFFFFFFF ends as soon
    // as the chunk's data run out.
    Cursor r(src, plg->start + 12, plg->end);
    std::vector<Triangle> tris;
    std::vector<std::uint32_t> index;
    // A summary only counts: the triangles a full read would make, and the materials they use.
    std::vector<std::uint8_t> used = summary ? summary->material_used : std::vector<std::uint8_t>();
    std::vector<std::uint8_t> vertex_used = summary ? summary->vertex_used : std::vector<std::uint8_t>();
    std::uint64_t counted = 0;
    for (std::uint32_t m = 0; m < mesh_count; ++m) {
        if (r.remaining() < 8) return false;
        const std::uint32_t n = r.u32();
        const std::uint32_t material = r.u32();
        if (4ull * n > r.remaining()) return false;
        index.resize(n);
        // In runs that fit a file window, so a long mesh costs a few reads, not one per index.
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t run = std::min<std::uint32_t>(n - done, INDEX_RUN);
            const std::uint8_t* p = src.at(r.take(4ull * run), 4ull * run);
            for (std::uint32_t k = 0; k < run; ++k)
                if ((index[done + k] = le32(p + 4 * k)) >= vertex_count) return false;
            done += run;
        }

        if (summary) {
            std::uint64_t made = 0;
            const std::size_t marks = vertex_used.size();
            const auto mark = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
                if (a < marks && b < marks && c < marks) vertex_used[a] = vertex_used[b] = vertex_used[c] = 1;
            };
            if (!strip) {
                made = n / 3;
                for (std::uint32_t i = 0; marks && i + 2 < n; i += 3) mark(index[i], index[i + 1], index[i + 2]);
            } else {
                for (std::uint32_t i = 0; i + 2 < n; ++i) {
                    const bool whole = index[i] != index[i + 1] && index[i + 1] != index[i + 2] && index[i] != index[i + 2];
                    made += whole;
                    if (whole && marks) mark(index[i], index[i + 1], index[i + 2]);
                }
            }
            if (made > 0 && material < used.size()) used[material] = 1;
            counted += made;
        } else if (strip) {
            for (std::uint32_t i = 0; i + 2 < n; ++i) {
                std::uint32_t a = index[i], b = index[i + 1], c = index[i + 2];
                if (a == b || b == c || a == c) continue;
                // Winding alternates with the position in the strip, degenerate joins included.
                if (i & 1) std::swap(b, c);
                tris.push_back({a, b, c, material});
            }
        } else {
            for (std::uint32_t i = 0; i + 2 < n; i += 3) tris.push_back({index[i], index[i + 1], index[i + 2], material});
        }
    }
    if (summary) {
        if (counted == 0) return false;
        summary->triangles = counted;
        summary->material_used = std::move(used);
        summary->vertex_used = std::move(vertex_used);
        return true;
    }
    if (tris.empty()) return false;
    out = std::move(tris);
    return true;
}

template <class Source>
void Model::_name_geometries_from_atomics(Source& src, const Chunk& clump) {
    std::vector<std::string> seen;
    for (auto c = child_in(src, clump.start, clump.end); c; c = child_in(src, c->end, clump.end)) {
        if (c->type != C_ATOMIC) continue;
        const std::optional<Chunk> st = find_chunk_in(src, c->start, c->end, C_STRUCT);
        if (!st || st->size < 16) continue;
        Cursor r(src, st->start);
        const std::uint32_t frame = r.u32();
        const std::uint32_t geometry = r.u32();
        atomics.push_back({frame, geometry, r.u32()});
        if (geometry >= geometries.size()) continue;
        const std::string frame_name = frame < frame_names.size() ? frame_names[frame] : std::string();
        geometries[geometry].name = frame_name.empty() ? "Geometry " + std::to_string(geometry) : frame_name;
        if (!frame_name.empty()) seen.push_back(frame_name);
    }
    atomic_names = std::move(seen);
}

std::vector<std::string> Model::display_names() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    for (const std::string& n : atomic_names)
        if (!n.empty() && taken.insert(n).second) out.push_back(n);
    return out;
}

std::vector<std::uint8_t> used_vertices(const Geometry& g) {
    const std::size_t n = g.vertices.size();
    // A read for positions kept no triangles, only which vertices they use.
    if (g.triangles.empty() && g.summary && g.summary->vertex_used.size() == n) return g.summary->vertex_used;
    std::vector<std::uint8_t> used(n, 0);
    for (const Triangle& t : g.triangles)
        if (t[0] < n && t[1] < n && t[2] < n) used[t[0]] = used[t[1]] = used[t[2]] = 1;
    return used;
}

void BoundsBuilder::take(const Vec3f& v) {
    for (int i = 0; i < 3; ++i) {
        // Comparisons with NaN are false, so a NaN coordinate moves neither corner.
        const double x = v[i];
        if (x < _lo[i]) _lo[i] = x;
        if (x > _hi[i]) _hi[i] = x;
    }
}

Bounds BoundsBuilder::bounds() const {
    Bounds b;
    if (_lo[0] > _hi[0]) return b;
    double extent = 0;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = _lo[i];
        b.max[i] = _hi[i];
        b.centre[i] = (_lo[i] + _hi[i]) / 2;
        extent = std::max(extent, _hi[i] - _lo[i]);
    }
    b.radius = extent / 2;
    if (b.radius == 0) b.radius = 1.0;
    return b;
}

Bounds Model::bounds() const {
    BoundsBuilder box;
    for (const Geometry& g : geometries) {
        const std::vector<std::uint8_t> used = used_vertices(g);
        for (std::size_t v = 0; v < g.vertices.size(); ++v)
            if (used[v]) box.take(g.vertices[v]);
    }
    return box.bounds();
}

Stats Model::stats() const {
    Stats s;
    s.geometries = geometries.size();
    for (const Geometry& g : geometries) {
        s.vertices += g.summary ? g.summary->vertices : g.vertices.size();
        s.triangles += g.summary ? g.summary->triangles : g.triangles.size();
        s.materials += g.materials.size();
    }
    return s;
}

}  // namespace rw
