/*
 * Checks how exported files get their names and how they are copied. The ExportStem tests compare
 * the results of clean_export_stem, default_export_name and replace_question with fixed strings.
 * The CopyTest tests run copy_file_preserving inside a fresh temporary folder, then look at the
 * bytes, mode, modification time and folder listing it leaves. A refused copy has to return false,
 * and the listing reveals any stray file.
 */
#include "viewer/core/export_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kolvane {
namespace {

namespace fs = std::filesystem;

TEST(ExportStem, CleansNames) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, because one input holds a NUL byte and needs
        // its explicit length.
        std::string in;
        std::string want;
    };
    // The results fit this order: cut the extension, trim white space and dots at the ends,
    // replace invalid characters by "_". "name. .x" loses ".x", then the blank and the dot, and
    // gives "name". In "../../etc/passwd" the last dot stands before a separator, so nothing is
    // cut; the leading dots go and the slashes become "_", giving "_.._etc_passwd". Control
    // characters such as 0x1F count as white space at the ends but turn into "_" inside, while
    // 0x7F is kept.
    const Case cases[] = {
        {"hash", "1a2b3c.dff", "1a2b3c"},
        {"numeric extension", "bridge_a.001", "bridge_a"},
        {"only the last extension", "a.tar.gz", "a.tar"},
        {"blanks before the extension", "  Big Crane  .dff", "Big Crane"},
        {"leading dot starts no extension", ".hidden", "hidden"},
        {"dot before a separator", "a.b/c", "a.b_c"},
        {"slash", "a/b.c", "a_b"},
        {"backslash", "a\\b.c", "a_b"},
        {"colon", "C:drive.x", "C_drive"},
        {"question mark", "what?", "what_"},
        {"tab inside", "a\tb", "a_b"},
        {"only dots", "...", "export"},
        {"blanks and dots", " . . ", "export"},
        {"empty", "", "export"},
        {"typed extension", "truck.dff", "truck"},
        {"every invalid character", "<>:\"/\\|?*", "_________"},
        {"controls inside", std::string("a\x01\x1F\x7F" "b", 5), "a__\x7F" "b"},
        {"NUL inside", std::string("a\0b", 3), "a_b"},
        {"trailing dots and blanks after the cut", "name. .x", "name"},
        {"climbing out", "../../etc/passwd", "_.._etc_passwd"},
        {"dots only in last component", "a/..", "a_"},
        {"white space trimmed before controls are replaced", "\t\x1C name \x1F\n", "name"},
        {"Unicode white space at both ends",
         "\xE3\x80\x80\xC2\xA0\xC2\x85\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8 x \xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80",
         "x"},
        {"zero-width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"white space inside kept", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"non-ASCII kept", "Caf\xC3\xA9.dff", "Caf\xC3\xA9"},
        {"invalid UTF-8 kept", "\xFF\xC3 \xE2\x80.dff", "\xFF\xC3 \xE2\x80"},
        {"cut-off sequence at the end", "ab\xE3\x80", "ab\xE3\x80"},
        {"encoded surrogate is not white space", "\xED\xA0\x80", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_export_stem(c.in), c.want);
    }
    // Without a name the fallback is returned, "export" unless the caller gives another. It is not
    // cleaned or replaced itself: an empty fallback comes back empty, which lets a caller notice
    // that nothing usable was left.
    EXPECT_EQ(clean_export_stem(std::nullopt), "export");
    EXPECT_EQ(clean_export_stem(std::nullopt, "fallback"), "fallback");
    EXPECT_EQ(clean_export_stem(". .", ""), "");
}

TEST(ExportStem, NeverLeavesTheExportFolder) {
    for (int c = 0; c < 256; ++c) {
        // Puts each byte value both before and after a dot. For "a" the input "aaa.a" gives "aaa";
        // for "." it is five dots, which must end as the fallback. Values from 128 up are invalid
        // UTF-8 here.
        const std::string stem = clean_export_stem(std::string(3, char(c)) + "." + std::string(1, char(c)));
        SCOPED_TRACE(c);
        EXPECT_FALSE(stem.empty());
        EXPECT_EQ(stem.find_first_of("/\\:"), std::string::npos);
        EXPECT_NE(stem.front(), '.');
        EXPECT_NE(stem.back(), '.');
        EXPECT_NE(stem.front(), ' ');
        EXPECT_NE(stem.back(), ' ');
    }
}

TEST(ExportStem, DefaultName) {
    rw::Model m;
    // The empty first name is passed over and the next one wins, without its extension; "other" is
    // not reached.
    m.atomic_names = {"", "Big Crane.dff", "other"};
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "Big Crane");

    // clean_export_stem keeps invalid UTF-8 as it is, so the conversion from 0xE9 to 0xC3 0xA9 has
    // to be done by default_export_name.
    m.atomic_names = {"Caf\xE9"};  // Latin-1 in the file
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "Caf\xC3\xA9");

    m.atomic_names = {"..."};  // cleans to nothing: the file stem instead
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    m.atomic_names = {};
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    m.atomic_names = {"named"};
    // A model with an error does not supply the name, even though it has a usable one.
    m.error = "format: not a DFF (first chunk is not a Clump)";
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    EXPECT_EQ(default_export_name(nullptr, "/cache/1a2b.dff"), "1a2b");
    // Only the last path component counts, so the dot in "x.y" plays no part. The leading dot of
    // ".dff" starts no extension and is trimmed, leaving "dff".
    EXPECT_EQ(default_export_name(nullptr, "/cache/x.y/.dff"), "dff");
    EXPECT_EQ(default_export_name(nullptr, "/cache/..."), "export");
}

TEST(ExportStem, ReplaceQuestion) {
    // The wording switches to the plural with more than one name; each name has its own line, with
    // no line break after the last.
    EXPECT_EQ(replace_question({"truck.dff"}), "Replace existing exported file?\ntruck.dff");
    EXPECT_EQ(replace_question({"truck.dff", "truck.txd"}), "Replace existing exported files?\ntruck.dff\ntruck.txd");
}

// Gives each test an empty folder of its own and helpers to write, read and inspect files in it.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kolvane-copy-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner full access to the folder again, since removing entries needs write
        // permission on it. Errors go to ec, so clean-up does not throw.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = (dir / name).string();
        // The stream closes at the end of the statement, so no late write can disturb a time or
        // mode set afterwards.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The word struct is needed because the function stat hides the type of the same name. Links
    // are followed, so the result describes their target.
    static struct stat info(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    }
    static void set_mtime(const std::string& p, time_t sec, long nsec) {
        // The first entry is the access time, the second the modification time; both get the same
        // value.
        const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared. Subfolders are listed but not entered.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(CopyTest, KeepsBytesTimeAndPermissions) {
    // The length is given because the data starts with a NUL. The line ending, 0xFF and 0x1A would
    // expose a copy made as text.
    const std::string bytes("\0\xFF\r\n binary\x1A", 12);
    const std::string from = write("src.dff", bytes);
    ASSERT_EQ(::chmod(from.c_str(), 0751), 0);
    // The nanoseconds show whether the time is carried over in full and not just to the second.
    set_mtime(from, 1'000'000'000, 123456789);
    const std::string to = (dir / "out.dff").string();
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), bytes);
    const struct stat st = info(to);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.dff", "src.dff"}));  // no temporary left
}

TEST_F(CopyTest, ReplacesAnExistingDestination) {
    const std::string from = write("src.txd", "new");
    // The old content is longer than the new, so overwriting without truncation would leave "new
    // and longer".
    const std::string to = write("out.txd", "old and longer");
    // A read-only source must still be copied, and its mode must end up on the destination.
    ASSERT_EQ(::chmod(from.c_str(), 0444), 0);
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), "new");
    EXPECT_EQ(info(to).st_mode & 07777, 0444u);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.txd", "src.txd"}));
}

TEST_F(CopyTest, CopyOntoItselfFailsAndLeavesTheFileAlone) {
    const std::string from = write("a.dff", "precious bytes");
    set_mtime(from, 1'200'000'000, 5);
    fs::create_directory(dir / "sub");
    fs::create_symlink(from, dir / "link.dff");
    fs::create_hard_link(from, dir / "hard.dff");
    // Four ways to reach one file: the same path, a detour through "sub", a symbolic link and a
    // hard link. Resolving paths unmasks the first three, but the hard link is a name in its own
    // right and shows only by device and inode.
    const std::string same_paths[] = {from, (dir / "sub" / ".." / "." / "a.dff").string(), (dir / "link.dff").string(),
                                      (dir / "hard.dff").string()};
    for (const auto& to : same_paths) {
        SCOPED_TRACE(to);
        std::string reason;
        EXPECT_FALSE(copy_file_preserving(from, to, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(read(from), "precious bytes");
        // The time was set to a fixed old value, so even a rewrite with identical bytes would be
        // noticed.
        EXPECT_EQ(info(from).st_mtim.tv_sec, 1'200'000'000);
        EXPECT_EQ(info(from).st_mtim.tv_nsec, 5);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dff", "hard.dff", "link.dff", "sub"}));
}

TEST_F(CopyTest, FailuresReportAReasonAndLeaveNothingBehind) {
    const std::string from = write("src.dff", "data");
    fs::create_directory(dir / "folder.dff");
    fs::create_directory(dir / "taken.dff");
    // The file inside lets the end of the test prove that the folder in the way was left
    // untouched.
    std::ofstream((dir / "taken.dff" / "inside").string()) << "x";
    struct Case {
        const char* name;
        std::string from, to;
    };
    const Case cases[] = {
        {"source gone", (dir / "missing.dff").string(), (dir / "out1.dff").string()},
        {"source is a folder", (dir / "folder.dff").string(), (dir / "out2.dff").string()},
        {"destination folder missing", from, (dir / "nowhere" / "out.dff").string()},
        {"destination is a folder", from, (dir / "taken.dff").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(copy_file_preserving(c.from, c.to, reason));
        EXPECT_FALSE(reason.empty());
    }
    // None of out1.dff, out2.dff and "nowhere" may appear: a failed copy creates neither a file
    // nor the missing folder.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.dff", "src.dff", "taken.dff"}));
    EXPECT_EQ(read((dir / "taken.dff" / "inside").string()), "x");
}

TEST_F(CopyTest, ReadOnlyDestinationOrFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes regardless of permission bits";
    const std::string from = write("src.dff", "new");
    const std::string to = write("out.dff", "old");
    // The folder itself is writable, so renaming a new file over this one would succeed. The copy
    // has to respect the mode of the existing file.
    ASSERT_EQ(::chmod(to.c_str(), 0444), 0);
    std::string reason;
    EXPECT_FALSE(copy_file_preserving(from, to, reason));
    EXPECT_EQ(read(to), "old");

    fs::create_directory(dir / "locked");
    // Here the destination does not exist yet, and the folder's missing write permission is what
    // must stop the copy.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    EXPECT_FALSE(copy_file_preserving(from, (dir / "locked" / "out.dff").string(), reason));
}

}  // namespace
}  // namespace kolvane
