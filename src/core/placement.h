// Where the game draws a model's parts: the frame hierarchy's world matrices, each atomic's
// geometry under its frame, a vehicle's wheel on every wheel dummy with its damaged and
// low-detail copies hidden, and the placeholder paint the game repaints. Worked out once per
// model load; batches, bounds, framing, the up-axis guess, thumbnails and exports all take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/camera.h"
#include "rw/model.h"

namespace kolvane {

inline constexpr Mat4 IDENTITY4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A world matrix with an element beyond this, a NaN or a collapsed (singular) rotation is broken:
// the parts under it are drawn as stored.
inline constexpr float PLACE_LIMIT = 1e6f;

// One frame of the model. Matrices are m[row][column] on column vectors (p' = M · p).
struct PlacedFrame {
    std::string name;
    std::int32_t parent = -1;  // an earlier frame, or -1
    Mat4 local = IDENTITY4;    // the frame in its parent's space: columns right, up, at, position
    Mat4 world = IDENTITY4;    // world = parent's world · local; local alone for a root
    bool sound = true;         // world (and every ancestor's) finite, bounded and not collapsed
};

// One drawing of one geometry.
struct Part {
    std::size_t geometry = 0;
    std::int64_t atomic = -1;  // the atomic that draws it; -1 for a geometry no atomic names
    std::int64_t frame = -1;   // the frame it hangs under (a wheel copy: its wheel dummy); -1 none
    Mat4 transform = IDENTITY4;  // the geometry's space to the model's
    bool placed = false;         // transform is not the identity: vertices must be carried
    bool mirrored = false;       // transform turns the geometry inside out (wheels on the left)
    bool shown = true;           // false: a vehicle's `_dam` or `_vlo` part, unless all are shown
};

// The two colours a vehicle's placeholder paint becomes.
struct BodyColours {
    rw::Rgba8 primary{38, 76, 140, 255};
    rw::Rgba8 secondary{214, 214, 208, 255};
    bool operator==(const BodyColours&) const = default;
};

// The game's placeholder material colours of vehicles.
inline constexpr rw::Rgba8 PAINT_PRIMARY{60, 255, 0, 255};
inline constexpr rw::Rgba8 PAINT_SECONDARY{255, 0, 175, 255};
inline constexpr rw::Rgba8 LAMP_FRONT_LEFT{255, 175, 0, 255};
inline constexpr rw::Rgba8 LAMP_FRONT_RIGHT{0, 255, 200, 255};
inline constexpr rw::Rgba8 LAMP_REAR_LEFT{185, 255, 0, 255};
inline constexpr rw::Rgba8 LAMP_REAR_RIGHT{255, 60, 0, 255};
// What the lamps look like switched off.
inline constexpr rw::Rgba8 LAMP_WHITE{235, 235, 228, 255};
inline constexpr rw::Rgba8 LAMP_RED{150, 16, 16, 255};

struct PlaceOptions {
    bool all_parts = false;  // show a vehicle's `_dam` and `_vlo` parts too
    BodyColours body;
    // Texture names the applied dictionary lacks come from the next dictionaries in rank order
    // that hold them (core/chain.h). Placement itself does not look at it; the view, thumbnails
    // and exports that take these options do.
    bool borrow_textures = true;
    // Kolvane's stand-ins for the textures the game makes itself, where no dictionary of the
    // chain has the name (core/stand_ins.h); like the chain, for whoever draws.
    bool stand_ins = true;
    bool operator==(const PlaceOptions&) const = default;
};

struct Placement {
    std::vector<PlacedFrame> frames;  // one per model.frames
    // In drawing order: geometries in order; a geometry once per atomic that names it, in atomic
    // order (a vehicle's wheel once per wheel dummy), or once as stored when no atomic names it.
    std::vector<Part> parts;
    std::vector<bool> atomic_shown;  // one per model.atomics: some part of it is shown
    bool vehicle = false;            // frames `chassis` or `chassis_dummy`, and `wheel_*_dummy`
    BodyColours body;
};

Placement place_model(const rw::Model& model, const PlaceOptions& options = {});

// The colour a vehicle's material is drawn in: a placeholder repainted, or nothing when the
// stored colour is no placeholder. Alpha stays as stored.
std::optional<rw::Rgba8> painted_colour(const rw::Rgba8& stored, const BodyColours& body);

rw::Vec3f transform_point(const Mat4& m, const rw::Vec3f& p);
// The matrix that carries normals under `m` (the inverse transpose of its 3 x 3), scaled freely.
Mat3 normal_matrix(const Mat4& m);

// Model::bounds over the shown parts, each used vertex carried by its part's transform: what
// framing, thumbnails, the up-axis guess and the CLI's `bounds` take.
rw::Bounds placed_bounds(const rw::Model& model, const Placement& placement);

// The bind position of each bone of a skinned geometry, in the skeleton's order: the position of
// the inverse of its inverse bind matrix; nothing for a matrix that cannot be inverted.
std::vector<std::optional<rw::Vec3f>> bind_positions(const rw::Skin& skin);

// The bind position of the bone on the frame named `name` (through its HAnim id and the
// skeleton's order) in the first skin; nothing without one.
std::optional<rw::Vec3f> bone_bind_position(const rw::Model& model, std::string_view name);

// "Auto": a skinned model with the bones `Head` and `L Foot` or `R Foot` stands along the axis
// from its feet to its head in bind space, either way (-X when it stands along -X); a skinned
// model without them answers by its proportions; every other model answers Z, the game's up.
UpAxis guess_up_axis(const rw::Model& model, const Placement& placement);
// The same with the model placed with the default options.
UpAxis guess_up_axis(const rw::Model& model);

}  // namespace kolvane
