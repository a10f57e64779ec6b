/*
 * Checks how a model is paired with the collision entries that fit it. pairing_keys takes weighted
 * names and a bounding box from a model, summary_of reduces a collision entry to its name, bounds
 * and face count, and rank_collision scores the indexed entries by name and box and returns them
 * best first, after any usable entry embedded in the model. The ranking tests build keys and
 * summaries by hand, so they need neither models nor collision files.
 */
#include "core/collision_pairing.h"

#include <gtest/gtest.h>

#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"

namespace kolvane {
namespace {

using Box3 = std::array<float, 3>;

// The default box has no volume and stands for an entry with nothing to collide with.
ColSummary entry(const std::string& name, Box3 min = {0, 0, 0}, Box3 max = {0, 0, 0}) {
    ColSummary s;
    s.name = name;
    s.min = min;
    s.max = max;
    return s;
}

PairingKeys keys(std::vector<WeightedName> names, std::optional<std::pair<Box3, Box3>> box = {}) {
    return {std::move(names), box};
}

// Flattens candidates to "path:name" so that a whole ranking compares as a list. An empty path
// marks an entry embedded in the model.
std::vector<std::string> order(const std::vector<ColCandidate>& got) {
    std::vector<std::string> out;
    for (const auto& c : got) out.push_back((c.path.empty() ? "embedded" : c.path) + ":" + c.name);
    return out;
}

TEST(CollisionPairing, NamesBoxesEmbeddedAndTies) {
    // Two files: a shop and its look-alikes, a lamp post (empty: nothing to collide with), a
    // generic Box01, a broken entry, and the same wall twice with slightly different boxes.
    const ColIndex index({"a.col", "b.col"},
                         {{entry("shop01", {-4, -3, 0}, {4, 3, 4}), entry("shop02", {-4, -3, 0}, {4, 3, 4.2f}),
                           entry("lamppost"), entry("Box01", {-1, -1, 0}, {1, 1, 2})},
                          {entry("wall_a", {-5, -0.2f, 0}, {5, 0.2f, 3}), entry("wall_b", {-5, -0.2f, 0}, {5, 0.25f, 3}),
                           [] {
                               // The broken entry shares the name shop01 with a good one, so a
                               // match on the name alone would let it in.
                               ColSummary s = entry("shop01");
                               s.broken = true;
                               return s;
                           }()}});
    // By box_overlap this box meets shop01 at 4 / 4.1 = 0.9756 and shop02 at 4.1 / 4.2 = 0.9762,
    // so shop02 is slightly closer. In the embedded case the own name shop01 still outranks that
    // small lead.
    const auto shop_box = std::make_pair(Box3{-4, -3, 0}, Box3{4, 3, 4.1f});
    struct Case {
        const char* name;
        PairingKeys keys;
        std::vector<ColSummary> embedded;
        std::vector<std::string> want_first;
    };
    // Only the head of each ranking is listed. For the walls, wall_b equals the box exactly, while
    // wall_a overlaps it by 0.4 / 0.45 = 0.89 and comes second.
    const Case cases[] = {
        {"own name beats a closer box", keys({{"shop02", NAME_OWN}}, shop_box), {}, {"a.col:shop02", "a.col:shop01"}},
        {"box alone, then its close second", keys({}, std::make_pair(Box3{-4, -3, 0}, Box3{4, 3, 4})), {},
         {"a.col:shop01", "a.col:shop02"}},
        {"a name whose box is another object's says less", keys({{"wall_a", NAME_OWN}}, shop_box), {},
         {"a.col:shop02", "a.col:shop01"}},
        {"a tool's name says less than a box", keys({{"box01", NAME_TOOL}}, shop_box), {}, {"a.col:shop02", "a.col:shop01"}},
        {"an empty entry pairs by its name alone", keys({{"lamppost", NAME_OWN}}), {}, {"a.col:lamppost"}},
        {"case and blanks do not matter", keys({{pairing_name("  LampPost "), NAME_FRAME}}), {}, {"a.col:lamppost"}},
        {"embedded comes first", keys({{"shop01", NAME_OWN}}, shop_box), {entry("own")}, {"embedded:own", "a.col:shop01"}},
        {"a broken embedded entry is none", keys({{"lamppost", NAME_OWN}}), {[] {
             ColSummary s = entry("own");
             s.broken = true;
             return s;
         }()},
         {"a.col:lamppost"}},
        {"near-identical walls part by their boxes", keys({}, std::make_pair(Box3{-5, -0.2f, 0}, Box3{5, 0.25f, 3})), {},
         {"b.col:wall_b", "b.col:wall_a"}},
        {"nothing matches", keys({{"nothing", NAME_OWN}}, std::make_pair(Box3{100, 100, 100}, Box3{101, 101, 101})), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = order(rank_collision(index, c.keys, c.embedded));
        // Stops the case before the iterator range below could run past the end of a shorter
        // result.
        ASSERT_GE(got.size(), c.want_first.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::ptrdiff_t(c.want_first.size())), c.want_first);
        for (const std::string& g : got) EXPECT_NE(g, "b.col:shop01");  // broken: never a candidate
        // An empty expected list would match the head of any ranking, so this case has to check
        // separately that nothing was returned.
        if (c.want_first.empty()) {
            EXPECT_TRUE(got.empty());
        }
    }
}

TEST(CollisionPairing, EqualScoresKeepFileAndEntryOrder) {
    // All three entries score the same, so only file order and then entry order can separate them.
    // An exact match in name and box earns each weight in full.
    const ColIndex index({"a.col", "b.col"}, {{entry("x", {0, 0, 0}, {1, 1, 1}), entry("x", {0, 0, 0}, {1, 1, 1})},
                                             {entry("x", {0, 0, 0}, {1, 1, 1})}});
    const auto got = rank_collision(index, keys({{"x", NAME_OWN}}, std::make_pair(Box3{0, 0, 0}, Box3{1, 1, 1})));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, "a.col");
    EXPECT_EQ(got[0].entry, 0u);
    EXPECT_EQ(got[1].entry, 1u);
    EXPECT_EQ(got[2].path, "b.col");
    EXPECT_DOUBLE_EQ(got[0].score, NAME_OWN + BOX_WEIGHT + SHAPE_WEIGHT);
}

TEST(CollisionPairing, ToolNames) {
    for (const char* name : {"plane001", "box01", "object02", "cylinder", "dummy", "box_01", "01"})
        EXPECT_TRUE(is_tool_name(name)) << name;
    // A word that merely starts like a tool name, or has letters after the number, is an ordinary
    // name. The expected value is true only for an empty name.
    for (const char* name : {"shop01", "infernus", "wheel", "lamppost", "boxer", "plane001a", ""})
        EXPECT_EQ(is_tool_name(name), std::string(name).empty()) << name;
}

TEST(CollisionPairing, AModelsKeysWeighItsOwnNameHighest) {
    const rwtest::Buf dff = rwtest::build_dff(rwtest::vehicle_model());
    // Both models come from the same bytes, so any difference in their keys is due to the read
    // mode.
    const rw::Model full("cache/0a1b.dff", dff), lean("cache/0a1b.dff", dff, rw::ModelRead::names);
    const PairingKeys k = pairing_keys(full, "cache/0a1b.dff");
    // Returns 0 for a name that is not among the keys, so a missing name fails the comparison with
    // its weight.
    const auto weight = [&](const std::string& n) {
        for (const auto& w : k.names)
            if (w.folded == n) return w.weight;
        return 0.0;
    };
    EXPECT_EQ(weight("kart"), NAME_OWN);  // the root frame
    EXPECT_EQ(weight("wheel_rf_dummy"), NAME_FRAME);
    EXPECT_EQ(weight("0a1b"), NAME_OWN);  // the file's stem
    ASSERT_TRUE(k.box.has_value());
    EXPECT_LT(k.box->first[0], -0.9f);  // wheels placed at x = -0.95 count
    // A read for names has no vertices: no box, the same names.
    const PairingKeys l = pairing_keys(lean, "cache/0a1b.dff");
    EXPECT_FALSE(l.box.has_value());
    EXPECT_EQ(l.names, k.names);

    // One part only: its name is the model's own.
    rwtest::ModelDesc one;
    one.frames = {"lamp_root", "lamppost"};
    one.geometries = {rwtest::box_geometry({1, 1, 4}, {0, 0, 2}, {{}})};
    one.atomics = {{1, 0}};
    // The only displayed part gets NAME_OWN, where a frame of the several-part vehicle above gets
    // NAME_FRAME.
    const PairingKeys single = pairing_keys(rw::Model("x.dff", rwtest::build_dff(one)), "x.dff");
    for (const auto& w : single.names)
        if (w.folded == "lamppost") {
            EXPECT_EQ(w.weight, NAME_OWN);
        }
}

TEST(CollisionPairing, IndexReadsNamesAndBoundsOfEveryEntry) {
    rw::ColEntry e;
    e.name = "shop01";
    e.bounds.min = {-1, -2, -3};
    e.bounds.max = {1, 2, 3};
    e.face_count = 10;
    const ColSummary s = summary_of(e, 7);
    EXPECT_EQ(s.entry, 7u);
    EXPECT_EQ(s.max, (Box3{1, 2, 3}));
    EXPECT_EQ(s.faces, 10u);
    // Overlap is the shared volume over the volume of the union: two boxes of 8 share 1 * 2 * 2 =
    // 4, and 8 + 8 - 4 = 12.
    EXPECT_DOUBLE_EQ(box_overlap({0, 0, 0}, {2, 2, 2}, {1, 0, 0}, {3, 2, 2}), 4.0 / 12.0);
    // The first box has no thickness in x, so its volume is 0 and the overlap is 0 even though it
    // lies within the second.
    EXPECT_EQ(box_overlap({0, 0, 0}, {0, 2, 2}, {0, 0, 0}, {3, 2, 2}), 0.0);
}

}  // namespace
}  // namespace kolvane
