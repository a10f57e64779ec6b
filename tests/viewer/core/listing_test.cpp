/*
 * Checks how a folder's models and dictionaries are listed, how paths are made absolute, and how
 * the texts about paths, counts and models are built. Only the listing tests create files, each in
 * a temporary folder that its destructor removes. The others compare results with exact text, so a
 * changed space or comma fails here.
 */
#include "viewer/core/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kolvane {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kolvane-listing-XXXXXX").string();
        // A gtest ASSERT cannot be used in a constructor, so a failure is thrown and ends the
        // test.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void touch(const fs::path& name) const { std::ofstream(path / name) << "x"; }
    fs::path path;
};

TEST(Listing, ListsModelsAndDictionariesByCodePoint) {
    TempFolder tmp;
    // Wildcard characters in the folder's own name must match only themselves; the sibling
    // "dira" is what the pattern "dir[ab]*" would match instead.
    const fs::path folder = tmp.path / "dir[ab]*?";
    fs::create_directory(folder);
    fs::create_directory(tmp.path / "dira");
    // The extension is matched without regard to case, and names that begin with a dot are left
    // out. So a.DFF and Y.Dff count, while .x.dff, .dff, dff and e.txd.bak do not.
    for (const char* name : {"b.dff", "A.dff", "a.DFF", ".x.dff", ".dff", "Y.Dff", "0.dff", "c.TXD", "d.txd",
                             "notes.txt", "e.txd.bak", "dff", "\xC3\xA9.dff"}) {
        tmp.touch(fs::path("dir[ab]*?") / name);
    }
    fs::create_directory(folder / "x.dff");     // named like a model: listed, kind not checked
    fs::create_directory(folder / "sub");
    tmp.touch("dira/stray.dff");
    tmp.touch("dir[ab]*?/sub/deep.dff");        // only the folder itself is listed

    const std::string f = folder.string();
    const FolderListing got = list_folder(f);
    // Byte order of UTF-8 is code point order: digits, capitals, small letters, then the accented
    // name, which starts with 0xC3. Y.Dff therefore comes before a.DFF.
    const std::vector<std::string> dffs{f + "/0.dff", f + "/A.dff", f + "/Y.Dff", f + "/a.DFF",
                                        f + "/b.dff", f + "/x.dff", f + "/\xC3\xA9.dff"};
    EXPECT_EQ(got.dffs, dffs);
    EXPECT_EQ(got.txds, (std::vector<std::string>{f + "/c.TXD", f + "/d.txd"}));
}

TEST(Listing, TheSpecimenFolder) {
    TempFolder tmp;
    for (const char* name : {"b.dff", "A.dff", "a.DFF", ".x.dff"}) tmp.touch(name);
    const std::string f = tmp.path.string();
    EXPECT_EQ(list_folder(f).dffs, (std::vector<std::string>{f + "/A.dff", f + "/a.DFF", f + "/b.dff"}));
}

TEST(Listing, UnreadableFolderGivesEmptyLists) {
    TempFolder tmp;
    tmp.touch("file.dff");
    // A missing folder and a regular file give the same result as a folder with no matches,
    // without an exception.
    for (const fs::path& p : {tmp.path / "missing", tmp.path / "file.dff", fs::path()}) {
        SCOPED_TRACE(p.string());
        const FolderListing got = list_folder(p.string());
        EXPECT_TRUE(got.dffs.empty());
        EXPECT_TRUE(got.txds.empty());
    }
}

TEST(Listing, AbsoluteCleanPath) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string in, want;
    };
    // Single dots, doubled slashes and trailing slashes go, and ".." removes the part before it
    // but stops at the root: /data/cache/../x/. becomes /data/x. Relative input is put after the
    // working directory; if that is "/", plain joining would give //rel/c, hence the separate
    // expectation.
    const Case cases[] = {
        {"/data/cache/dff", "/data/cache/dff"},
        {"/data//cache/./dff/", "/data/cache/dff"},
        {"/data/cache/../x/.", "/data/x"},
        {"//data", "/data"},
        {"/", "/"},
        {"/..", "/"},
        {"/a/[x]*", "/a/[x]*"},
        {"rel/./b/../c", cwd == "/" ? "/rel/c" : cwd + "/rel/c"},
        {"", cwd},
        {".", cwd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(absolute_clean_path(c.in), c.want);
    }
}

TEST(Listing, TitleTail) {
    struct Case {
        std::string in, want;
    };
    // The last two parts remain once trailing slashes are dropped. With a single part there is
    // nothing to shorten, so /data keeps its leading slash.
    const Case cases[] = {
        {"/data/cache/dff", "cache/dff"},
        {"/data/cache/dff///", "cache/dff"},
        {"/data", "/data"},
        {"/", "/"},
        {"plain", "plain"},
        {"a/b", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(title_tail(c.in), c.want);
    }
}

TEST(Listing, GroupsThousandsWithCommas) {
    struct Case {
        std::uint64_t n;
        const char* want;
    };
    // Groups are counted from the right, so 100000 gets no leading comma. The largest 64-bit value
    // has 20 digits and needs six commas.
    const Case cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                          {1234, "1,234"},   {100000, "100,000"},    {1234567, "1,234,567"},
                          {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_EQ(group_thousands(c.n), c.want);
}

TEST(Listing, ModelSegmentAndFailedText) {
    rw::Model m;
    m.name = "a.dff";
    m.geometries.resize(2);
    m.geometries[0].vertices.resize(1000);
    m.geometries[0].triangles.resize(500);
    m.geometries[0].materials.resize(2);
    m.geometries[1].vertices.resize(234);
    m.geometries[1].triangles.resize(67);
    m.geometries[1].materials.resize(1);
    // Counts are summed over the geometries: 1000 + 234 vertices, 500 + 67 triangles, 2 + 1
    // materials.
    EXPECT_EQ(model_segment(m, "Z"), "a.dff  -  2 geometry, 1,234 verts, 567 tris, 3 materials  (Z-up)");

    m.geometries.resize(1);
    m.geometries[0].vertices.resize(999);
    m.geometries[0].triangles.resize(1234567);
    EXPECT_EQ(model_segment(m, "X"), "a.dff  -  1 geometry, 999 verts, 1,234,567 tris, 2 materials  (X-up)");

    rw::Model bad;
    bad.name = "b.dff";
    bad.error = "format: not a DFF (first chunk is not a Clump)";
    EXPECT_EQ(failed_model_text(bad), "b.dff  -  format: not a DFF (first chunk is not a Clump)");
}

TEST(Listing, PathFileName) {
    EXPECT_EQ(path_file_name("/a/b/c.txd"), "c.txd");
    EXPECT_EQ(path_file_name("c.txd"), "c.txd");
    EXPECT_EQ(path_file_name("/a/"), "");
}

}  // namespace
}  // namespace kolvane
