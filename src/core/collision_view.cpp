/*
 * Turns a collision candidate into what the view draws and prints. apply_collision fetches the
 * entry through candidate_entry and hands it to build_overlay, which appends faces to a triangle
 * list and boxes and spheres to a line list, all in the same vertex layout. While drawing, it
 * collects the materials that really appeared, and overlay_legend colours its rows through the
 * same surface_colour. A failed read is kept as an error in the applied entry, so the info line
 * can show it in place of the counts.
 */
#include "core/collision_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "core/listing.h"
#include "rw/files.h"
#include "rw/text.h"

namespace kolvane {

namespace {

// Sixteen saturated hues, none grey (walls and roads are) and none the shadow's violet. Ids
// are spread over them by a step of 7, so neighbouring ids never share a colour and ids that do
// lie 16 apart; the legend tells them apart by number.
constexpr std::array<std::array<float, 3>, 16> PALETTE{{
    {0.95f, 0.30f, 0.25f}, {0.95f, 0.60f, 0.15f}, {0.95f, 0.85f, 0.20f}, {0.65f, 0.90f, 0.20f},
    {0.25f, 0.80f, 0.30f}, {0.15f, 0.80f, 0.65f}, {0.15f, 0.75f, 0.95f}, {0.20f, 0.45f, 0.95f},
    {0.50f, 0.40f, 0.95f}, {0.80f, 0.35f, 0.95f}, {0.95f, 0.35f, 0.75f}, {0.95f, 0.55f, 0.55f},
    {0.70f, 0.50f, 0.25f}, {0.55f, 0.75f, 0.95f}, {0.85f, 0.95f, 0.45f}, {0.45f, 0.95f, 0.75f},
}};
constexpr std::size_t PALETTE_STEP = 7;

bool finite(const rw::Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Writes one vertex; the number of floats has to stay equal to OVERLAY_FLOATS, by which the
// overlay's vertex counts are divided.
void put(std::vector<float>& out, const rw::Vec3f& v, const std::array<float, 4>& colour) {
    out.insert(out.end(), {v[0], v[1], v[2], colour[0], colour[1], colour[2], colour[3]});
}

// With fixed null, each face takes its material's colour and records the material in used. With a
// fixed colour, as for the shadow mesh, used is left alone, so shadow materials do not reach the
// legend.
void add_faces(std::vector<float>& out, const std::vector<rw::Vec3f>& vertices, const std::vector<rw::ColFace>& faces,
               const std::array<float, 4>* fixed, std::set<std::uint8_t>& used) {
    const std::size_t n = vertices.size();
    out.reserve(out.size() + faces.size() * 3 * OVERLAY_FLOATS);
    for (const rw::ColFace& f : faces) {
        // Has to precede the references below, since an index past the vertices would read outside
        // the vector.
        if (f.v[0] >= n || f.v[1] >= n || f.v[2] >= n) continue;
        const rw::Vec3f &a = vertices[f.v[0]], &b = vertices[f.v[1]], &c = vertices[f.v[2]];
        if (!finite(a) || !finite(b) || !finite(c)) continue;
        const std::array<float, 4> colour = fixed ? *fixed : surface_colour(f.material);
        if (!fixed) used.insert(f.material);
        put(out, a, colour);
        put(out, b, colour);
        put(out, c, colour);
    }
}

void add_box(std::vector<float>& out, const rw::ColBox& box) {
    if (!finite(box.min) || !finite(box.max)) return;
    const std::array<float, 4> colour = surface_colour(box.surface.material);
    // Each bit of k picks the maximum on one axis: k = 5 is maximum x, minimum y, maximum z.
    const auto corner = [&](int k) {
        return rw::Vec3f{k & 1 ? box.max[0] : box.min[0], k & 2 ? box.max[1] : box.min[1], k & 4 ? box.max[2] : box.min[2]};
    };
    // The twelve edges: corners that differ in one bit.
    for (int k = 0; k < 8; ++k)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(k & bit)) {
                put(out, corner(k), colour);
                put(out, corner(k | bit), colour);
            }
}

void add_sphere(std::vector<float>& out, const rw::ColSphere& sphere) {
    if (!finite(sphere.centre) || !std::isfinite(sphere.radius) || !(sphere.radius > 0)) return;
    const std::array<float, 4> colour = surface_colour(sphere.surface.material);
    const rw::Vec3f& c = sphere.centre;
    // One circle in each axis plane.
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const auto at = [&](int k) {
            const double a = 2 * std::numbers::pi * k / OVERLAY_CIRCLE_SEGMENTS;
            // Starting from the centre keeps the third coordinate fixed, so axis 0 gives a circle
            // in the y-z plane.
            rw::Vec3f p = c;
            p[u] = float(c[u] + sphere.radius * std::cos(a));
            p[v] = float(c[v] + sphere.radius * std::sin(a));
            return p;
        };
        for (int k = 0; k < OVERLAY_CIRCLE_SEGMENTS; ++k) {
            put(out, at(k), colour);
            // The last segment ends at a full turn, which closes the circle at its starting point
            // up to rounding.
            put(out, at(k + 1), colour);
        }
    }
}

}  // namespace

std::array<float, 4> surface_colour(std::uint8_t material) {
    // 7 and 16 share no factor, so sixteen ids in a row reach all sixteen colours. Material 3
    // takes 21 % 16 = 5, and material 16 takes 112 % 16 = 0, the same as material 0.
    const auto& rgb = PALETTE[material * PALETTE_STEP % PALETTE.size()];
    return {rgb[0], rgb[1], rgb[2], OVERLAY_FACE_ALPHA};
}

CollisionOverlay build_overlay(const rw::ColEntry& entry) {
    CollisionOverlay out;
    std::set<std::uint8_t> used;
    add_faces(out.triangles, entry.vertices, entry.faces, nullptr, used);
    const std::size_t before = out.triangles.size();
    add_faces(out.triangles, entry.shadow_vertices, entry.shadow_faces, &SHADOW_COLOUR, used);
    // True only if at least one shadow face was drawn, so a mesh whose faces were all skipped gets
    // no legend row.
    out.shadow = out.triangles.size() > before;
    for (const rw::ColBox& box : entry.boxes) {
        const std::size_t at = out.lines.size();
        add_box(out.lines, box);
        // add_box adds nothing for a box it leaves out, so growth of the list shows whether its
        // material belongs in the legend.
        if (out.lines.size() > at) used.insert(box.surface.material);
    }
    for (const rw::ColSphere& sphere : entry.spheres) {
        const std::size_t at = out.lines.size();
        add_sphere(out.lines, sphere);
        if (out.lines.size() > at) used.insert(sphere.surface.material);
    }
    // The set makes the list ascending and free of duplicates.
    out.materials.assign(used.begin(), used.end());
    return out;
}

std::vector<LegendRow> overlay_legend(const CollisionOverlay& overlay) {
    std::vector<LegendRow> rows;
    for (std::uint8_t m : overlay.materials) rows.push_back({"material " + std::to_string(m), surface_colour(m)});
    if (overlay.shadow) rows.push_back({"shadow", SHADOW_COLOUR});
    return rows;
}

std::string collision_source(const ColCandidate& candidate) {
    if (candidate.path.empty()) return "embedded";
    return rw::file_name_of(candidate.path) + " / " + rw::latin1_to_utf8(candidate.name);
}

std::string collision_segment(const std::string& source, const rw::ColEntry& entry) {
    std::string out = "   |   collision: " + source;
    // The error takes the place of the counts.
    if (!entry.error.empty()) return out + ": " + entry.error;
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return group_thousands(n) + " " + (n == 1 ? one : many);
    };
    return out + "  -  " + count(entry.spheres.size(), "sphere", "spheres") + ", " +
           count(entry.boxes.size(), "box", "boxes") + ", " + count(entry.faces.size(), "face", "faces");
}

std::string AppliedCollision::source() const {
    if (!applied()) return {};
    return collision_source(candidates[std::size_t(row)]);
}

AppliedCollision apply_collision(const rw::Model& model, std::vector<ColCandidate> candidates, int row) {
    AppliedCollision out;
    // Moved in before the range check, so the caller keeps the list even when no row is applied.
    out.candidates = std::move(candidates);
    if (row < 0 || std::size_t(row) >= out.candidates.size()) return out;
    // Set before the read, so an entry that fails still counts as applied: its error is shown and
    // collision_step can move on from it.
    out.row = row;
    std::optional<CandidateEntry> found = candidate_entry(model, out.candidates[std::size_t(row)]);
    if (!found) {
        // Built only for its text and kind, not thrown.
        const rw::ReadError gone(rw::KIND_IO, "the entry is no longer where the folder's index saw it");
        out.entry.name = out.candidates[std::size_t(row)].name;
        out.entry.error = gone.line();
        out.entry.error_kind = gone.kind;
        return out;
    }
    out.entry = std::move(found->entry);
    // Leaves bytes and overlay empty for an entry with an error.
    if (!out.entry.error.empty()) return out;
    out.bytes = std::move(found->bytes);
    out.overlay = std::make_shared<const CollisionOverlay>(build_overlay(out.entry));
    return out;
}

int collision_step(const AppliedCollision& applied, int step) {
    const int count = int(applied.candidates.size());
    if (count < 2 || !applied.applied()) return -1;
    // The remainder of a negative number is negative or zero in C++, hence the added count. With
    // three candidates, row 0 and step -1 give -1, then 2; row 2 and step 1 wrap to 0.
    return ((applied.row + step) % count + count) % count;
}

std::string collision_segment(const AppliedCollision& applied) {
    if (!applied.applied()) return {};
    return collision_segment(applied.source(), applied.entry);
}

}  // namespace kolvane
