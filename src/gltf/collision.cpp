// The collision node: an entry's mesh, boxes and spheres as triangles under the model's root,
// drawn in one translucent material so the model shows through.
#include <cmath>
#include <numbers>

#include "gltf/stages.h"

namespace kolvane::gltf {

namespace {

// A sphere as a band of rings: enough to read as round, few enough for hundreds of them.
constexpr int SPHERE_RINGS = 6, SPHERE_SEGMENTS = 10;

// An infinity or NaN has no JSON number and would spoil the bounds.
bool finite(const rw::Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Collects a triangle list with its bounds. Vertices are not shared: each kept triangle adds three
// of its own, so the indices simply count up.
struct Triangles {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::array<float, 3> low{}, high{};

    std::uint32_t vertex(const rw::Vec3f& v) {
        // Taken before the floats are added: with six stored, the new vertex is number 2.
        const std::uint32_t at = std::uint32_t(positions.size() / 3);
        for (int i = 0; i < 3; ++i) {
            // The first vertex sets the bounds outright; merging it with the initial zeros would
            // stretch them to the origin.
            low[i] = at == 0 ? v[i] : std::min(low[i], v[i]);
            high[i] = at == 0 ? v[i] : std::max(high[i], v[i]);
            positions.push_back(v[i]);
        }
        return at;
    }
    // Only triangles that cover an area: glTF validators count the others.
    void triangle(const rw::Vec3f& a, const rw::Vec3f& b, const rw::Vec3f& c) {
        // All checks come before the first vertex, so a refused triangle leaves no stray vertices
        // and does not widen the bounds.
        if (!finite(a) || !finite(b) || !finite(c) || covers_no_area(a, b, c)) return;
        indices.push_back(vertex(a));
        indices.push_back(vertex(b));
        indices.push_back(vertex(c));
    }
};

void add_box(Triangles& t, const rw::Vec3f& lo, const rw::Vec3f& hi) {
    // Bits 0, 1 and 2 of `k` pick the high x, y and z: corner 5 is high x, low y, high z.
    const auto corner = [&](int k) { return rw::Vec3f{k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]}; };
    // Each face as two triangles, wound outwards.
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        t.triangle(corner(f[0]), corner(f[1]), corner(f[2]));
        t.triangle(corner(f[0]), corner(f[2]), corner(f[3]));
    }
}

// Ring 0 is the pole at +z and ring 6 the one at -z, in steps of 30 degrees, with 36 degrees
// between segments. That makes at most 120 triangles, wound outwards like the box faces.
void add_sphere(Triangles& t, const rw::Vec3f& c, float r) {
    const auto at = [&](int ring, int seg) {
        const double theta = std::numbers::pi * ring / SPHERE_RINGS, phi = 2 * std::numbers::pi * seg / SPHERE_SEGMENTS;
        return rw::Vec3f{float(c[0] + r * std::sin(theta) * std::cos(phi)), float(c[1] + r * std::sin(theta) * std::sin(phi)),
                         float(c[2] + r * std::cos(theta))};
    };
    for (int ring = 0; ring < SPHERE_RINGS; ++ring)
        for (int seg = 0; seg < SPHERE_SEGMENTS; ++seg) {
            t.triangle(at(ring, seg), at(ring + 1, seg), at(ring + 1, seg + 1));
            // On ring 0 the sine is 0, so two corners coincide and this triangle is dropped.
            t.triangle(at(ring, seg), at(ring + 1, seg + 1), at(ring, seg + 1));
        }
}

}  // namespace

// Needs the root node to be in `doc.scene` already. On false the document is unchanged, though
// `bin` may have taken the positions.
bool write_collision(const rw::ColEntry& entry, Bin& bin, Document& doc) {
    Triangles t;
    // Precondition: a face's three indices lie within `entry.vertices`.
    for (const rw::ColFace& f : entry.faces) t.triangle(entry.vertices[f.v[0]], entry.vertices[f.v[1]], entry.vertices[f.v[2]]);
    for (const rw::ColBox& b : entry.boxes) add_box(t, b.min, b.max);
    for (const rw::ColSphere& s : entry.spheres)
        if (std::isfinite(s.radius) && s.radius > 0) add_sphere(t, s.centre, s.radius);

    Node node;
    node.name = "collision";
    node.extras = {{"collision", std::string(rw::col_version_name(entry.version)) + " " + entry.name}};
    // Without triangles the node is still added, with its name and extras but no mesh.
    if (!t.indices.empty()) {
        const auto positions = bin.add(t.positions.data(), t.positions.size() * sizeof(float), ARRAY_BUFFER);
        const auto indices = positions ? bin.add(t.indices.data(), t.indices.size() * 4, ELEMENT_ARRAY_BUFFER) : std::nullopt;
        if (!indices) return false;
        // The count is in vertices, three floats each; glTF requires the bounds on a POSITION
        // accessor.
        doc.accessors.push_back({*positions, FLOAT, t.positions.size() / 3, "VEC3",
                                 {t.low.begin(), t.low.end()}, {t.high.begin(), t.high.end()}});
        doc.accessors.push_back({*indices, UNSIGNED_INT, t.indices.size(), "SCALAR", {}, {}});
        Material material;
        material.name = "collision";
        material.colour = {1.0f, 0.35f, 0.05f, 0.45f};
        doc.materials.push_back(material);
        // The two accessors just pushed: positions are second to last, indices last.
        doc.meshes.push_back({"collision", {{{{"POSITION", doc.accessors.size() - 2}}, doc.accessors.size() - 1,
                                            doc.materials.size() - 1}}});
        node.mesh = doc.meshes.size() - 1;
    }
    doc.nodes.push_back(std::move(node));
    // The root is looked up after the push, which may have moved the nodes in memory.
    doc.nodes.at(doc.scene.at(0)).children.push_back(doc.nodes.size() - 1);
    return true;
}

}  // namespace kolvane::gltf
