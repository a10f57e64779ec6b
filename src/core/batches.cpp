/*
 * Groups a placed model's triangles into batches by part and material id, then expands a batch
 * into vertex floats and colour bytes. Batches hold indices rather than vertices, so packing needs
 * the same model that built them. pack_vertices and pack_colours must emit corners in the same
 * order, because entry n of one stream belongs to entry n of the other. texture_map lower-cases
 * names the same way as the batches do, so the two can be matched.
 */
#include "core/batches.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/stand_ins.h"
#include "rw/text.h"

namespace kolvane {

// Normalised cross product of the edges from p0, so corner order decides the side it faces:
// (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping the last two gives (0,0,-1).
rw::Vec3f flat_normal(const rw::Vec3f& p0, const rw::Vec3f& p1, const rw::Vec3f& p2) {
    const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
    const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negation so that a NaN length also lands here, along with triangles that have
    // collapsed to a line or point. Dividing by such a length would spread NaN or infinity.
    if (!(length > 1e-9f)) return {0, 0, 0};
    return {nx / length, ny / length, nz / length};
}

VertexColours next_vertex_colours(VertexColours now) {
    switch (now) {
        case VertexColours::off: return VertexColours::day;
        case VertexColours::day: return VertexColours::night;
        case VertexColours::night: break;
    }
    return VertexColours::off;
}

const char* vertex_colours_name(VertexColours mode) {
    switch (mode) {
        case VertexColours::day: return "day";
        case VertexColours::night: return "night";
        case VertexColours::off: break;
    }
    return "off";
}

// The placement lives only for this call; batches copy the transform and flags they need from it,
// and batch.part stays an index into its parts.
std::vector<Batch> build_batches(const rw::Model& model) { return build_batches(model, place_model(model)); }

std::vector<Batch> build_batches(const rw::Model& model, const Placement& placement) {
    std::vector<Batch> batches;
    if (!model.error.empty()) return batches;
    for (std::size_t p = 0; p < placement.parts.size(); ++p) {
        const Part& part = placement.parts[p];
        if (!part.shown || part.geometry >= model.geometries.size()) continue;
        const std::size_t g = part.geometry;
        const rw::Geometry& geometry = model.geometries[g];
        const std::size_t vertex_count = geometry.vertices.size();
        if (vertex_count == 0 || geometry.triangles.empty()) continue;

        // Ids come from the file, so a model may use thousands: look groups up by hash, not by
        // scanning.
        const std::size_t first = batches.size();
        // Made anew for each part, so an id shared by two parts gives two batches, each with its
        // own transform.
        std::unordered_map<std::uint32_t, std::size_t> group_of;
        for (const rw::Triangle& t : geometry.triangles) {
            // Checked before a group is made, so a bad triangle never leaves an empty batch, and
            // the packers can index vertices without checking again.
            if (t[0] >= vertex_count || t[1] >= vertex_count || t[2] >= vertex_count) continue;
            // batches.size() is the position the new batch is about to take. With no batches yet,
            // ids 5, 2, 5 make batch 0 for id 5 with two triangles and batch 1 for id 2: order
            // follows first use, not the hash.
            auto [slot, added] = group_of.try_emplace(t[3], batches.size());
            if (added) {
                Batch& batch = batches.emplace_back();
                batch.geometry = g;
                batch.part = p;
                batch.material_id = t[3];
            }
            auto& indices = batches[slot->second].indices;
            indices.insert(indices.end(), {t[0], t[1], t[2]});
        }

        for (std::size_t b = first; b < batches.size(); ++b) {
            Batch& batch = batches[b];
            // An array counts only when it has one entry per vertex, since the packers read it
            // with the vertex's own index.
            batch.stored_normals = geometry.normals.size() == vertex_count;
            batch.has_uvs = geometry.uvs.size() == vertex_count;
            batch.has_colours = geometry.colours.size() == vertex_count;
            batch.transform = part.transform;
            batch.placed = part.placed;
            batch.mirrored = part.mirrored;
            // An id with no material keeps the batch's default colour, texture name and shine.
            if (batch.material_id < geometry.materials.size()) {
                const rw::Material& material = geometry.materials[batch.material_id];
                if (!material.texture.empty()) batch.tex_name = rw::latin1_lower(material.texture);
                // The game's own vehicle textures are layers over the material's colour (dirt and
                // scratches are white when clean): a black trim under vehiclegrunge256 stays black.
                if (has_stand_in(batch.tex_name)) batch.tinted = true;
                rw::Rgba8 colour = material.colour;
                if (placement.vehicle)
                    if (const auto painted = painted_colour(colour, placement.body)) {
                        colour = *painted;
                        batch.tinted = true;
                    }
                for (std::size_t c = 0; c < 4; ++c) batch.colour[c] = colour[c] / 255.0f;
                const rw::Shine& shine = material.shine;
                if (shine.environment) {
                    batch.environment = shine.environment->coefficient;
                    batch.environment_tex = rw::latin1_lower(shine.environment->texture);
                    if (shine.reflection)
                        batch.environment_transform = {shine.reflection->scale[0], shine.reflection->scale[1],
                                                       shine.reflection->offset[0], shine.reflection->offset[1]};
                }
                if (shine.specular) batch.specular = shine.specular->level;
            }
        }
    }
    return batches;
}

// `first` and `count` are in triangles, so a large batch can be packed in slices. Output is
// appended, three unshared vertices per triangle, each a position, a normal and a texture
// coordinate.
void pack_vertices(const rw::Model& model, const Batch& batch, std::vector<float>& out, std::size_t first,
                   std::size_t count) {
    const rw::Geometry& geometry = model.geometries[batch.geometry];
    const auto& indices = batch.indices;
    const std::size_t triangles = indices.size() / 3;
    if (first >= triangles) return;
    // Limiting count to what remains avoids overflow in the sum. With 10 triangles, first 8 and
    // count 5, indices 24 to 29 are packed.
    const std::size_t end = 3 * (first + std::min(count, triangles - first));
    out.reserve(out.size() + (end - 3 * first) * FLOATS_PER_VERTEX);
    const Mat3 normals = normal_matrix(batch.transform);
    const auto position = [&](std::uint32_t index) {
        return batch.placed ? transform_point(batch.transform, geometry.vertices[index]) : geometry.vertices[index];
    };
    for (std::size_t i = 3 * first; i < end; i += 3) {
        std::uint32_t corner[3] = {indices[i], indices[i + 1], indices[i + 2]};
        // Mirroring reverses the winding, so two corners trade places to restore it. This comes
        // before the flat normal is computed, which depends on that order.
        if (batch.mirrored) std::swap(corner[1], corner[2]);
        const rw::Vec3f p[3] = {position(corner[0]), position(corner[1]), position(corner[2])};
        rw::Vec3f flat{0, 0, 0};
        if (!batch.stored_normals) flat = flat_normal(p[0], p[1], p[2]);
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = corner[k];
            rw::Vec3f n = batch.stored_normals ? geometry.normals[index] : flat;
            // A flat normal comes from positions already transformed, so turning it again would be
            // wrong. Only stored normals still need the matrix.
            if (batch.placed && batch.stored_normals) {
                n = multiply(normals, n);
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // Scaling in the transform can change the length. A zero or non-finite length
                // leaves the normal undivided.
                if (length > 0 && std::isfinite(length)) n = {n[0] / length, n[1] / length, n[2] / length};
            }
            const rw::Vec2f uv = batch.has_uvs ? geometry.uvs[index] : rw::Vec2f{0, 0};
            out.insert(out.end(), {p[k][0], p[k][1], p[k][2], n[0], n[1], n[2], uv[0], uv[1]});
        }
    }
}

// Writes day then night RGBA for each corner of the whole batch. Without day colours both are
// white; without night colours the day ones are repeated.
void pack_colours(const rw::Model& model, const Batch& batch, std::vector<std::uint8_t>& out) {
    const rw::Geometry& geometry = model.geometries[batch.geometry];
    const std::size_t vertices = geometry.vertices.size();
    const bool day = geometry.colours.size() == vertices;
    const bool night = day && geometry.night_colours.size() == vertices;
    out.reserve(out.size() + batch.indices.size() * COLOUR_BYTES_PER_VERTEX);
    for (std::size_t i = 0; i + 2 < batch.indices.size(); i += 3) {
        std::uint32_t corner[3] = {batch.indices[i], batch.indices[i + 1], batch.indices[i + 2]};
        // Must match the swap in pack_vertices, or mirrored parts would get their colours on the
        // wrong corners.
        if (batch.mirrored) std::swap(corner[1], corner[2]);
        for (std::uint32_t index : corner) {
            const rw::Rgba8 d = day ? geometry.colours[index] : rw::Rgba8{255, 255, 255, 255};
            const rw::Rgba8 n = night ? geometry.night_colours[index] : d;
            out.insert(out.end(), {d[0], d[1], d[2], d[3], n[0], n[1], n[2], n[3]});
        }
    }
}

std::map<std::string, std::size_t> texture_map(const rw::TextureDict& dict) {
    std::map<std::string, std::size_t> map;
    if (!dict.error.empty()) return map;
    for (std::size_t i = 0; i < dict.textures.size(); ++i) {
        // The size test divides instead of multiplying, so huge dimensions cannot overflow: 64 by
        // 64 needs 16384 bytes, and 16384 / 4 / 64 is 64 rows.
        const rw::Texture& texture = dict.textures[i];
        // A record whose bytes do not cover its size would be read past its end.
        if (texture.width <= 0 || texture.height <= 0 ||
            texture.rgba.size() / 4 / std::size_t(texture.width) < std::size_t(texture.height))
            continue;
        // Names differing only in case share a key and the later usable record wins; a skipped one
        // leaves the earlier in place.
        map.insert_or_assign(rw::latin1_lower(texture.name), i);
    }
    return map;
}

}  // namespace kolvane
