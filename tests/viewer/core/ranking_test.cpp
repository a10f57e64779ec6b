/*
 * Checks how texture dictionaries are ranked for a model by how many of its wanted texture names
 * they hold. wanted_textures collects the lower-cased names that triangles use, the index maps
 * each dictionary path to its own name set, and rank_dictionaries turns the two into an ordered
 * list for rank_label. dictionary_segment describes one loaded dictionary against the same wanted
 * set. These tests build their data in memory, except the last, which writes files and builds the
 * index from them.
 */
#include "viewer/core/ranking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "rw/chunk.h"
#include "fixtures/rw_writer.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// Index keys and ranked paths carry this prefix; labels show the file name alone.
const std::string DIR = "/cache/";

rw::Geometry geometry(std::vector<std::string> textures, std::vector<std::uint32_t> ids) {
    rw::Geometry g;
    for (auto& t : textures) g.materials.push_back(rw::Material{{255, 255, 255, 255}, std::move(t), ""});
    // All three corners are vertex 0 and no vertices exist, because only the material id matters
    // to these tests.
    for (std::uint32_t id : ids) g.triangles.push_back({0, 0, 0, id});
    return g;
}

// The two-geometry model of the worked example: trim_gold is used by no triangle, material 2
// has no texture, and id 7 lies beyond the four materials.
rw::Model example_model() {
    rw::Model m;
    m.name = "m.dff";
    m.geometries.push_back(geometry({"Brick_Wall", "window01", "", "trim_gold"}, {0, 1, 2, 7, 1}));
    m.geometries.push_back(geometry({"roof_tiles", "DOOR_dark"}, {1, 0}));
    return m;
}

// The paths in txds are also the keys of index, so both must be built from the same strings.
struct Fixture {
    std::vector<std::string> txds;
    TextureIndex index;
};

Fixture example_index() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {"0c1f.txd", {"Brick_Wall", "window01"}},
        {"7a02.txd", {"brick_wall", "roof_tiles", "window01", "door_dark", "sky"}},
        {"B311.txd", {"roof_tiles", "BRICK_WALL"}},
        {"a9e4.txd", {"window01", "roof_tiles", "roof_tiles"}},
        {"d4c8.txd", {"grass"}},
        {"e5d0.txd", {}},
    };
    Fixture f;
    for (const auto& [name, names] : files) {
        f.txds.push_back(DIR + name);
        // The set folds case and repeats: a9e4.txd lists roof_tiles twice but holds two names.
        f.index[DIR + name] = lower_name_set(names);
    }
    return f;
}

std::vector<std::string> labels(const std::vector<RankedDict>& ranked, std::size_t wanted) {
    std::vector<std::string> out;
    for (const auto& r : ranked) out.push_back(rank_label(r, wanted));
    return out;
}

rw::TextureDict dict(const std::string& name, std::vector<std::string> names) {
    rw::TextureDict d(DIR + name, rw::Bytes{});
    d.name = name;
    // The dictionary is made from no bytes and then filled by hand. The error is cleared because
    // dictionary_segment shows an error instead of the counts.
    d.error.clear();
    for (auto& n : names) {
        rw::Texture t;
        t.name = std::move(n);
        d.textures.push_back(std::move(t));
    }
    return d;
}

TEST(Ranking, WantedSetCountsOnlyTexturesTrianglesUse) {
    // Ids 0, 1, 2, 7, 1 give just brick_wall and window01; ids 1, 0 of the second geometry give
    // door_dark and roof_tiles.
    EXPECT_EQ(sorted_names(wanted_textures(example_model())),
              (std::vector<std::string>{"brick_wall", "door_dark", "roof_tiles", "window01"}));
    // An id refers to its own geometry's list: id 1 here is beyond this geometry's one material.
    rw::Model m;
    m.geometries.push_back(geometry({"a", "b"}, {}));
    m.geometries.push_back(geometry({"c"}, {1, 0}));
    EXPECT_EQ(sorted_names(wanted_textures(m)), (std::vector<std::string>{"c"}));
    // Latin-1 capitals lower-case too, the multiplication sign does not.
    rw::Model latin;
    // 0xC9 becomes 0xE9 by adding 0x20. The same step would turn 0xD7 into the division sign 0xF7,
    // so that byte has to be excepted.
    latin.geometries.push_back(geometry({"CAF\xC9\xD7"}, {0}));
    EXPECT_EQ(sorted_names(wanted_textures(latin)), (std::vector<std::string>{"caf\xE9\xD7"}));
}

TEST(Ranking, WorkedExampleWithTheBoxChecked) {
    const Fixture f = example_index();
    const NameSet wanted = wanted_textures(example_model());
    const auto ranked = rank_dictionaries(f.txds, f.index, wanted, true);
    // 7a02.txd holds all four, and its extra sky does not count. The three with two hits follow in
    // file name order, where B sorts before a, and the two with none are dropped.
    EXPECT_EQ(labels(ranked, wanted.size()),
              (std::vector<std::string>{"7a02.txd   4/4", "0c1f.txd   2/4", "B311.txd   2/4", "a9e4.txd   2/4"}));
    EXPECT_EQ(ranked.front().path, DIR + "7a02.txd");
    EXPECT_EQ(rank_header(wanted.size()), "Texture dictionaries  (model wants 4)");
}

TEST(Ranking, WorkedExampleWithTheBoxUnchecked) {
    const Fixture f = example_index();
    const NameSet wanted = wanted_textures(example_model());
    const auto ranked = rank_dictionaries(f.txds, f.index, wanted, false);
    EXPECT_EQ(labels(ranked, wanted.size()),
              (std::vector<std::string>{"7a02.txd   4/4", "0c1f.txd   2/4", "B311.txd   2/4", "a9e4.txd   2/4",
                                        "d4c8.txd   0/4", "e5d0.txd   0/4"}));
}

TEST(Ranking, NothingWantedListsEverythingByNameWithBareLabels) {
    const Fixture f = example_index();
    rw::Model plain;
    // The one triangle uses the material without a texture, so no name is wanted.
    plain.geometries.push_back(geometry({"", "unused"}, {0}));
    const NameSet wanted = wanted_textures(plain);
    ASSERT_TRUE(wanted.empty());
    // With nothing wanted no dictionary can match, so the filter must have no effect, or the list
    // would be empty.
    for (bool only_matching : {true, false}) {
        SCOPED_TRACE(only_matching);
        const auto ranked = rank_dictionaries(f.txds, f.index, wanted, only_matching);
        EXPECT_EQ(labels(ranked, 0), (std::vector<std::string>{"0c1f.txd", "7a02.txd", "B311.txd", "a9e4.txd",
                                                                "d4c8.txd", "e5d0.txd"}));
    }
    EXPECT_EQ(rank_header(0), "Texture dictionaries  (model wants 0)");
    const rw::TextureDict d = dict("0c1f.txd", {"Brick_Wall", "window01"});
    EXPECT_EQ(dictionary_segment(&d, wanted), "   |   0c1f.txd: 2 textures, 0/0 matched");
}

TEST(Ranking, NoHitsAnywhereKeepsEveryDictionaryEvenWithTheBoxChecked) {
    const Fixture f = example_index();
    const NameSet wanted{"nowhere"};
    const auto ranked = rank_dictionaries(f.txds, f.index, wanted, true);
    // Filtering would leave nothing to choose from, so all six stay, each with 0 hits.
    ASSERT_EQ(ranked.size(), 6u);
    EXPECT_EQ(rank_label(ranked.front(), 1), "0c1f.txd   0/1");
}

TEST(Ranking, PathsMissingFromTheIndexCountAsEmptyAndTiesStayStable) {
    TextureIndex index;
    index["/x/b.txd"] = {"t"};
    // Same file name in two folders: equal keys keep their input order.
    const std::vector<std::string> txds{"/y/a.txd", "/x/a.txd", "/x/b.txd", "/w/a.txd"};
    // b.txd has the one hit and leads. The other three are absent from the index and rank with
    // zero hits; the filter is off, or they would be dropped.
    const auto ranked = rank_dictionaries(txds, index, {"t"}, false);
    std::vector<std::string> paths;
    for (const auto& r : ranked) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/x/b.txd", "/y/a.txd", "/x/a.txd", "/w/a.txd"}));
    EXPECT_TRUE(rank_dictionaries({}, index, {"t"}, true).empty());
}

TEST(Ranking, DictionarySegments) {
    const NameSet wanted = wanted_textures(example_model());
    EXPECT_EQ(dictionary_segment(nullptr, wanted), "");

    const rw::TextureDict best = dict("7a02.txd", {"brick_wall", "roof_tiles", "window01", "door_dark", "sky"});
    EXPECT_EQ(dictionary_segment(&best, wanted), "   |   7a02.txd: 5 textures, 4/4 matched");

    const rw::TextureDict second = dict("0c1f.txd", {"Brick_Wall", "window01"});
    EXPECT_EQ(dictionary_segment(&second, wanted),
              "   |   0c1f.txd: 2 textures, 2/4 matched   missing: door_dark, roof_tiles");

    // Repeated names count in the texture total, once in the match.
    const rw::TextureDict twice = dict("a9e4.txd", {"window01", "roof_tiles", "ROOF_TILES"});
    EXPECT_EQ(dictionary_segment(&twice, wanted),
              "   |   a9e4.txd: 3 textures, 2/4 matched   missing: brick_wall, door_dark");

    const rw::TextureDict empty = dict("e.txd", {});
    // Six names are missing but four are shown, in byte order with the capital E first; f and 0xE9
    // make up the "+2".
    EXPECT_EQ(dictionary_segment(&empty, {"f", "b", "E", "a", "\xE9", "c"}),
              "   |   e.txd: 0 textures, 0/6 matched   missing: E, a, b, c +2");

    // Names from files are Latin-1; the segment is UTF-8.
    EXPECT_EQ(dictionary_segment(&empty, {"caf\xE9"}), "   |   e.txd: 0 textures, 0/1 matched   missing: caf\xC3\xA9");

    rw::TextureDict broken = dict("bad.txd", {});
    broken.error = "format: not a TXD";
    // An error replaces both the counts and the missing list.
    EXPECT_EQ(dictionary_segment(&broken, wanted), "   |   bad.txd: format: not a TXD");
}

// A texture dictionary holding only what the name scan reads: one native texture per name.
rwtest::Buf name_only_txd(const std::vector<std::string>& names) {
    rwtest::Buf body;
    rwtest::Buf count;
    rwtest::put16(count, std::uint16_t(names.size()));
    rwtest::put16(count, 0);
    rwtest::append(body, rwtest::chunk(rw::C_STRUCT, count));
    for (const auto& n : names) {
        rwtest::Buf st;
        rwtest::put32(st, 8);  // platform
        rwtest::put32(st, 0);  // filter and addressing
        // Zero-filled, so a shorter name ends in zero bytes. A name may take at most 32 bytes, as
        // the copy does not check the field's size.
        rwtest::Buf field(32, 0);
        std::copy(n.begin(), n.end(), field.begin());
        rwtest::append(st, field);
        rwtest::append(st, rwtest::Buf(32, 0));  // mask
        // The texture chunk wraps a struct chunk of its own: 8 bytes for the two leading values,
        // 32 for the name and 32 for the mask, 72 in all.
        rwtest::append(body, rwtest::chunk(rw::C_TEXTURENATIVE, rwtest::chunk(rw::C_STRUCT, st)));
    }
    return rwtest::chunk(rw::C_TEXDICTIONARY, body);
}

TEST(Ranking, BuildsTheIndexFromFiles) {
    std::string pattern = (fs::temp_directory_path() / "kolvane-index-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string good = (dir / "a.txd").string();
    const std::string junk = (dir / "b.txd").string();
    const std::string gone = (dir / "c.txd").string();
    rwtest::write_file(good, name_only_txd({"Brick_Wall", "BRICK_WALL", "Sky"}));
    rwtest::write_file(junk, {1, 2, 3});
    // Each path given gets an entry, even the three-byte file and the one never written. Their
    // sets are empty, so at() below finds them instead of throwing.
    const TextureIndex index = build_texture_index({good, junk, gone});
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(sorted_names(index.at(good)), (std::vector<std::string>{"brick_wall", "sky"}));
    EXPECT_TRUE(index.at(junk).empty());
    EXPECT_TRUE(index.at(gone).empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kolvane
