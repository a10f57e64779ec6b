/*
 * Checks how texture dictionaries are ranked for a model. wanted_textures gathers the lower-case
 * texture names a model's triangles use, a TextureIndex holds the names in each dictionary by
 * position, and rank_dictionaries orders the dictionaries by how many wanted names they hold.
 * rank_label, rank_header and dictionary_segment turn the results into text. The ranking tests
 * build an index in memory and compare with worked examples or with a brute-force ranking; the
 * last three write small files to temporary folders and run build_texture_index over them, with
 * stored names, several threads and an early stop.
 */
#include "core/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <filesystem>

#include "rw/chunk.h"
#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/temp_files.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// The trailing slash matters: file names are appended to this as plain text, and the ranking sorts
// by what follows the last slash.
const std::string DIR = "/cache/";

// Makes one material per texture name and one triangle per id. The corners are all 0 and there are
// no vertices, since only the material id counts for the wanted names.
rw::Geometry geometry(std::vector<std::string> textures, std::vector<std::uint32_t> ids) {
    rw::Geometry g;
    for (auto& t : textures) g.materials.push_back(rw::Material{{255, 255, 255, 255}, std::move(t), ""});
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

// The two vectors run in parallel: position i is the same file in both. The order given is the
// listing order, which settles ties between equal file names.
TextureIndex index_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
    std::vector<std::string> paths;
    std::vector<NameSet> names;
    for (const auto& [path, held] : files) {
        paths.push_back(path);
        names.push_back(lower_name_set(held));
    }
    return TextureIndex(std::move(paths), std::move(names));
}

// Against the four names of example_model the hits are 2, 4, 2, 2, 0 and 0, in this order. The
// three files with 2 make a tie, and a9e4.txd holds roof_tiles twice to show that a repeat adds no
// hit.
TextureIndex example_index() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {"0c1f.txd", {"Brick_Wall", "window01"}},
        {"7a02.txd", {"brick_wall", "roof_tiles", "window01", "door_dark", "sky"}},
        {"B311.txd", {"roof_tiles", "BRICK_WALL"}},
        {"a9e4.txd", {"window01", "roof_tiles", "roof_tiles"}},
        {"d4c8.txd", {"grass"}},
        {"e5d0.txd", {}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> in_folder;
    for (const auto& [name, names] : files) in_folder.push_back({DIR + name, names});
    return index_of(in_folder);
}

std::vector<std::string> labels(const std::vector<RankedDict>& ranked, std::size_t wanted) {
    std::vector<std::string> out;
    for (const auto& r : ranked) out.push_back(rank_label(r, wanted));
    return out;
}

rw::TextureDict dict(const std::string& name, std::vector<std::string> names) {
    rw::TextureDict d(DIR + name, rw::Bytes{});
    d.name = name;
    // The dictionary is built from no bytes at all, and dictionary_segment prints an error in
    // place of the counts, so any error left by that must be cleared first.
    d.error.clear();
    for (auto& n : names) {
        rw::Texture t;
        t.name = std::move(n);
        d.textures.push_back(std::move(t));
    }
    return d;
}

TEST(Ranking, WantedSetCountsOnlyTexturesTrianglesUse) {
    EXPECT_EQ(sorted_names(wanted_textures(example_model())),
              (std::vector<std::string>{"brick_wall", "door_dark", "roof_tiles", "window01"}));
    // An id refers to its own geometry's list: id 1 here is beyond this geometry's one material.
    rw::Model m;
    // The first geometry has materials but no triangles, so neither "a" nor "b" is wanted. If id 1
    // of the second were looked up in the first one's list, "b" would turn up.
    m.geometries.push_back(geometry({"a", "b"}, {}));
    m.geometries.push_back(geometry({"c"}, {1, 0}));
    EXPECT_EQ(sorted_names(wanted_textures(m)), (std::vector<std::string>{"c"}));
    // Latin-1 capitals lower-case too, the multiplication sign does not.
    rw::Model latin;
    // C9 becomes E9 by adding 20 hex. D7 lies in the same range as the capitals, but the same step
    // would turn it into F7, the division sign, so it has to be left out.
    latin.geometries.push_back(geometry({"CAF\xC9\xD7"}, {0}));
    EXPECT_EQ(sorted_names(wanted_textures(latin)), (std::vector<std::string>{"caf\xE9\xD7"}));
}

TEST(Ranking, AModelReadForNamesWantsWhatTheFullModelWants) {
    // Strip meshes over three materials of which the meshes use two, and a geometry
    // whose Bin Mesh is unusable, so its Struct triangles stand.
    auto recipe = rwtest::grid_model(5, 4, 2, "Skin_");
    // Appended after the grid was made, so no mesh refers to it. Both ways of reading must leave
    // it out, although it is in the material list.
    recipe.geometries[0].materials.push_back({{255, 255, 255, 255}, "unused_in_any_mesh", "", true});
    auto broken = recipe.geometries[0];
    broken.bin_mesh->mesh_count = 0xFFFFFFFFu;
    // The new name occurs only in this geometry, so finding it among the wanted names proves that
    // the Struct triangles were used once the mesh count was found unusable.
    broken.materials[0].texture = "struct_only";
    recipe.geometries.push_back(broken);
    const auto bytes = rwtest::build_dff(recipe);
    const NameSet full = wanted_textures(rw::Model("m.dff", bytes));
    EXPECT_EQ(wanted_textures(rw::Model("m.dff", bytes, rw::ModelRead::names)), full);
    EXPECT_TRUE(full.count("struct_only"));
    EXPECT_FALSE(full.count("unused_in_any_mesh"));
}

TEST(Ranking, WorkedExampleWithTheBoxChecked) {
    const TextureIndex index = example_index();
    const NameSet wanted = wanted_textures(example_model());
    // Checked, the box drops the two dictionaries without a hit. The three with 2 hits follow in
    // byte order of their names: "0", then "B", then "a", since capitals come before small
    // letters.
    const auto ranked = rank_dictionaries(index, wanted, true);
    EXPECT_EQ(labels(ranked, wanted.size()),
              (std::vector<std::string>{"7a02.txd   4/4", "0c1f.txd   2/4", "B311.txd   2/4", "a9e4.txd   2/4"}));
    EXPECT_EQ(ranked.front().path, DIR + "7a02.txd");
    EXPECT_EQ(rank_header(wanted.size()), "Texture dictionaries  (model wants 4)");
}

TEST(Ranking, WorkedExampleWithTheBoxUnchecked) {
    const TextureIndex index = example_index();
    const NameSet wanted = wanted_textures(example_model());
    // Unchecked, the box only adds the dictionaries without hits. They come after all the matches,
    // again by name.
    const auto ranked = rank_dictionaries(index, wanted, false);
    EXPECT_EQ(labels(ranked, wanted.size()),
              (std::vector<std::string>{"7a02.txd   4/4", "0c1f.txd   2/4", "B311.txd   2/4", "a9e4.txd   2/4",
                                        "d4c8.txd   0/4", "e5d0.txd   0/4"}));
}

TEST(Ranking, NothingWantedListsEverythingByNameWithBareLabels) {
    const TextureIndex index = example_index();
    rw::Model plain;
    // The only triangle uses the material without a texture, and "unused" is named by no triangle,
    // so the wanted set is empty although the geometry has a texture name.
    plain.geometries.push_back(geometry({"", "unused"}, {0}));
    const NameSet wanted = wanted_textures(plain);
    ASSERT_TRUE(wanted.empty());
    // With nothing wanted no dictionary can match, so the box must make no difference; filtering
    // on hits would empty the list.
    for (bool only_matching : {true, false}) {
        SCOPED_TRACE(only_matching);
        const auto ranked = rank_dictionaries(index, wanted, only_matching);
        EXPECT_EQ(labels(ranked, 0), (std::vector<std::string>{"0c1f.txd", "7a02.txd", "B311.txd", "a9e4.txd",
                                                                "d4c8.txd", "e5d0.txd"}));
    }
    EXPECT_EQ(rank_header(0), "Texture dictionaries  (model wants 0)");
    const rw::TextureDict d = dict("0c1f.txd", {"Brick_Wall", "window01"});
    // The segment still prints 0/0 when nothing is wanted, whereas the labels above leave the
    // count out.
    EXPECT_EQ(dictionary_segment(&d, wanted), "   |   0c1f.txd: 2 textures, 0/0 matched");
}

TEST(Ranking, NoHitsAnywhereKeepsEveryDictionaryEvenWithTheBoxChecked) {
    const TextureIndex index = example_index();
    const NameSet wanted{"nowhere"};
    // The filter applies only if at least one dictionary has a hit. Here none has, so all six stay
    // and the order is by name alone.
    const auto ranked = rank_dictionaries(index, wanted, true);
    ASSERT_EQ(ranked.size(), 6u);
    EXPECT_EQ(rank_label(ranked.front(), 1), "0c1f.txd   0/1");
}

TEST(Ranking, EqualFileNamesKeepTheirListingOrder) {
    // Same file name in two folders: equal keys keep their input order.
    const TextureIndex index = index_of({{"/y/a.txd", {}}, {"/x/a.txd", {}}, {"/x/b.txd", {"T"}}, {"/w/a.txd", {}}});
    // b.txd comes first for its one hit although its name sorts later. The three a.txd files tie
    // on hits and name and keep the order y, x, w; sorting by full path would reverse them.
    const auto ranked = rank_dictionaries(index, {"t"}, false);
    std::vector<std::string> paths;
    for (const auto& r : ranked) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/x/b.txd", "/y/a.txd", "/x/a.txd", "/w/a.txd"}));
    EXPECT_TRUE(rank_dictionaries(TextureIndex(), {"t"}, true).empty());
    EXPECT_TRUE(rank_dictionaries(TextureIndex(), {}, false).empty());
}

// Every dictionary against every wanted name, sorted by the rule itself: what the index must
// reproduce whatever its shortcuts.
std::vector<RankedDict> rank_by_brute_force(const TextureIndex& index, const NameSet& wanted, bool only_matching) {
    // The position in the index is kept as the last sort key, because std::sort does not preserve
    // the order of equal elements. With it no two entries are equal and the result is fully
    // determined.
    struct Entry {
        RankedDict dict;
        std::string name;
        std::size_t at;
    };
    std::vector<Entry> all;
    for (std::size_t i = 0; i < index.size(); ++i) {
        int hits = 0;
        for (const auto& n : wanted) hits += int(index.names(i).count(n));
        const std::string& path = index.paths()[i];
        // Takes the part after the last slash. Without a slash rfind gives npos, and npos + 1
        // wraps to 0, so the whole path is the name.
        all.push_back({{path, hits}, path.substr(path.rfind('/') + 1), i});
    }
    // Has to be known before anything is erased: if no entry has a hit, the filter is skipped and
    // the full list stays.
    const bool any = std::any_of(all.begin(), all.end(), [](const Entry& e) { return e.dict.hits > 0; });
    if (only_matching && any) std::erase_if(all, [](const Entry& e) { return e.dict.hits == 0; });
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        if (a.dict.hits != b.dict.hits) return a.dict.hits > b.dict.hits;
        if (a.name != b.name) return a.name < b.name;
        return a.at < b.at;
    });
    std::vector<RankedDict> out;
    for (const auto& e : all) out.push_back(e.dict);
    return out;
}

TEST(Ranking, MatchesBruteForceOnGeneratedFolders) {
    // Few texture names and few file names, so hit counts tie often and file names repeat
    // across sub-folders; case differences and Latin-1 capitals go through lower_name_set.
    std::mt19937 rng(7);
    const std::vector<std::string> vocabulary = {"skin", "SKIN", "head", "torso", "legs", "gun", "\xC9" "cran", "\xE9" "cran",
                                                 "wheel", "chassis", "", "x"};
    // Gives 0 to n - 1, so n must not be 0. The generator starts from a constant seed, so the
    // folder and model numbers in a failure's trace lead to the same data on the next run.
    const auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    for (int folder = 0; folder < 40; ++folder) {
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        // From 0 to 59 files, so an empty folder can come up as well.
        const std::size_t count = pick(60);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::string> held;
            // The start value is drawn once, giving 0 to 5 names. The same name can be drawn
            // twice, also in another case, so that lower_name_set has repeats to merge.
            for (std::size_t k = pick(6); k > 0; --k) held.push_back(vocabulary[pick(vocabulary.size())]);
            const std::string dir = pick(4) == 0 ? "/sub/" : "/cache/";
            // Six first characters and eight digits allow only 48 file names, in which capitals,
            // small letters, a digit and an underscore test the byte order.
            const std::string name = std::string(1, "aAbB0_"[pick(6)]) + std::to_string(pick(8)) + ".txd";
            files.push_back({dir + name, held});
        }
        // Puts the files in path order before their positions are fixed. Of two files with the
        // same name and hits, the one in /cache/ therefore ranks before the one in /sub/.
        std::sort(files.begin(), files.end());
        const TextureIndex index = index_of(files);
        for (int model = 0; model < 8; ++model) {
            std::vector<std::string> names;
            // From 0 to 4 names, so the case of a model that wants nothing is compared with the
            // brute force too.
            for (std::size_t k = pick(5); k > 0; --k) names.push_back(vocabulary[pick(vocabulary.size())]);
            const NameSet wanted = lower_name_set(names);
            for (bool only_matching : {true, false}) {
                SCOPED_TRACE(testing::Message() << "folder " << folder << " model " << model << " " << only_matching);
                const auto got = rank_dictionaries(index, wanted, only_matching);
                const auto expected = rank_by_brute_force(index, wanted, only_matching);
                // Must stop the test on a mismatch, since the loop below indexes both lists by the
                // size of one.
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].path, expected[i].path) << i;
                    EXPECT_EQ(got[i].hits, expected[i].hits) << i;
                }
            }
        }
    }
}

TEST(Ranking, DictionarySegments) {
    const NameSet wanted = wanted_textures(example_model());
    // No dictionary gives an empty segment, not a count of zero.
    EXPECT_EQ(dictionary_segment(nullptr, wanted), "");

    const rw::TextureDict best = dict("7a02.txd", {"brick_wall", "roof_tiles", "window01", "door_dark", "sky"});
    // "sky" is not wanted: it counts among the 5 textures but not in the match, and with nothing
    // missing the last part is left out.
    EXPECT_EQ(dictionary_segment(&best, wanted), "   |   7a02.txd: 5 textures, 4/4 matched");

    const rw::TextureDict second = dict("0c1f.txd", {"Brick_Wall", "window01"});
    EXPECT_EQ(dictionary_segment(&second, wanted),
              "   |   0c1f.txd: 2 textures, 2/4 matched   missing: door_dark, roof_tiles");

    // Repeated names count in the texture total, once in the match.
    const rw::TextureDict twice = dict("a9e4.txd", {"window01", "roof_tiles", "ROOF_TILES"});
    EXPECT_EQ(dictionary_segment(&twice, wanted),
              "   |   a9e4.txd: 3 textures, 2/4 matched   missing: brick_wall, door_dark");

    const rw::TextureDict empty = dict("e.txd", {});
    // The set is passed as it is, without lower-casing, to show the order of bytes: E, a, b, c, f,
    // then E9. Four names are printed and the remaining two become "+2".
    EXPECT_EQ(dictionary_segment(&empty, {"f", "b", "E", "a", "\xE9", "c"}),
              "   |   e.txd: 0 textures, 0/6 matched   missing: E, a, b, c +2");

    // Names from files are Latin-1; the segment is UTF-8.
    EXPECT_EQ(dictionary_segment(&empty, {"caf\xE9"}), "   |   e.txd: 0 textures, 0/1 matched   missing: caf\xC3\xA9");

    // What the chain lent and the stand-ins are counted apart, and are no longer missing.
    const rw::TextureDict drawn = dict("0c1f.txd", {"Brick_Wall", "window01", "door_dark", "carplate"});
    EXPECT_EQ(dictionary_segment(&drawn, wanted, 1, 1),
              "   |   0c1f.txd: 2 textures, 2/4 matched, 1 from elsewhere, 1 stand-in   missing: roof_tiles");

    rw::TextureDict broken = dict("bad.txd", {});
    // An error replaces the counts and the list of missing names, so four wanted names do not show
    // up as missing here.
    broken.error = "format: not a TXD";
    EXPECT_EQ(dictionary_segment(&broken, wanted), "   |   bad.txd: format: not a TXD");
}

// A texture dictionary holding only what the name scan reads: one native texture per name.
rwtest::Buf name_only_txd(const std::vector<std::string>& names) {
    rwtest::Buf body;
    rwtest::Buf count;
    // The count must equal the number of native textures that follow; it is written as 16 bits,
    // with 16 zero bits after it.
    rwtest::put16(count, std::uint16_t(names.size()));
    rwtest::put16(count, 0);
    rwtest::append(body, rwtest::chunk(rw::C_STRUCT, count));
    for (const auto& n : names) {
        rwtest::Buf st;
        rwtest::put32(st, 8);  // platform
        rwtest::put32(st, 0);  // filter and addressing
        // The name field has a fixed length of 32 bytes and is filled with zeros, which end a
        // shorter name. std::copy does not check the length, so names passed in must be shorter
        // than the field.
        rwtest::Buf field(32, 0);
        std::copy(n.begin(), n.end(), field.begin());
        rwtest::append(st, field);
        rwtest::append(st, rwtest::Buf(32, 0));  // mask
        // The layout nests: each texture is a Struct inside a native texture chunk, and all of
        // these lie beside the count inside the dictionary chunk.
        rwtest::append(body, rwtest::chunk(rw::C_TEXTURENATIVE, rwtest::chunk(rw::C_STRUCT, st)));
    }
    return rwtest::chunk(rw::C_TEXDICTIONARY, body);
}

TEST(Ranking, BuildsTheIndexFromFiles) {
    const fs::path dir = rwtest::make_temp_folder("kolvane-index");
    const std::string good = (dir / "a.txd").string();
    const std::string junk = (dir / "b.txd").string();
    const std::string gone = (dir / "c.txd").string();
    rwtest::write_file(good, name_only_txd({"Brick_Wall", "BRICK_WALL", "Sky"}));
    rwtest::write_file(junk, {1, 2, 3});
    // A file that cannot be parsed or is not there keeps its place with an empty name set.
    // Dropping it would shift the positions of those after it.
    const TextureIndex index = build_texture_index({good, junk, gone});
    ASSERT_EQ(index.paths(), (std::vector<std::string>{good, junk, gone}));
    EXPECT_EQ(sorted_names(index.names(0)), (std::vector<std::string>{"brick_wall", "sky"}));
    EXPECT_TRUE(index.names(1).empty());
    EXPECT_TRUE(index.names(2).empty());
    // holders gives positions in the path list. The file has this name in two spellings but is
    // listed once.
    EXPECT_EQ(index.holders("brick_wall"), (std::vector<std::uint32_t>{0}));
    // The lookup does not lower-case its argument, so callers must pass names that are lower-case
    // already.
    EXPECT_TRUE(index.holders("Brick_Wall").empty());
    fs::remove_all(dir);
}

// Names from the store stand in for a file only while its stamp is unchanged; a file that is
// newer than the settling time is read, and not kept for the next pass.
TEST(Ranking, AnIndexPassTakesStoredNamesOnlyForUnchangedFiles) {
    const fs::path dir = rwtest::make_temp_folder("kolvane-index-store");
    const std::string same = (dir / "same.txd").string();
    const std::string changed = (dir / "changed.txd").string();
    const std::string gone = (dir / "gone.txd").string();
    rwtest::write_file(same, name_only_txd({"Brick"}));
    rwtest::write_file(changed, name_only_txd({"Old"}));
    NameStore known;
    // Names the file does not hold: seen in the index only if the store was used.
    known.entries[same] = {*stamp_of(same), {"from_store"}};
    known.entries[changed] = {*stamp_of(changed), {"old"}};
    known.entries[gone] = {FileStamp{}, {"ghost"}};
    // Has to come after the stamp was stored above; that is what makes the stored "old" out of
    // date.
    rwtest::write_file(changed, name_only_txd({"New", "Newer"}));

    for (unsigned jobs : {1u, 2u}) {
        // A new store for each number of jobs, so that its size below counts one pass only. The
        // known store is shared by both passes and must still serve the second.
        NameStore fresh;
        // Starts at a value the pass cannot reach with three files, so the check below fails if
        // the count is left untouched or merely added to.
        std::size_t read = 99;
        const auto index = build_texture_index({same, changed, gone}, jobs, [](std::size_t) { return true; }, &known,
                                               &fresh, &read);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(sorted_names(index->names(0)), std::vector<std::string>{"from_store"});
        EXPECT_EQ(sorted_names(index->names(1)), (std::vector<std::string>{"new", "newer"}));
        EXPECT_TRUE(index->names(2).empty());
        EXPECT_EQ(read, 2u) << "the changed file and the missing one";
        // The unchanged entry goes on; the file just written has not settled, and nothing is kept
        // for a file that is not there.
        ASSERT_EQ(fresh.entries.size(), 1u);
        EXPECT_EQ(fresh.entries.at(same).names, std::vector<std::string>{"from_store"});
    }
    // Without a store the files are what counts.
    const TextureIndex plain = build_texture_index({same, changed, gone});
    EXPECT_EQ(sorted_names(plain.names(0)), std::vector<std::string>{"brick"});
    fs::remove_all(dir);
}

// The window's pass reports each dictionary read, in order, on one or several threads, and
// stops when told to: an abandoned pass gives no index at all, never a partial one.
TEST(Ranking, AnIndexPassReportsProgressAndCanBeAbandoned) {
    const fs::path dir = rwtest::make_temp_folder("kolvane-index-pass");
    std::vector<std::string> txds;
    for (int i = 0; i < 40; ++i) {
        txds.push_back((dir / ("d" + std::to_string(i) + ".txd")).string());
        rwtest::write_file(txds.back(), name_only_txd({"t" + std::to_string(i)}));
    }
    for (unsigned jobs : {1u, 3u}) {
        std::vector<std::size_t> seen;
        const auto whole = build_texture_index(txds, jobs, [&](std::size_t done) {
            seen.push_back(done);
            return true;
        });
        ASSERT_TRUE(whole.has_value());
        // File 39 holds "t39", so this shows that positions follow the list passed in, whichever
        // thread read the file.
        EXPECT_EQ(whole->holders("t39"), (std::vector<std::uint32_t>{39}));
        ASSERT_EQ(seen.size(), txds.size());
        // The reports run 1, 2, ... 40 without gaps or repeats, also with three jobs. The callback
        // appends to the vector without a lock, so the test depends on calls that do not overlap.
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);

        std::size_t calls = 0;
        const auto abandoned = build_texture_index(txds, jobs, [&](std::size_t done) {
            ++calls;
            // True for reports 1 to 4 and false at 5. No further call may follow the refusal, not
            // even from another thread with a file in hand, so the counter must stand at exactly
            // 5.
            return done < 5;
        });
        EXPECT_FALSE(abandoned.has_value()) << jobs << " jobs";
        EXPECT_EQ(calls, 5u) << jobs << " jobs";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kolvane
