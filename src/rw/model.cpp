#include "rw/model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "rw/text.h"

namespace rw {

namespace {

constexpr std::uint32_t VERSION_NO_LIGHTING = 0x34000;
const char* const NOT_A_DFF = "not a DFF (first chunk is not a Clump)";

float f32_at(const std::uint8_t* p) { return std::bit_cast<float>(le32(p)); }

// The callers take the bytes from the cursor first, so `count` is already known to fit the file
// and these allocations are bounded by its size.
std::vector<Vec3f> vec3s(Bytes b, std::uint32_t count) {
    std::vector<Vec3f> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = b.data() + 12 * i;
        out[i] = {f32_at(p), f32_at(p + 4), f32_at(p + 8)};
    }
    return out;
}

std::vector<Vec2f> vec2s(Bytes b, std::uint32_t count) {
    std::vector<Vec2f> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = {f32_at(b.data() + 8 * i), f32_at(b.data() + 8 * i + 4)};
    return out;
}

std::vector<Rgba8> rgbas(Bytes b, std::uint32_t count) {
    std::vector<Rgba8> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = b.data() + 4 * i;
        out[i] = {p[0], p[1], p[2], p[3]};
    }
    return out;
}

}  // namespace

Model::Model(std::string p, ModelRead read) : path(std::move(p)), name(file_name_of(path)), _read(read) {
    run_parse(error, error_kind, [&] {
        const std::optional<FileBytes> bytes = read_file_bytes(path, {C_CLUMP, C_UVANIMDICT});
        if (!bytes) throw FormatError(NOT_A_DFF);
        _parse(*bytes);
    });
}

Model::Model(std::string p, Bytes data, ModelRead read) : path(std::move(p)), name(file_name_of(path)), _read(read) {
    run_parse(error, error_kind, [&] { _parse(data); });
}

void Model::_parse(Bytes data) {
    // Some files carry a UV Animation Dictionary ahead of the Clump; the model still follows it.
    std::optional<Chunk> clump = read_chunk(data, 0);
    while (clump && clump->type == C_UVANIMDICT) clump = read_chunk(data, clump->end);
    if (!clump || clump->type != C_CLUMP) throw FormatError(NOT_A_DFF);

    const std::optional<Chunk> list = find_chunk(data, clump->start, clump->end, C_GEOMETRYLIST);
    if (!list) throw FormatError("no GeometryList");

    frame_names = _frame_names(data, *clump);
    // The list's own Struct states a count; the Geometry chunks actually present are what counts.
    for (const Chunk& c : iter_chunks(data, list->start, list->end))
        if (c.type == C_GEOMETRY) geometries.push_back(_geometry(data, c));
    _name_geometries_from_atomics(data, *clump);
}

std::vector<std::string> Model::_frame_names(Bytes data, const Chunk& clump) {
    const std::optional<Chunk> list = find_chunk(data, clump.start, clump.end, C_FRAMELIST);
    if (!list) return {};
    const std::optional<Chunk> st = find_chunk(data, list->start, list->end, C_STRUCT);
    if (!st || st->size < 4) return {};
    const std::uint32_t count = ByteReader(data, st->start).u32();

    // Names are held only for frames that have an Extension child: frames past the last one have
    // no name anyway, and a count of billions in a small file must not cost one string each.
    std::vector<std::string> names;
    for (const Chunk& c : iter_chunks(data, list->start, list->end)) {
        if (c.type != C_EXTENSION) continue;
        if (names.size() >= count) break;
        // The k-th Extension belongs to frame k, named or not.
        const std::optional<Chunk> node = find_chunk(data, c.start, c.end, C_NODENAMEPLG);
        names.push_back(node ? trim_white_space(read_string_chunk(data, *node)) : std::string());
    }
    return names;
}

Geometry Model::_geometry(Bytes data, const Chunk& chunk) {
    const std::optional<Chunk> st = find_chunk(data, chunk.start, chunk.end, C_STRUCT);
    if (!st) throw FormatError("geometry without a Struct");

    Geometry geo;
    // The Struct's own size is not trusted either way: the counts drive the reads, and only the
    // end of the file's data stops them.
    ByteReader r(data, st->start);
    const std::uint32_t format = r.u32();
    const std::uint32_t tri_count = r.u32();
    const std::uint32_t vertex_count = r.u32();
    r.skip(4);  // morph target count: only the first target is read
    if (chunk.version < VERSION_NO_LIGHTING) r.skip(12);  // ambient, specular, diffuse

    std::uint32_t sets = (format >> 16) & 0xFF;
    if (sets == 0) sets = (format & GF_TEXTURED2) ? 2 : (format & GF_TEXTURED) ? 1 : 0;

    // Take each block from the cursor before allocating for it: a count larger than the data
    // fails the read without reserving anything. A read for names takes and counts the same
    // blocks, so it fails exactly where a full read would, but decodes none of them.
    const bool full = _read == ModelRead::full;
    Bytes tris;
    if (!(format & GF_NATIVE)) {
        if (format & GF_PRELIT) {
            Bytes b = r.bytes(4ull * vertex_count);
            _hold(4ull * vertex_count, data.size());
            if (full) geo.colours = rgbas(b, vertex_count);
        }
        for (std::uint32_t s = 0; s < sets; ++s) {
            Bytes uv = r.bytes(8ull * vertex_count);
            if (s == 0) {
                _hold(8ull * vertex_count, data.size());
                if (full) geo.uvs = vec2s(uv, vertex_count);
            }
        }
        tris = r.bytes(8ull * tri_count);
        _hold(16ull * tri_count, data.size());
    }
    if (full) {
        geo.triangles.resize(tris.size() / 8);
        for (std::size_t i = 0; i < geo.triangles.size(); ++i) {
            const std::uint8_t* p = tris.data() + 8 * i;
            // Stored as (b, a, material, c).
            geo.triangles[i] = {le16(p + 2), le16(p), le16(p + 6), le16(p + 4)};
        }
    }
    r.skip(16);  // bounding sphere
    const std::uint32_t has_vertices = r.u32();
    const std::uint32_t has_normals = r.u32();
    if (has_vertices) {
        Bytes b = r.bytes(12ull * vertex_count);
        _hold(12ull * vertex_count, data.size());
        if (full) geo.vertices = vec3s(b, vertex_count);
    }
    if (has_normals) {
        Bytes b = r.bytes(12ull * vertex_count);
        _hold(12ull * vertex_count, data.size());
        if (full) geo.normals = vec3s(b, vertex_count);
    }

    if (auto list = find_chunk(data, chunk.start, chunk.end, C_MATERIALLIST))
        geo.materials = _materials(data, *list);

    const bool strip = format & GF_TRISTRIP;
    if (full) {
        std::vector<Triangle> split;
        if (_bin_mesh(data, chunk, vertex_count, strip, split, nullptr)) geo.triangles = std::move(split);
        return geo;
    }
    MeshSummary mesh;
    mesh.material_used.assign(geo.materials.size(), 0);
    std::vector<Triangle> none;
    if (!_bin_mesh(data, chunk, vertex_count, strip, none, &mesh)) {
        // As in a full read, the Struct's own triangles stand when the Bin Mesh gives none.
        mesh.triangles = tris.size() / 8;
        std::fill(mesh.material_used.begin(), mesh.material_used.end(), 0);
        for (std::size_t i = 0; i < mesh.triangles; ++i) {
            const std::uint32_t id = le16(tris.data() + 8 * i + 4);
            if (id < mesh.material_used.size()) mesh.material_used[id] = 1;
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

std::vector<Material> Model::_materials(Bytes data, const Chunk& list) {
    // The list's Struct (count and instance indices) is not read: a triangle's material id
    // indexes the Material chunks actually present.
    std::vector<Material> out;
    for (const Chunk& c : iter_chunks(data, list.start, list.end)) {
        if (c.type != C_MATERIAL) continue;
        Material m;
        if (auto st = find_chunk(data, c.start, c.end, C_STRUCT)) {
            ByteReader r(data, st->start);
            r.skip(4);  // flags
            for (std::uint8_t& v : m.colour) v = r.u8();
        }
        if (auto tex = find_chunk(data, c.start, c.end, C_TEXTURE)) {
            int k = 0;
            for (const Chunk& s : iter_chunks(data, tex->start, tex->end)) {
                if (s.type != C_STRING) continue;
                if (k == 0) m.texture = read_string_chunk(data, s);
                if (k == 1) m.mask = read_string_chunk(data, s);
                if (++k == 2) break;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

bool Model::_bin_mesh(Bytes data, const Chunk& geometry, std::uint64_t vertex_count, bool strip,
                      std::vector<Triangle>& out, MeshSummary* summary) {
    const std::optional<Chunk> ext = find_chunk(data, geometry.start, geometry.end, C_EXTENSION);
    if (!ext) return false;
    const std::optional<Chunk> plg = find_chunk(data, ext->start, ext->end, C_BINMESHPLG);
    if (!plg) return false;

    // The header is bounded only by the file; the meshes must lie inside the chunk's own data.
    ByteReader head(data, plg->start);
    const std::uint32_t flags = head.u32();
    const std::uint32_t mesh_count = head.u32();
    const std::uint32_t total = head.u32();
    if (mesh_count == 0 || total == 0) return false;
    // The geometry's strip flag wins over the Bin Mesh's own.
    strip = strip || (flags & 1);

    // Every mesh header is 8 bytes inside the chunk, so even a count of 0xFFFFFFFF ends as soon
    // as the chunk's data run out.
    ByteReader r(data.first(std::size_t(plg->end)), plg->start + 12);
    std::vector<Triangle> tris;
    std::vector<std::uint32_t> index;
    // A summary only counts: the triangles a full read would make, and the materials they use.
    std::vector<std::uint8_t> used = summary ? summary->material_used : std::vector<std::uint8_t>();
    std::uint64_t counted = 0;
    for (std::uint32_t m = 0; m < mesh_count; ++m) {
        if (r.remaining() < 8) return false;
        const std::uint32_t n = r.u32();
        const std::uint32_t material = r.u32();
        if (4ull * n > r.remaining()) return false;
        index.resize(n);
        for (std::uint32_t& i : index)
            if ((i = r.u32()) >= vertex_count) return false;

        if (summary) {
            std::uint64_t made = 0;
            if (!strip)
                made = n / 3;
            else
                for (std::uint32_t i = 0; i + 2 < n; ++i)
                    made += index[i] != index[i + 1] && index[i + 1] != index[i + 2] && index[i] != index[i + 2];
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
        return true;
    }
    if (tris.empty()) return false;
    out = std::move(tris);
    return true;
}

void Model::_name_geometries_from_atomics(Bytes data, const Chunk& clump) {
    std::vector<std::string> seen;
    for (const Chunk& c : iter_chunks(data, clump.start, clump.end)) {
        if (c.type != C_ATOMIC) continue;
        const std::optional<Chunk> st = find_chunk(data, c.start, c.end, C_STRUCT);
        if (!st || st->size < 16) continue;
        ByteReader r(data, st->start);
        const std::uint32_t frame = r.u32();
        const std::uint32_t geometry = r.u32();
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

Bounds Model::bounds() const {
    std::array<double, 3> lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (const Geometry& g : geometries)
        for (const Vec3f& v : g.vertices)
            for (int i = 0; i < 3; ++i) {
                // Comparisons with NaN are false, so a NaN coordinate moves neither corner.
                const double x = v[i];
                if (x < lo[i]) lo[i] = x;
                if (x > hi[i]) hi[i] = x;
            }
    Bounds b;
    if (lo[0] > hi[0]) return b;
    double extent = 0;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = lo[i];
        b.max[i] = hi[i];
        b.centre[i] = (lo[i] + hi[i]) / 2;
        extent = std::max(extent, hi[i] - lo[i]);
    }
    b.radius = extent / 2;
    if (b.radius == 0) b.radius = 1.0;
    return b;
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
