/*
 * Turns a model's frame tree into the list of parts to draw, each with a matrix from its
 * geometry's space to the model's, and works out bounds, paint and the up axis. place_model makes
 * the main pass: world matrices from parents down to children, then the wheel's route into its
 * dummy, then the parts of each geometry. placed_bounds reads the finished Placement, and
 * guess_up_axis falls back on those bounds when a skinned model's bones give no answer. Bone
 * positions come straight from the skin's inverse bind matrices, whatever the placement. Nothing
 * is kept between calls.
 */
#include "core/placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "rw/text.h"

namespace kolvane {

namespace {

// The size test must come first: with a shorter `s` the unsigned subtraction would wrap round and
// substr would throw.
bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
bool starts_with(std::string_view s, std::string_view start) { return s.substr(0, start.size()) == start; }

// The determinant of the upper-left 3 x 3, in double so that products of large floats keep their
// precision. Its sign tells whether the matrix mirrors; the position column plays no part.
double det3(const Mat4& m) {
    return double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
           double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
           double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
}

// Finite, bounded and not collapsed onto a plane: a part under it lands somewhere drawable.
bool sound_matrix(const Mat4& m) {
    for (const auto& row : m)
        for (float x : row)
            if (!std::isfinite(x) || std::fabs(x) > PLACE_LIMIT) return false;
    // The elements are known to be finite by now. A uniform scale s has the determinant s cubed,
    // so 0.001 (1e-9) passes and 0.00001 (1e-15) counts as collapsed.
    return std::fabs(det3(m)) > 1e-12;
}

Mat4 local_matrix(const rw::Frame& f) {
    // The stored rows right, up and at are the columns of a matrix on column vectors.
    Mat4 m = IDENTITY4;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = f.rotation[c][r];
        m[r][3] = f.position[r];
    }
    return m;
}

// In multiply(mirror_x(), m) the flip comes after `m`, so it acts across the x = 0 plane of the
// space `m` leads into.
Mat4 mirror_x() {
    Mat4 m = IDENTITY4;
    m[0][0] = -1;
    return m;
}

}  // namespace

// The bottom row is left out and nothing is divided by w, so `m` has to be affine, with 0 0 0 1 at
// the bottom.
rw::Vec3f transform_point(const Mat4& m, const rw::Vec3f& p) {
    rw::Vec3f out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
    return out;
}

Mat3 normal_matrix(const Mat4& m) {
    // The cofactors of the 3 x 3: its inverse transpose times the determinant, which only
    // scales normals, and stays defined when the determinant is tiny.
    Mat3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // Taking the next two rows and columns cyclically gives each cofactor its sign without
            // a separate factor: r = 0, k = 1 yields m[1][2] * m[2][0] - m[1][0] * m[2][2],
            // already negated.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    return c;
}

// The match is exact on red, green and blue and ignores alpha: a stored 60, 255, 0, 128 becomes
// 38, 76, 140, 128 with the default colours, while 61, 255, 0 is no placeholder and gives nothing.
std::optional<rw::Rgba8> painted_colour(const rw::Rgba8& stored, const BodyColours& body) {
    const auto same = [&](const rw::Rgba8& c) { return stored[0] == c[0] && stored[1] == c[1] && stored[2] == c[2]; };
    const auto with_alpha = [&](rw::Rgba8 c) {
        c[3] = stored[3];
        return c;
    };
    if (same(PAINT_PRIMARY)) return with_alpha(body.primary);
    if (same(PAINT_SECONDARY)) return with_alpha(body.secondary);
    if (same(LAMP_FRONT_LEFT) || same(LAMP_FRONT_RIGHT)) return with_alpha(LAMP_WHITE);
    if (same(LAMP_REAR_LEFT) || same(LAMP_REAR_RIGHT)) return with_alpha(LAMP_RED);
    return std::nullopt;
}

Placement place_model(const rw::Model& model, const PlaceOptions& options) {
    Placement out;
    out.body = options.body;
    // Sized once up front, so the references to a frame and its parent taken in the loop below
    // stay valid.
    out.frames.resize(model.frames.size());
    std::vector<std::string> lower(model.frames.size());
    bool chassis = false;
    std::vector<std::size_t> wheel_dummies;
    for (std::size_t k = 0; k < model.frames.size(); ++k) {
        const rw::Frame& f = model.frames[k];
        PlacedFrame& p = out.frames[k];
        p.name = f.name;
        // The reader keeps only earlier parents; checked again so a hand-made model cannot loop.
        p.parent = f.parent >= 0 && std::size_t(f.parent) < k ? f.parent : -1;
        p.local = local_matrix(f);
        if (p.parent >= 0) {
            const PlacedFrame& parent = out.frames[std::size_t(p.parent)];
            // The parent's world is already final, because a parent always has a lower index than
            // its child; one forward pass is enough.
            p.world = multiply(parent.world, p.local);
            // One broken ancestor marks the whole branch below it, even where a child's own
            // product happens to look sound.
            p.sound = parent.sound && sound_matrix(p.world);
        } else {
            p.world = p.local;
            p.sound = sound_matrix(p.world);
        }
        lower[k] = rw::latin1_lower(f.name);
        if (lower[k] == "chassis" || lower[k] == "chassis_dummy") chassis = true;
        if (starts_with(lower[k], "wheel_") && ends_with(lower[k], "_dummy")) wheel_dummies.push_back(k);
    }
    // Both signs are required. Without them the wheel copies and the hiding of `_dam` and `_vlo`
    // parts are off, and each frame is treated alike.
    out.vehicle = chassis && !wheel_dummies.empty();

    // The game takes whatever hangs below `wheel_rf_dummy`, under any frame name, as the wheel,
    // and puts it on every wheel dummy. `to_wheel[k]` carries frame k into the dummy's space.
    std::vector<std::optional<Mat4>> to_wheel(model.frames.size());
    if (out.vehicle) {
        // The first frame with the name wins. With no such dummy rf stays -1, the loop below
        // doesn't run and wheel geometry is drawn under its own frame.
        std::int64_t rf = -1;
        for (std::size_t d : wheel_dummies)
            if (lower[d] == "wheel_rf_dummy") {
                rf = std::int64_t(d);
                break;
            }
        for (std::size_t k = 0; rf >= 0 && k < model.frames.size(); ++k) {
            const std::int32_t parent = out.frames[k].parent;
            if (parent < 0) continue;
            // A direct child starts the chain with its local matrix, and deeper frames multiply
            // onto their parent's entry. The dummy itself gets no entry, so geometry hung right on
            // it is drawn once, in place.
            if (parent == rf)
                to_wheel[k] = out.frames[k].local;
            else if (to_wheel[std::size_t(parent)])
                to_wheel[k] = multiply(*to_wheel[std::size_t(parent)], out.frames[k].local);
        }
    }

    // Atomics by geometry, in atomic order.
    std::vector<std::vector<std::size_t>> atomics_of(model.geometries.size());
    // An atomic naming a geometry out of range is left out here, so it makes no part and its
    // atomic_shown stays false.
    for (std::size_t a = 0; a < model.atomics.size(); ++a)
        if (model.atomics[a].geometry < model.geometries.size()) atomics_of[model.atomics[a].geometry].push_back(a);
    out.atomic_shown.assign(model.atomics.size(), false);

    // Adds one part. `transform` is only a request: the part keeps the identity and placed = false
    // if the geometry is skinned or the matrix is unsound or already the identity.
    const auto add = [&](std::size_t g, std::int64_t atomic, std::int64_t frame, const Mat4& transform, bool shown) {
        Part part;
        part.geometry = g;
        part.atomic = atomic;
        part.frame = frame;
        part.shown = shown;
        // A skinned geometry is stored in its skeleton's bind space, which the game moves by the
        // bones, never by its atomic's frame; a broken placement leaves the part as stored.
        const bool skinned = model.geometries[g].skin.has_value();
        if (!skinned && sound_matrix(transform) && transform != IDENTITY4) {
            part.transform = transform;
            part.placed = true;
            part.mirrored = det3(transform) < 0;
        }
        out.parts.push_back(part);
        // Set but never cleared, so one visible copy is enough to count the atomic as shown.
        if (atomic >= 0 && shown) out.atomic_shown[std::size_t(atomic)] = true;
    };

    for (std::size_t g = 0; g < model.geometries.size(); ++g) {
        if (atomics_of[g].empty()) {
            add(g, -1, -1, IDENTITY4, true);
            continue;
        }
        for (std::size_t a : atomics_of[g]) {
            const std::uint32_t frame = model.atomics[a].frame;
            // A missing or broken frame draws the geometry as stored. This comes before the name
            // is looked at, so such a part is shown even if its frame is called `_dam` or `_vlo`.
            if (frame >= out.frames.size() || !out.frames[frame].sound) {
                add(g, std::int64_t(a), frame < out.frames.size() ? std::int64_t(frame) : -1, IDENTITY4, true);
                continue;
            }
            const std::string& name = lower[frame];
            const bool hidden = out.vehicle && !options.all_parts && (ends_with(name, "_dam") || ends_with(name, "_vlo"));
            if (to_wheel[frame]) {
                // The one wheel at every wheel dummy (the middle ones of a six-wheeler too),
                // mirrored on the left side.
                for (std::size_t d : wheel_dummies) {
                    const PlacedFrame& dummy = out.frames[d];
                    const bool left = starts_with(lower[d], "wheel_l");
                    const Mat4& in_dummy = *to_wheel[frame];
                    // Read from right to left: the geometry goes into the dummy's space, is
                    // flipped there on the left side, then goes out to the model. Flipping after
                    // dummy.world would throw the wheel across the whole car instead.
                    const Mat4 transform = left ? multiply(dummy.world, multiply(mirror_x(), in_dummy))
                                                : multiply(dummy.world, in_dummy);
                    // A broken dummy gets no copy at all, rather than one at the stored position.
                    // The part names the dummy `d` as its frame, not the wheel's own frame.
                    if (dummy.sound) add(g, std::int64_t(a), std::int64_t(d), transform, !hidden);
                }
                continue;
            }
            add(g, std::int64_t(a), frame, out.frames[frame].world, !hidden);
        }
    }
    return out;
}

rw::Bounds placed_bounds(const rw::Model& model, const Placement& placement) {
    rw::BoundsBuilder box;
    for (const Part& part : placement.parts) {
        if (!part.shown || part.geometry >= model.geometries.size()) continue;
        const rw::Geometry& g = model.geometries[part.geometry];
        // Vertices that are not flagged as used are skipped, so stray ones cannot stretch the box.
        const std::vector<std::uint8_t> used = rw::used_vertices(g);
        for (std::size_t v = 0; v < g.vertices.size(); ++v)
            if (used[v]) box.take(part.placed ? transform_point(part.transform, g.vertices[v]) : g.vertices[v]);
    }
    return box.bounds();
}

// Each matrix gives exactly one entry, empty when it cannot be inverted, so that positions keep
// the same index as the bones.
std::vector<std::optional<rw::Vec3f>> bind_positions(const rw::Skin& skin) {
    std::vector<std::optional<rw::Vec3f>> out;
    out.reserve(skin.inverse_bind.size());
    for (const auto& m : skin.inverse_bind) {
        // Rows right, up, at and position map p to p · A + t; the bone sits where the inverse
        // maps the origin: -t · A^-1.
        double a[3][3], t[3];
        for (int r = 0; r < 3; ++r) {
            // The 16 values lie row by row, four to a row; the fourth of each row is not read, and
            // the position starts at 12.
            for (int c = 0; c < 3; ++c) a[r][c] = m[std::size_t(4 * r + c)];
            t[r] = m[std::size_t(12 + r)];
        }
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
            out.emplace_back();
            continue;
        }
        double inv[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // inv[r][c] = cofactor[c][r] / det
                const int c1 = (c + 1) % 3, c2 = (c + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
                inv[r][c] = (a[c1][r1] * a[c2][r2] - a[c1][r2] * a[c2][r1]) / det;
            }
        rw::Vec3f p{};
        bool finite = true;
        for (int c = 0; c < 3; ++c) {
            // With no rotation and t = (0, 0, -2) the bone sits at (0, 0, 2).
            const double v = -(t[0] * inv[0][c] + t[1] * inv[1][c] + t[2] * inv[2][c]);
            // The determinant does not cover t, so a NaN or infinite position is caught only here.
            finite = finite && std::isfinite(v);
            p[c] = float(v);
        }
        out.push_back(finite ? std::optional<rw::Vec3f>(p) : std::nullopt);
    }
    return out;
}

// Only the first skin is consulted, and the name must match in letter case too. A matching frame
// without a usable bone id or matrix is passed over and the search goes on.
std::optional<rw::Vec3f> bone_bind_position(const rw::Model& model, std::string_view name) {
    const rw::Skin* skin = nullptr;
    for (const rw::Geometry& g : model.geometries)
        if (g.skin) {
            skin = &*g.skin;
            break;
        }
    if (!skin) return std::nullopt;
    // A bone's matrix is found by its frame's HAnim id, through the skeleton's order.
    for (const rw::Frame& f : model.frames) {
        if (f.name != name || f.bone_id < 0) continue;
        for (std::size_t i = 0; i < model.skeleton.size(); ++i)
            if (model.skeleton[i].id == f.bone_id && i < skin->inverse_bind.size()) {
                rw::Skin one;
                // A skin holding just this matrix, so that one bone is inverted instead of the
                // whole skeleton.
                one.inverse_bind = {skin->inverse_bind[i]};
                return bind_positions(one).front();
            }
    }
    return std::nullopt;
}

UpAxis guess_up_axis(const rw::Model& model, const Placement& placement) {
    bool skinned = false;
    for (const rw::Geometry& g : model.geometries) skinned = skinned || g.skin.has_value();
    if (!skinned) return UpAxis::z;
    const auto bone_at = [&](std::string_view name) { return bone_bind_position(model, name); };
    const auto head = bone_at("Head");
    const auto left = bone_at("L Foot"), right = bone_at("R Foot");
    if (head && (left || right)) {
        rw::Vec3f feet{};
        // Midway between both feet when both are known, which cancels a sideways stance; otherwise
        // the one that was found.
        for (int i = 0; i < 3; ++i)
            feet[i] = left && right ? ((*left)[i] + (*right)[i]) / 2 : left ? (*left)[i] : (*right)[i];
        int best = 0;
        double best_length = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = double((*head)[i]) - feet[i];
            // The sign is kept in best_length while the sizes are compared. A head at (0, 0, 1.7)
            // over feet at the origin picks index 2 and so Z; at -1.7 it picks minus Z. On a tie
            // the earlier axis stays.
            if (std::fabs(d) > std::fabs(best_length)) {
                best = i;
                best_length = d;
            }
        }
        // Head and feet too close together give no direction worth trusting, so the proportions
        // decide below.
        if (std::fabs(best_length) > CAM_UP_MIN_EXTENT) {
            constexpr UpAxis up[3] = {UpAxis::x, UpAxis::y, UpAxis::z};
            constexpr UpAxis down[3] = {UpAxis::minus_x, UpAxis::minus_y, UpAxis::minus_z};
            return best_length < 0 ? down[best] : up[best];
        }
    }
    return guess_up_axis(placed_bounds(model, placement));
}

UpAxis guess_up_axis(const rw::Model& model) { return guess_up_axis(model, place_model(model)); }

}  // namespace kolvane
