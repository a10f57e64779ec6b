/*
 * Checks the listing helpers that turn paths, numbers and models into text, and what list_folder
 * reports for a folder it cannot read. The path and number tests run tables of inputs against
 * expected strings; the folder test works in a temporary folder, and the model test builds its
 * models in memory with element counts but no real data.
 */
#include "core/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures/temp_files.h"
#include "platform/files.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

TEST(Listing, UnreadableFolderGivesEmptyListsAndWhy) {
    rwtest::TempFolder tmp("kolvane-listing");
    tmp.touch("file.dff");
    // Three ways to fail: a path that does not exist, a plain file, and an empty path.
    for (const fs::path& p : {tmp.path / "missing", tmp.path / "file.dff", fs::path()}) {
        SCOPED_TRACE(p.string());
        const FolderListing got = list_folder(p.string());
        EXPECT_TRUE(got.dffs.empty());
        EXPECT_TRUE(got.txds.empty());
        EXPECT_FALSE(got.error.empty());
    }
    const FolderListing readable = list_folder(tmp.path.string());
    EXPECT_EQ(readable.dffs.size(), 1u);
    EXPECT_EQ(readable.error, "");
}

TEST(Listing, AbsoluteCleanPath) {
    const std::string cwd = platform::generic_utf8_of(fs::current_path());
    // On Windows a path from the root lies on the current drive: "C:/data".
    const std::string drive = platform::generic_utf8_of(fs::current_path().root_name());
    struct Case {
        std::string in, want;
    };
    // Repeated slashes, dots and trailing slashes are dropped, and going up from the root stays at
    // the root. A relative path is joined to the current folder, with no second slash when that
    // folder is itself the root; an empty path or a lone dot gives the folder alone.
    const Case cases[] = {
        {"/data/cache/dff", drive + "/data/cache/dff"},
        {"/data//cache/./dff/", drive + "/data/cache/dff"},
        {"/data/cache/../x/.", drive + "/data/x"},
        {"//data", drive + "/data"},
        {"/", drive + "/"},
        {"/..", drive + "/"},
        {"/a/[x]*", drive + "/a/[x]*"},
        {"rel/./b/../c", cwd.back() == '/' ? cwd + "rel/c" : cwd + "/rel/c"},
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
    // Trailing slashes go first, then the last two components are kept. With one component the
    // input stays whole, so /data keeps its slash.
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
    // Digits are grouped from the right, so the first group may be short: the 20 digits of
    // UINT64_MAX start with 18.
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
    // Counts are summed over both geometries: 1000 + 234 vertices, 500 + 67 triangles, 2 + 1
    // materials.
    EXPECT_EQ(model_segment(m, UpAxis::z), "a.dff  -  2 geometry, 1,234 verts, 567 tris, 3 materials  (Z-up)");

    // Shrinking drops the second geometry; the one left still has its 2 materials.
    m.geometries.resize(1);
    m.geometries[0].vertices.resize(999);
    m.geometries[0].triangles.resize(1234567);
    EXPECT_EQ(model_segment(m, UpAxis::x), "a.dff  -  1 geometry, 999 verts, 1,234,567 tris, 2 materials  (X-up)");

    rw::Model bad;
    bad.name = "b.dff";
    bad.error = "format: not a DFF (first chunk is not a Clump)";
    EXPECT_EQ(failed_model_text(bad), "b.dff  -  format: not a DFF (first chunk is not a Clump)");
}

}  // namespace
}  // namespace kolvane
