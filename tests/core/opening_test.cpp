/*
 * Checks the decisions behind opening a path and the texts and lists around it. plan_open turns a
 * path and a flag into a kind, a folder and a file. archives_line words a notice about archives in
 * a folder, and push_recent returns a new list of recent folders. Each is called with literal
 * input and compared with the exact result, so a change of wording or order shows here.
 */
#include "core/opening.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"

namespace kolvane {
namespace {

TEST(PlanOpen, FoldersModelsDictionariesAndTheRest) {
    // With is_source set, each path here plans as a folder, whatever its extension; without it the
    // extension decides, in either letter case. Ignored paths leave folder and file empty.
    struct Case {
        const char* path;
        bool is_source;
        OpenKind kind;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        {"/cache/dff/", true, OpenKind::folder, "/cache/dff", ""},
        {"/cache/./dff/../dff", true, OpenKind::folder, "/cache/dff", ""},
        {"/cache/a.dff", false, OpenKind::model, "/cache", "/cache/a.dff"},
        {"/cache/B.DfF", false, OpenKind::model, "/cache", "/cache/B.DfF"},
        {"/cache/x/../c.TXD", false, OpenKind::dictionary, "/cache", "/cache/c.TXD"},
        {"/a.dff", false, OpenKind::model, "/", "/a.dff"},
        // A folder named like a model is a folder.
        {"/cache/odd.dff", true, OpenKind::folder, "/cache/odd.dff", ""},
        // An archive opens as a folder does; its entries name it as their folder.
        {"/cache/gta3.img", true, OpenKind::folder, "/cache/gta3.img", ""},
        {"/cache/gta3.img/x.DFF", false, OpenKind::model, "/cache/gta3.img", "/cache/gta3.img/x.DFF"},
        {"/cache/gta3.img", false, OpenKind::ignored, "", ""},
        {"/cache/notes.txt", false, OpenKind::ignored, "", ""},
        {"/cache/dff", false, OpenKind::ignored, "", ""},
        {"/cache/.dffx", false, OpenKind::ignored, "", ""},
        {"", false, OpenKind::ignored, "", ""},
    };
    // On Windows a path from the root lies on the current drive: "C:/cache".
    const std::string drive = platform::generic_utf8_of(std::filesystem::current_path().root_name());
    // An empty expectation must stay empty: a bare "C:" would never equal the empty folder or file
    // of an ignored path.
    const auto on_drive = [&](const std::string& path) { return path.empty() ? path : drive + path; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const OpenPlan plan = plan_open(c.path, c.is_source);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.folder, on_drive(c.folder));
        EXPECT_EQ(plan.file, on_drive(c.file));
    }
}

TEST(ArchivesLine, NamesTheFirstThreeAndCountsTheRest) {
    EXPECT_EQ(archives_line({}), "");
    EXPECT_EQ(archives_line({"/c/gta3.img"}),
              "This folder also holds an archive, not listed here: gta3.img. \"Open archive\" browses one.");
    EXPECT_EQ(archives_line({"/c/a.img", "/c/b.dir", "/c/c.img", "/c/d.img", "/c/e.img"}),
              "This folder also holds 5 archives, not listed here: a.img, b.dir, c.img and 2 more. \"Open archive\" "
              "browses one.");
}

TEST(RecentFolders, NewestFirstNoRepeatsAtMostTheLimit) {
    using List = std::vector<std::string>;
    EXPECT_EQ(push_recent({}, "/a"), List{"/a"});
    EXPECT_EQ(push_recent({"/a", "/b", "/c"}, "/c"), (List{"/c", "/a", "/b"}));
    // Cleaning covers the old list too: the empty entry and the second "/a" both go.
    EXPECT_EQ(push_recent({"/a", "", "/a", "/b"}, "/z"), (List{"/z", "/a", "/b"}));
    EXPECT_EQ(push_recent({"/a"}, ""), List{"/a"});

    List full;
    for (int i = 0; i < 8; ++i) full.push_back("/f" + std::to_string(i));
    const List pushed = push_recent(full, "/new");
    ASSERT_EQ(pushed.size(), RECENT_FOLDERS_MAX);
    EXPECT_EQ(pushed.front(), "/new");
    // /new plus /f0 to /f6 makes eight, which fixes the default limit at 8.
    EXPECT_EQ(pushed.back(), "/f6");  // the oldest falls off
    EXPECT_EQ(push_recent(full, "/x", 3), (List{"/x", "/f0", "/f1"}));
}

}  // namespace
}  // namespace kolvane
