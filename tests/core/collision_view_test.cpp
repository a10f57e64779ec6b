/*
 * Builds overlays from hand-made collision entries and checks the drawn geometry, colours, legend
 * and info line, then follows a candidate from its file or model to an applied collision. Most
 * overlay tests start from one small entry and count vertices, because something left out shows
 * first as a smaller count. The candidate tests write real collision files to a temporary folder,
 * since an index can name an entry that has since been renamed or has gone. A failed read must
 * still give a message, but no overlay and no bytes to export.
 */
#include "core/collision_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/collision_pairing.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/temp_files.h"

namespace kolvane {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Each vertex takes OVERLAY_FLOATS floats in one flat array: the position in the first three, then
// four colour components. Vertex 3 therefore has its colour at 3 * OVERLAY_FLOATS + 3. Nothing
// checks the range, so a caller must first know that the vertex exists; the tests assert the
// vertex count before they read.
std::array<float, 4> colour_at(const std::vector<float>& data, std::size_t vertex) {
    const float* c = data.data() + vertex * OVERLAY_FLOATS + 3;
    return {c[0], c[1], c[2], c[3]};
}

// One of everything the overlay draws, each with its own surface number so that a colour tells
// which part a vertex came from. The sphere reuses the first face's 3 on purpose, which lets the
// tests see that a material used twice is listed once. The expected counts below all follow from
// this entry, so changing it means working them out again.
rw::ColEntry sample_entry() {
    rw::ColEntry e;
    e.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    e.faces = {{{0, 1, 2}, 3, 0}, {{0, 2, 3}, 5, 0}};
    e.shadow_vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    e.shadow_faces = {{{0, 1, 2}, 9, 0}};
    e.boxes = {{{-1, -1, -1}, {1, 1, 1}, {7, 0, 0, 0}}};
    e.spheres = {{{0, 0, 2}, 0.5f, {3, 0, 0, 0}}};
    return e;
}

TEST(CollisionOverlay, FacesShadowBoxesAndSpheres) {
    const CollisionOverlay o = build_overlay(sample_entry());
    // An assertion rather than an expectation, because the lines below index into this array and
    // would read past its end if triangles were missing.
    ASSERT_EQ(o.triangle_vertices(), 9u);  // two faces, one shadow face
    EXPECT_EQ(colour_at(o.triangles, 0), surface_colour(3));
    // Three vertices to a triangle: the second face starts at vertex 3 and the shadow face at
    // vertex 6.
    EXPECT_EQ(colour_at(o.triangles, 3), surface_colour(5));
    EXPECT_EQ(colour_at(o.triangles, 6), SHADOW_COLOUR);
    // The second face's third corner is vertex 3, as stored.
    EXPECT_EQ(o.triangles[5 * OVERLAY_FLOATS + 2], 1.0f);
    // Twelve box edges, then three circles.
    EXPECT_EQ(o.line_vertices(), 24u + 3u * OVERLAY_CIRCLE_SEGMENTS * 2);
    EXPECT_EQ(colour_at(o.lines, 0), surface_colour(7));
    // Twelve edges of two ends each fill line vertices 0 to 23, so 24 is the first vertex of the
    // sphere's circles.
    EXPECT_EQ(colour_at(o.lines, 24), surface_colour(3));
    // Every circle point lies on the sphere.
    for (std::size_t v = 24; v < o.line_vertices(); ++v) {
        const float* p = o.lines.data() + v * OVERLAY_FLOATS;
        // The sample sphere is centred at (0, 0, 2) with radius 0.5. Taking 2 from z moves the
        // centre to the origin, and the distance left must be the radius.
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2] - 2), 0.5, 1e-5);
    }
    // The two faces give 3 and 5 and the box gives 7. The sphere's 3 is in the list already and
    // adds no second entry.
    EXPECT_EQ(o.materials, (std::vector<std::uint8_t>{3, 5, 7}));  // the shadow's 9 is no material drawn
    EXPECT_TRUE(o.shadow);
    const std::vector<LegendRow> legend = overlay_legend(o);
    // Three materials and one row for the shadow, which comes last.
    ASSERT_EQ(legend.size(), 4u);
    EXPECT_EQ(legend[0].text, "material 3");
    EXPECT_EQ(legend[3].text, "shadow");
    EXPECT_EQ(legend[3].colour, SHADOW_COLOUR);
}

// Each case spoils one thing in a fresh sample entry and expects only that part to vanish. Losing
// a face or the shadow face takes triangle vertices from 9 to 6, losing the sphere leaves the
// box's 24 line vertices, and losing the box leaves only the circles. The function pointers work
// because the lambdas capture nothing.
TEST(CollisionOverlay, WhatCannotBeDrawnIsLeftOutOfTheOverlayAndLegend) {
    struct Case {
        const char* name;
        void (*change)(rw::ColEntry&);
        std::size_t triangle_vertices, line_vertices;
    };
    const std::size_t circles = 3u * OVERLAY_CIRCLE_SEGMENTS * 2;
    const Case cases[] = {
        {"a face past the vertices", [](rw::ColEntry& e) { e.faces[1].v[2] = 4; }, 6, 24 + circles},
        {"a corner not finite", [](rw::ColEntry& e) { e.vertices[3] = {NaN, 0, 0}; }, 6, 24 + circles},
        {"a shadow face past its vertices", [](rw::ColEntry& e) { e.shadow_faces[0].v[0] = 99; }, 6, 24 + circles},
        {"a sphere of radius 0", [](rw::ColEntry& e) { e.spheres[0].radius = 0; }, 9, 24},
        {"a sphere of radius NaN", [](rw::ColEntry& e) { e.spheres[0].radius = NaN; }, 9, 24},
        {"a box with an infinite corner",
         [](rw::ColEntry& e) { e.boxes[0].max[1] = std::numeric_limits<float>::infinity(); }, 9, circles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that damage from one never reaches the next.
        rw::ColEntry e = sample_entry();
        c.change(e);
        const CollisionOverlay o = build_overlay(e);
        EXPECT_EQ(o.triangle_vertices(), c.triangle_vertices);
        EXPECT_EQ(o.line_vertices(), c.line_vertices);
    }
    // With the box not drawable and the second face removed, 7 and 5 have nothing left that shows
    // them. Only 3 stays, from the first face and the sphere: the list follows what is drawn, not
    // what the entry holds.
    rw::ColEntry gone = sample_entry();
    gone.boxes.front().min[0] = NaN;
    gone.faces.pop_back();
    EXPECT_EQ(build_overlay(gone).materials, (std::vector<std::uint8_t>{3}));
    EXPECT_TRUE(build_overlay(rw::ColEntry{}).triangles.empty());
}

TEST(CollisionOverlay, PaletteIsFixedAndNeighboursDiffer) {
    // Stops at 254 so that m + 1 still fits in a byte. At 255 it would wrap to 0 and compare two
    // numbers that are not neighbours.
    for (int m = 0; m < 255; ++m) {
        EXPECT_NE(surface_colour(std::uint8_t(m)), surface_colour(std::uint8_t(m + 1)));
        // A building's walls of brick, concrete, glass and wood.
        for (int other : {4, 21, 45, 50})
            if (other != m && (other - m) % 16 != 0) {
                // Two numbers a multiple of 16 apart are let off, so they may share a colour: 5
                // and 21 are not compared, while 6 and 21 must differ.
                EXPECT_NE(surface_colour(std::uint8_t(m)), surface_colour(std::uint8_t(other)));
            }
        EXPECT_NE(surface_colour(std::uint8_t(m)), SHADOW_COLOUR);
        EXPECT_EQ(surface_colour(std::uint8_t(m))[3], OVERLAY_FACE_ALPHA);
    }
}

TEST(CollisionOverlay, InfoLineNamesTheSourceAndCounts) {
    const rw::ColEntry e = sample_entry();
    // The counts choose singular or plural one by one: 1 sphere and 1 box, but 2 faces. The shadow
    // face is not counted among them.
    EXPECT_EQ(collision_segment("embedded", e), "   |   collision: embedded  -  1 sphere, 1 box, 2 faces");
    // The entry name holds the single Latin-1 byte E9, which must come out as the two UTF-8 bytes
    // C3 A9. Of the path only the file name is shown.
    ColCandidate c{"/cache/9f3a.col", 2, "shop\xe9", 4};
    EXPECT_EQ(collision_source(c), "9f3a.col / shop\xc3\xa9");
    EXPECT_EQ(collision_source(ColCandidate{{}, 0, "kart", EMBEDDED_SCORE}), "embedded");
    // An entry with an error shows that error where the counts would stand.
    rw::ColEntry broken;
    broken.error = "format: faces past the entry";
    EXPECT_EQ(collision_segment("x.col / a", broken), "   |   collision: x.col / a: format: faces past the entry");
}

TEST(CollisionOverlay, CandidateEntryIsReadWholeFromItsFileOrTheModel) {
    const rwtest::TempFolder dir("kolvane-candidate-entry");
    const std::string folder = dir.path.string();
    const rwtest::ColDesc building = rwtest::building_collision("shop01", {8, 6, 4});
    const std::string col = folder + "/9f3a.col";
    // The wanted entry comes second, so index 1 is found only if the reader steps over the first
    // entry correctly.
    rwtest::write_file(col, rwtest::col_file({rwtest::vehicle_collision("other"), building}));
    const rw::Model plain("m.dff", rwtest::build_dff(rwtest::vehicle_model()));

    // Asked for in capitals and found under its stored lower-case name: the name check ignores
    // case.
    const auto found = candidate_entry(plain, {col, 1, "SHOP01", 4});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->entry.name, "shop01");
    EXPECT_FALSE(found->entry.faces.empty());  // read whole, not for names
    EXPECT_GT(found->entry.offset, 0u);
    // The bytes are those of this one entry, without the entry before it in the file.
    EXPECT_EQ(found->bytes, rwtest::col_entry(building));
    EXPECT_EQ(collision_bytes(plain, {col, 1, "shop01", 4}), found->bytes);
    // The file changed under the index: another name, or no entry there any more.
    EXPECT_FALSE(candidate_entry(plain, {col, 1, "shop02", 4}).has_value());
    // The file holds entries 0 and 1, so index 2 is just past the last.
    EXPECT_FALSE(candidate_entry(plain, {col, 2, "shop01", 4}).has_value());
    EXPECT_FALSE(candidate_entry(plain, {folder + "/gone.col", 0, "shop01", 4}).has_value());

    const rw::Model carried("m.dff", rwtest::build_dff(rwtest::vehicle_model(),
                                                       {rwtest::col_chunk(rw::C_COLLISION_VEHICLE, rwtest::vehicle_collision("kart"))}));
    // An empty path with the embedded score means the collision carried inside the model itself,
    // so no file is opened.
    const auto own = candidate_entry(carried, {{}, 0, "kart", EMBEDDED_SCORE});
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->entry.spheres.size(), 4u);
    EXPECT_FALSE(own->entry.shadow_faces.empty());

    // Broken inside: a names read does not see it, the full read says so, and nothing is exported.
    rwtest::Buf damaged = rwtest::col_entry(building);
    damaged[rwtest::COL_AT_FACE_OFFSET + 1] = 0x7f;
    const std::string bad = folder + "/bad.col";
    rwtest::write_file(bad, damaged);
    const auto broken = candidate_entry(plain, {bad, 0, "shop01", 4});
    // A damaged entry is still a result: its error travels inside the entry. An empty optional is
    // kept for an entry that could not be found.
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->entry.error.empty());
    EXPECT_TRUE(candidate_entry(plain, {bad, 0, "shop01", 4}, rw::ColRead::names)->entry.error.empty());
}

TEST(CollisionOverlay, AppliedCandidateStepsAndSaysWhatItIs) {
    const rwtest::TempFolder dir("kolvane-applied-collision");
    const std::string col = dir.path.string() + "/1c.col";
    rwtest::write_file(col, rwtest::col_file({rwtest::building_collision("shop01", {8, 6, 4})}));
    const rw::Model carried("m.dff", rwtest::build_dff(rwtest::vehicle_model(),
                                                       {rwtest::col_chunk(rw::C_COLLISION_OBJECT, rwtest::vehicle_collision("kart"))}));
    // One candidate inside the model, one in the file, and one at index 1 of a file that holds a
    // single entry, which stands for an index gone stale.
    const std::vector<ColCandidate> candidates{{{}, 0, "kart", EMBEDDED_SCORE}, {col, 0, "shop01", 4}, {col, 1, "gone", 2}};

    // With no row given, the first candidate is applied.
    const AppliedCollision own = apply_collision(carried, candidates);
    EXPECT_EQ(own.source(), "embedded");
    ASSERT_TRUE(own.overlay);
    EXPECT_TRUE(own.overlay->shadow);
    EXPECT_EQ(collision_segment(own), "   |   collision: embedded  -  4 spheres, 1 box, " +
                                          std::to_string(own.entry.faces.size()) + " faces");
    EXPECT_EQ(own.bytes, rwtest::col_entry(rwtest::vehicle_collision("kart")));

    struct Step {
        int from, step, to;
    };
    // Steps wrap round at both ends of the three candidates: 0 - 1 becomes 2, 2 + 1 becomes 0, and
    // 1 + 5 = 6 leaves 0 after division by 3.
    for (const Step s : {Step{0, 1, 1}, Step{0, -1, 2}, Step{2, 1, 0}, Step{1, 5, 0}}) {
        AppliedCollision at;
        at.candidates = candidates;
        at.row = s.from;
        EXPECT_EQ(collision_step(at, s.step), s.to);
    }
    const AppliedCollision file = apply_collision(carried, candidates, 1);
    EXPECT_EQ(file.source(), "1c.col / shop01");
    EXPECT_FALSE(file.overlay->triangles.empty());
    // Gone since the index was built: said, nothing drawn, nothing exported.
    const AppliedCollision gone = apply_collision(carried, candidates, 2);
    // A candidate that fails to load still counts as applied, so its row is kept and stepping can
    // go on from it.
    EXPECT_TRUE(gone.applied());
    EXPECT_EQ(gone.overlay, nullptr);
    EXPECT_TRUE(gone.bytes.empty());
    EXPECT_NE(collision_segment(gone).find("1c.col / gone: io: "), std::string::npos);

    const AppliedCollision none = apply_collision(carried, {});
    EXPECT_FALSE(none.applied());
    EXPECT_EQ(collision_segment(none), "");
    // With no candidates there is nothing to wrap round, and -1 says so.
    EXPECT_EQ(collision_step(none, 1), -1);
    EXPECT_EQ(collision_step(own, 1), 1);
    // Row 3 is one past the last of three candidates and applies nothing, rather than falling back
    // to another row.
    EXPECT_FALSE(apply_collision(carried, candidates, 3).applied());
}

}  // namespace
}  // namespace kolvane
