// What the view shows of a collision entry, as plain data the renderer uploads once: the faces as
// translucent triangles coloured by surface material, the shadow mesh in a colour of its own, the
// spheres and boxes as line lists; the legend of the materials drawn, and the info line's words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/collision_pairing.h"
#include "rw/collision.h"

namespace kolvane {

// Per vertex: position x, y, z, then colour r, g, b, a.
inline constexpr std::size_t OVERLAY_FLOATS = 7;
// Translucent enough that the model shows through the faces.
inline constexpr float OVERLAY_FACE_ALPHA = 0.45f;
inline constexpr std::array<float, 4> SHADOW_COLOUR{0.35f, 0.2f, 0.6f, OVERLAY_FACE_ALPHA};
// A sphere is drawn as three great circles of this many segments.
inline constexpr int OVERLAY_CIRCLE_SEGMENTS = 24;

struct CollisionOverlay {
    std::vector<float> triangles;         // faces, then shadow faces: three vertices each
    std::vector<float> lines;             // boxes' edges and spheres' circles: two vertices each
    std::vector<std::uint8_t> materials;  // the surface materials drawn, ascending
    bool shadow = false;                  // shadow faces are drawn

    std::size_t triangle_vertices() const { return triangles.size() / OVERLAY_FLOATS; }
    std::size_t line_vertices() const { return lines.size() / OVERLAY_FLOATS; }
};

// A fixed palette: a material has the same colour in every entry, neighbouring ids differ.
std::array<float, 4> surface_colour(std::uint8_t material);
// Faces whose corners are not all finite, spheres without a finite positive radius, and boxes
// with a corner that is not finite are left out; everything else is drawn as stored.
CollisionOverlay build_overlay(const rw::ColEntry& entry);

// One row of the legend: "material 4", or "shadow" for the shadow mesh, and its colour.
struct LegendRow {
    std::string text;
    std::array<float, 4> colour;
};
std::vector<LegendRow> overlay_legend(const CollisionOverlay& overlay);

// Where an applied entry comes from, as the info line names it: "embedded", or "FILE / NAME".
std::string collision_source(const ColCandidate& candidate);
// The applied entry in the info line: "   |   collision: embedded  -  2 spheres, 5 boxes, 120
// faces", or its error line.
std::string collision_segment(const std::string& source, const rw::ColEntry& entry);

// The collision applied to a model: its candidates best first (its own entry first when it carries
// one), the row applied, that entry read whole and its overlay.
struct AppliedCollision {
    std::vector<ColCandidate> candidates;
    int row = -1;  // -1 with no candidate
    // The entry at `row`; its error line when it does not read whole, or is no longer where the
    // index saw it.
    rw::ColEntry entry;
    std::vector<std::uint8_t> bytes;  // as stored: what an export takes along; none when broken
    std::shared_ptr<const CollisionOverlay> overlay;  // none when broken

    bool applied() const { return row >= 0; }
    // "embedded", or the entry's file and name; empty with none applied.
    std::string source() const;
};

// Reads and draws the candidate at `row` of `candidates` for `model` (none out of range). Reads a
// file: run it on a worker.
AppliedCollision apply_collision(const rw::Model& model, std::vector<ColCandidate> candidates, int row = 0);
// The row `step` places from the one applied, wrapping; -1 with fewer than two candidates.
int collision_step(const AppliedCollision& applied, int step);
// The info line's segment for it; empty with none applied.
std::string collision_segment(const AppliedCollision& applied);

}  // namespace kolvane
