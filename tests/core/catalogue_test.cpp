/*
 * Writes a small folder of models and texture dictionaries to disk and checks what the catalogue
 * makes of it. The Folder fixture creates the files, lists them and builds the texture index; the
 * tests then turn paths into entries and check those entries, the cell texts drawn from them and
 * the search over them. The expected strings and counts follow from the fixture's contents, so a
 * change to a name, triangle or material there has to be carried into the tests.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures/dff_writer.h"
#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"
#include "core/listing.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

class TempFolder : public rwtest::TempFolder {
public:
    // The filter test searches for this prefix to show that the folder part of a path does not
    // match.
    TempFolder() : rwtest::TempFolder("kolvane-catalogue") {}
    std::string write(const std::string& name, const rwtest::Buf& bytes) const {
        const std::string file = (path / name).string();
        rwtest::write_file(file, bytes);
        return file;
    }
};

// Each id adds the same triangle again with that material index, so the triangle count is the
// number of ids while the vertex count stays 3. An id has to be a valid index into textures. A
// texture that no id refers to still makes a material, as "unused" does in the car.
rwtest::GeometryDesc triangle_geometry(std::vector<std::string> textures, std::vector<std::uint16_t> ids) {
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (auto id : ids) g.triangles.push_back({0, 1, 2, id});
    for (auto& t : textures) g.materials.push_back(rwtest::MaterialDesc{{255, 255, 255, 255}, std::move(t), "", true});
    return g;
}

rwtest::Buf txd_of(const std::vector<std::string>& names) {
    std::vector<rwtest::TextureDesc> textures;
    for (const auto& n : names) textures.push_back(rwtest::make_texture(n, "8888", rwtest::test_pattern(4, 4, 1, false), 4, 4));
    return rwtest::build_txd(textures);
}

// A car names its parts through atomics; a skin names only bones; one file is no model at all.
struct Folder {
    TempFolder dir;
    std::string car, skin, broken;
    std::vector<std::string> txds;
    TextureIndex index;

    Folder() {
        rwtest::ModelDesc car_desc;
        // "wheel" appears twice to show that names are listed once, and the last name holds a raw
        // Latin-1 byte, not UTF-8. An atomic pairs a frame index with a geometry index, so chassis
        // shows geometry 0 and wheel geometry 1, while car_root and the last frame show nothing.
        car_desc.frames = {"car_root", "chassis", "wheel", "wheel", "Caf\xE9"};
        car_desc.geometries = {triangle_geometry({"Body_Paint", "glass", "unused"}, {0, 1, 0}),
                               triangle_geometry({"tyre"}, {0})};
        car_desc.atomics = {{1, 0}, {2, 1}};
        car = dir.write("c0ffee.dff", rwtest::build_dff(car_desc));

        rwtest::ModelDesc skin_desc;
        // Without atomics no frame displays anything, so these names count as bones. The blank one
        // must not reach the entry's names.
        skin_desc.frames = {"Root", "Pelvis", ""};
        skin_desc.geometries = {triangle_geometry({"lapd1"}, {0})};
        skin = dir.write("5k1n.dff", rwtest::build_dff(skin_desc));

        broken = dir.write("0bad.dff", rwtest::Buf{'n', 'o', 'p', 'e'});

        // z_car.txd holds three of the car's textures and a_car.txd one. The better match sorts
        // last by name, so picking the first file alphabetically would fail the tests. The mixed
        // capitals need matching that ignores case.
        dir.write("z_car.txd", txd_of({"body_paint", "GLASS", "tyre"}));
        dir.write("a_car.txd", txd_of({"body_paint"}));
        dir.write("lapd.txd", txd_of({"LAPD1"}));
        // Listing has to follow the writes, or the index would miss the dictionaries.
        txds = list_folder(dir.path.string()).txds;
        index = build_texture_index(txds);
    }
};

TEST(Catalogue, EntryAgreesWithReaderAndRanking) {
    const Folder f;
    for (const std::string& path : {f.car, f.skin}) {
        SCOPED_TRACE(path);
        // The entry has to equal what reading the model and ranking its wanted textures step by
        // step gives, so the catalogue cannot drift from those functions.
        const CatalogueEntry e = catalogue_entry(path, f.index);
        const rw::Model model(path);
        const NameSet wanted = wanted_textures(model);
        const auto ranked = rank_dictionaries(f.index, wanted, false);
        EXPECT_TRUE(e.ready);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.wanted, sorted_names(wanted));
        EXPECT_EQ(e.stats, model.stats());
        ASSERT_FALSE(ranked.empty());
        EXPECT_EQ(e.dictionary, ranked.front().path);
        EXPECT_EQ(e.hits, ranked.front().hits);
    }

    const CatalogueEntry car = catalogue_entry(f.car, f.index);
    // Display names first, then the frames nobody displays; repeats and blanks once or never.
    EXPECT_EQ(car.names, (std::vector<std::string>{"chassis", "wheel", "car_root", "Caf\xE9"}));
    // The count marks where names splits: the first two are display names and the rest are other
    // frames.
    EXPECT_EQ(car.display_count, 2u);
    EXPECT_EQ(car.wanted, (std::vector<std::string>{"body_paint", "glass", "tyre"}));
    EXPECT_EQ(rw::file_name_of(car.dictionary), "z_car.txd");
    EXPECT_EQ(car.hits, 3);

    const CatalogueEntry skin = catalogue_entry(f.skin, f.index);
    EXPECT_EQ(skin.names, (std::vector<std::string>{"Root", "Pelvis"}));
    EXPECT_EQ(skin.display_count, 0u);
    EXPECT_EQ(rw::file_name_of(skin.dictionary), "lapd.txd");

    const CatalogueEntry broken = catalogue_entry(f.broken, f.index);
    // Ready means the file has been processed, not that it could be read; a failure shows in error
    // and error_kind.
    EXPECT_TRUE(broken.ready);
    EXPECT_EQ(broken.error, rw::Model(f.broken).error);
    EXPECT_EQ(broken.error_kind, rw::Model(f.broken).error_kind);
    EXPECT_NE(broken.error_kind, rw::KIND_NONE);
    EXPECT_FALSE(broken.error.empty());
    EXPECT_TRUE(broken.names.empty());
    EXPECT_TRUE(broken.dictionary.empty());

    // Without dictionaries there is nothing to rank.
    const CatalogueEntry alone = catalogue_entry(f.car, {});
    EXPECT_TRUE(alone.dictionary.empty());
    EXPECT_EQ(alone.hits, 0);
}

TEST(Catalogue, CellTexts) {
    const Folder f;
    const CatalogueEntry car = catalogue_entry(f.car, f.index);
    const CatalogueEntry skin = catalogue_entry(f.skin, f.index);
    const CatalogueEntry broken = catalogue_entry(f.broken, f.index);

    EXPECT_EQ(cell_caption(car), "car_root");  // a model of several parts goes by its root
    EXPECT_EQ(cell_caption(skin), "5k1n.dff");  // bones are never a caption
    EXPECT_EQ(cell_caption(pending_entry(f.car)), "c0ffee.dff");
    EXPECT_EQ(cell_detail(car), "body_paint, glass, tyre");
    EXPECT_EQ(cell_detail(car, 2), "body_paint, glass");
    EXPECT_EQ(cell_detail(broken), "");

    // The car has 3 + 3 vertices, 3 + 1 triangles and 3 + 1 materials. The 3/3 is hits over wanted
    // names, and "unused" is not among those because no triangle refers to it.
    EXPECT_EQ(cell_tool_tip(car), "c0ffee.dff\n2 geometry, 6 verts, 4 tris, 4 materials\nz_car.txd   3/3");
    EXPECT_EQ(cell_tool_tip(broken), "0bad.dff\n" + broken.error);
    EXPECT_EQ(cell_tool_tip(pending_entry(f.car)), "c0ffee.dff");
    EXPECT_EQ(cell_tool_tip(catalogue_entry(f.car, {})),
              "c0ffee.dff\n2 geometry, 6 verts, 4 tris, 4 materials\nNo texture dictionary");
}

// In UTF-8 these capitals become small by adding 0x20 to the byte after C3: C3 89 turns into C3
// A9. The same step would turn the multiplication sign, C3 97, into the division sign, C3 B7, and
// sharp s, C3 9F, into C3 BF, so both are exempt.
TEST(Catalogue, FoldCaseLowersAsciiAndLatin1CapitalsOnly) {
    EXPECT_EQ(fold_case_utf8("ABC xyz 09"), "abc xyz 09");
    EXPECT_EQ(fold_case_utf8("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
    EXPECT_EQ(fold_case_utf8("\xC3\x97"), "\xC3\x97");                    // the multiplication sign stays
    EXPECT_EQ(fold_case_utf8("\xC3\x9F"), "\xC3\x9F");                    // sharp s has no capital here
    EXPECT_EQ(fold_case_utf8("\xC4\x80"), "\xC4\x80");                    // beyond Latin-1 untouched
    EXPECT_EQ(fold_case_utf8("A\xC3"), "a\xC3");                          // a cut sequence is left alone
}

TEST(Catalogue, FilterMatchesEveryFieldIgnoringCase) {
    const Folder f;
    // The expected results are positions in this list, so a new entry belongs at the end. The
    // pending entry's file is never written: its path alone is enough.
    const std::vector<CatalogueEntry> entries = {
        catalogue_entry(f.broken, f.index),  // 0
        catalogue_entry(f.skin, f.index),    // 1
        catalogue_entry(f.car, f.index),     // 2
        pending_entry((f.dir.path / "PENDING.dff").string()),  // 3
    };
    struct Case {
        const char* query;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3}},
        {"DFF", {0, 1, 2, 3}},        // file names, any case
        {"c0ff", {2}},                // file name
        {"CHASSIS", {2}},             // display name
        {"pelvis", {1}},              // frame name
        {"caf\xC3\xA9", {2}},         // a Latin-1 name, typed in small letters
        {"CAF\xC3\x89", {2}},         // and in capitals
        {"Lapd1", {1}},               // wanted texture
        {"z_car", {2}},               // first-ranked dictionary's file name
        {"a_car", {}},                // a dictionary ranked lower
        {"kolvane-catalogue", {}},    // the folder is no part of a name
        {"dffchassis", {}},           // never across two fields
        {"pending", {3}},             // not read yet: its file name still matches
        {"not a DFF", {}},            // the error is not searched
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(filter_catalogue(entries, c.query), c.shown);
    }
}

}  // namespace
}  // namespace kolvane
