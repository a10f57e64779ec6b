// Listings of names a POSIX file system allows and Windows does not: wildcard characters, and
// names that differ only in case side by side.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/temp_files.h"
#include "core/listing.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

TEST(Listing, ListsModelsAndDictionariesByCodePoint) {
    rwtest::TempFolder tmp("kolvane-listing");
    // Wildcard characters in the folder's own name must match only themselves; the sibling
    // "dira" is what the pattern "dir[ab]*" would match instead.
    const fs::path folder = tmp.path / "dir[ab]*?";
    fs::create_directory(folder);
    fs::create_directory(tmp.path / "dira");
    for (const char* name : {"b.dff", "A.dff", "a.DFF", ".x.dff", ".dff", "Y.Dff", "0.dff", "c.TXD", "d.txd",
                             "notes.txt", "e.txd.bak", "dff", "\xC3\xA9.dff", "w.COL", "v.col"}) {
        tmp.touch(fs::path("dir[ab]*?") / name);
    }
    fs::create_directory(folder / "x.dff");     // named like a model: listed, kind not checked
    fs::create_directory(folder / "sub");
    tmp.touch("dira/stray.dff");
    tmp.touch("dir[ab]*?/sub/deep.dff");        // only the folder itself is listed

    const std::string f = folder.string();
    const FolderListing got = list_folder(f);
    const std::vector<std::string> dffs{f + "/0.dff", f + "/A.dff", f + "/Y.Dff", f + "/a.DFF",
                                        f + "/b.dff", f + "/x.dff", f + "/\xC3\xA9.dff"};
    EXPECT_EQ(got.dffs, dffs);
    EXPECT_EQ(got.txds, (std::vector<std::string>{f + "/c.TXD", f + "/d.txd"}));
    EXPECT_EQ(got.cols, (std::vector<std::string>{f + "/v.col", f + "/w.COL"}));
}

TEST(Listing, TheSpecimenFolder) {
    rwtest::TempFolder tmp("kolvane-listing");
    for (const char* name : {"b.dff", "A.dff", "a.DFF", ".x.dff"}) tmp.touch(name);
    const std::string f = tmp.path.string();
    EXPECT_EQ(list_folder(f).dffs, (std::vector<std::string>{f + "/A.dff", f + "/a.DFF", f + "/b.dff"}));
}

}  // namespace
}  // namespace kolvane
