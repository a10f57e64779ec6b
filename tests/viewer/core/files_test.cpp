/*
 * Checks file naming and copying: how a name is cut to the length limit, how a free number is
 * chosen, and how copies succeed or fail without leaving partial results. The naming tests at the
 * top need no disk. The rest share a fixture that makes a fresh folder for each test and removes
 * it afterwards, with helpers that write, read and stat files. Many copy tests end by comparing
 * the sorted names in that folder, so a leftover temporary or half of a failed pair shows up as an
 * extra name.
 */
#include "viewer/core/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace kolvane {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, NumberedNamesFitTheLimitAtACharacterBoundary) {
    const std::string e_acute = "\xC3\xA9";
    std::string four_hundred;  // 200 characters, 400 bytes
    for (int i = 0; i < 200; ++i) four_hundred += e_acute;
    struct Case {
        const char* what;
        std::string stem;
        int k;
        std::string want;
    };
    // The expected lengths follow from 255 bytes for the whole name. ".dff" takes 4 and leaves 251
    // for the stem, " (2).dff" takes 8 and leaves 247, " (10).dff" takes 9 and leaves 246. With
    // two-byte characters a cut at 251 would split the 126th, so it falls back to 250. In the
    // blank-and-dot case the first 247 bytes are 245 letters plus " .", and both trailing
    // characters are then dropped.
    const Case cases[] = {
        {"short", "crane", 1, "crane.dff"},
        {"short, numbered", "crane", 12, "crane (12).dff"},
        {"250 bytes fit as they are", std::string(250, 'a'), 1, std::string(250, 'a') + ".dff"},
        {"251 bytes fit as they are", std::string(251, 'a'), 1, std::string(251, 'a') + ".dff"},
        {"252 bytes lose one", std::string(252, 'a'), 1, std::string(251, 'a') + ".dff"},
        {"the number takes its room", std::string(250, 'a'), 2, std::string(247, 'a') + " (2).dff"},
        {"two-byte characters stay whole", four_hundred, 1, four_hundred.substr(0, 250) + ".dff"},
        {"and with a number", four_hundred, 10, four_hundred.substr(0, 246) + " (10).dff"},
        {"a cut never ends on a blank or a dot", std::string(245, 'a') + " . " + std::string(20, 'b'), 2,
         std::string(245, 'a') + " (2).dff"},
        {"bytes that are not UTF-8 count one each", std::string(300, '\xE9'), 1, std::string(251, '\xE9') + ".dff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = numbered_file_name(c.stem, c.k, ".dff");
        EXPECT_EQ(name, c.want);
        EXPECT_LE(name.size(), MAX_FILE_NAME_BYTES);
    }
}

TEST(FileNames, FirstFreeNumberStopsAtTheFirstFreeOrUnknownName) {
    std::vector<int> asked;
    const auto answer = [&](std::vector<NameUse> uses) {
        asked.clear();
        return first_free_number([&](int k) {
            asked.push_back(k);
            // Number k reads entry k - 1, and numbers past the end of the list count as free, so a
            // list of taken names still ends the search: two taken give 3.
            return std::size_t(k) <= uses.size() ? uses[std::size_t(k) - 1] : NameUse::free;
        });
    };
    EXPECT_EQ(answer({}), 1);
    EXPECT_EQ(answer({NameUse::taken, NameUse::taken}), 3);
    EXPECT_EQ(answer({NameUse::taken, NameUse::unknown, NameUse::free}), std::nullopt);
    // The unknown second name ends the search without a number, and the free third one is not
    // asked about. asked is cleared by each call, so it describes the last list.
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}

// Gives each test its own folder, so names() holds only what that test made.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kolvane-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error code overloads keep the cleanup from throwing. Owner permissions are put back
        // first because removing the folder's entries needs them.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string fifo(const std::string& name) const {
        const std::string p = (dir / name).string();
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static struct stat info(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    }
    static void set_mtime(const std::string& p, time_t sec, long nsec) {
        const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    // Sorted because directory order is unspecified. Names that start with a dot are included, so
    // a leftover temporary is seen; the contents of subfolders are not.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(FilesTest, NameUseTellsFreeTakenAndUnknownApart) {
    write("file", "x");
    // The target does not exist, so following the link would find nothing. The link itself still
    // occupies the name, hence taken below.
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case {
        const char* what;
        std::string path;
        NameUse want;
    };
    // The last two paths fail for reasons other than absence: 256 bytes is one more than common
    // file systems allow in a name, and a regular file cannot have children. Neither failure
    // proves the name free.
    const Case cases[] = {
        {"nothing there", (dir / "free").string(), NameUse::free},
        {"a file", (dir / "file").string(), NameUse::taken},
        {"a dangling link", (dir / "dangling").string(), NameUse::taken},
        {"a folder", dir.string(), NameUse::taken},
        {"a name too long for the file system", (dir / std::string(256, 'a')).string(), NameUse::unknown},
        {"a path through a file", (dir / "file" / "x").string(), NameUse::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(name_use(c.path, reason), c.want);
        EXPECT_EQ(reason.empty(), c.want != NameUse::unknown) << reason;
    }
}

TEST_F(FilesTest, MakeFolderMakesParentsOrSaysWhy) {
    std::string reason;
    EXPECT_TRUE(make_folder((dir / "a" / "b").string(), reason));
    EXPECT_TRUE(is_folder((dir / "a" / "b").string()));
    EXPECT_TRUE(make_folder((dir / "a").string(), reason));  // already there
    write("file", "x");
    EXPECT_FALSE(make_folder((dir / "file").string(), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(is_folder((dir / "file").string()));
}

TEST_F(FilesTest, KeepsBytesTimeAndPermissions) {
    // The length is passed because the data begins with a zero byte, which would otherwise end the
    // string at once. The line-end bytes and 0x1A would reveal a text-mode translation.
    const std::string bytes("\0\xFF\r\n binary\x1A", 12);
    const std::string from = write("src.dff", bytes);
    ASSERT_EQ(::chmod(from.c_str(), 0751), 0);
    set_mtime(from, 1'000'000'000, 123456789);
    const std::string to = (dir / "out.dff").string();
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), bytes);
    const struct stat st = info(to);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.dff", "src.dff"}));  // no temporary left
}

TEST_F(FilesTest, ReplacesAnExistingDestination) {
    const std::string from = write("src.txd", "new");
    // Longer than the new content: writing over it without truncation would leave "new and
    // longer".
    const std::string to = write("out.txd", "old and longer");
    ASSERT_EQ(::chmod(from.c_str(), 0444), 0);
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), "new");
    EXPECT_EQ(info(to).st_mode & 07777, 0444u);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.txd", "src.txd"}));
}

TEST_F(FilesTest, CopyOntoItselfFailsAndLeavesTheFileAlone) {
    const std::string from = write("a.dff", "precious bytes");
    set_mtime(from, 1'200'000'000, 5);
    fs::create_directory(dir / "sub");
    fs::create_symlink(from, dir / "link.dff");
    fs::create_hard_link(from, dir / "hard.dff");
    // Four ways to name one file: the same text, a roundabout path, a symbolic link and a hard
    // link. Comparing text catches just the first, and a hard link has no target to resolve, so it
    // takes the file's identity (device and inode) to recognise it.
    const std::string same_paths[] = {from, (dir / "sub" / ".." / "." / "a.dff").string(), (dir / "link.dff").string(),
                                      (dir / "hard.dff").string()};
    for (const auto& to : same_paths) {
        SCOPED_TRACE(to);
        std::string reason;
        EXPECT_FALSE(copy_file_preserving(from, to, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(read(from), "precious bytes");
        // The old time would change if the file were rewritten, even with the same bytes.
        EXPECT_EQ(info(from).st_mtim.tv_sec, 1'200'000'000);
        EXPECT_EQ(info(from).st_mtim.tv_nsec, 5);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dff", "hard.dff", "link.dff", "sub"}));
}

TEST_F(FilesTest, FailuresReportAReasonAndLeaveNothingBehind) {
    const std::string from = write("src.dff", "data");
    fs::create_directory(dir / "folder.dff");
    fs::create_directory(dir / "taken.dff");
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
    // No out1.dff, out2.dff or nowhere: a failed copy creates neither the destination nor its
    // missing folder.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.dff", "src.dff", "taken.dff"}));
    EXPECT_EQ(read((dir / "taken.dff" / "inside").string()), "x");
}

TEST_F(FilesTest, ReadOnlyDestinationOrFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes regardless of permission bits";
    const std::string from = write("src.dff", "new");
    const std::string to = write("out.dff", "old");
    ASSERT_EQ(::chmod(to.c_str(), 0444), 0);
    std::string reason;
    // Replacing a file by rename needs write permission on the folder, not on the file, and this
    // folder is writable. The failure expected here therefore depends on the destination's own
    // 0444 being respected.
    EXPECT_FALSE(copy_file_preserving(from, to, reason));
    EXPECT_EQ(read(to), "old");

    fs::create_directory(dir / "locked");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    EXPECT_FALSE(copy_file_preserving(from, (dir / "locked" / "out.dff").string(), reason));
}

TEST_F(FilesTest, AFifoSourceFailsAtOnceAndThePairIsNotWritten) {
    const std::string model = write("m.dff", "model");
    const std::string pipe = fifo("p.txd");
    const std::string old_copy = write("out.dff", "earlier export");
    // Run aside, so that a copy waiting on the FIFO fails the test instead of hanging it.
    auto copying = std::async(std::launch::async, [&] {
        return copy_files_preserving({{model, (dir / "out.dff").string()}, {pipe, (dir / "out.txd").string()}});
    });
    if (copying.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the copy waits on the FIFO";
        // Opening the write end releases a reader blocked in open, and closing it gives that
        // reader end of file, so get() below can return. O_NONBLOCK makes this open fail instead
        // of waiting when no reader is there.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const auto failure = copying.get();
    ASSERT_TRUE(failure.has_value());
    // Jobs are counted from zero, so 1 is the pipe. The model before it is fine, yet out.dff must
    // keep its earlier content: one bad source stops the whole set before a destination is
    // replaced.
    EXPECT_EQ(failure->job, 1u);
    EXPECT_NE(failure->reason.find("not a regular file"), std::string::npos) << failure->reason;
    EXPECT_EQ(read(old_copy), "earlier export");
    EXPECT_EQ(names(), (std::vector<std::string>{"m.dff", "out.dff", "p.txd"}));
}

TEST_F(FilesTest, APairIsWholeOrAbsent) {
    const std::string model = write("m.dff", "model");
    const std::string dict = write("t.txd", "dictionary");
    fs::create_directory(dir / "blocked.txd");
    // The second destination cannot be replaced: the first is not written either.
    auto failure = copy_files_preserving({{model, (dir / "blocked.dff").string()}, {dict, (dir / "blocked.txd").string()}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->job, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.txd", "m.dff", "t.txd"}));

    failure = copy_files_preserving({{model, (dir / "p.dff").string()}, {dict, (dir / "p.txd").string()}});
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_EQ(read((dir / "p.dff").string()), "model");
    EXPECT_EQ(read((dir / "p.txd").string()), "dictionary");
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.txd", "m.dff", "p.dff", "p.txd", "t.txd"}));
}

// Bytes made in memory (an exported .glb) join a copy on the same terms: written beside the
// destination, renamed with the rest, never half there.
TEST_F(FilesTest, BytesFromMemoryAreWrittenWholeWithTheCopies) {
    const std::string model = write("m.dff", "model");
    const std::vector<std::uint8_t> made{'g', 'l', 'T', 'F', 0, 1};
    fs::create_directory(dir / "blocked.glb");
    // The third member points at the bytes to write, so made has to stay alive during the call.
    auto failure = copy_files_preserving({{model, (dir / "x.dff").string()}, {{}, (dir / "blocked.glb").string(), &made}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->job, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.glb", "m.dff"}));

    write("x.glb", "old");
    failure = copy_files_preserving({{model, (dir / "x.dff").string()}, {{}, (dir / "x.glb").string(), &made}});
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_EQ(read((dir / "x.glb").string()), std::string("glTF\0\1", 6));
    // There is no source file to take permissions from; 0644 is expected instead.
    EXPECT_EQ(info((dir / "x.glb").string()).st_mode & 0777, 0644u);
    EXPECT_EQ(read((dir / "x.dff").string()), "model");
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.glb", "m.dff", "x.dff", "x.glb"}));
}

TEST_F(FilesTest, DestinationNamesUpToTheLimitCanBeWritten) {
    const std::string from = write("src", "bytes");
    // 255 bytes is the usual limit for one name. A temporary named by adding to the destination's
    // name would break it: six more characters fit at 249 (255) but not at 250 (256).
    for (const std::size_t length : {249u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string to = (dir / std::string(length, 'n')).string();
        std::string reason;
        EXPECT_TRUE(copy_file_preserving(from, to, reason)) << reason;
        EXPECT_EQ(read(to), "bytes");
    }
}

TEST_F(FilesTest, OnlyTheCopyTemporariesAreRemoved) {
    // A temporary is the prefix plus exactly six letters or digits. a1B2c has five, a1B2c3d has
    // seven and a1-2c3 contains a dash, so those three stay.
    write(".kolvane-copy-a1B2c3", "debris");
    write(".kolvane-copy-ZZZZZZ", "debris");
    write(".kolvane-copy-a1B2c", "not ours: too short");
    write(".kolvane-copy-a1B2c3d", "not ours: too long");
    write(".kolvane-copy-a1-2c3", "not ours: not from mkstemp");
    write("pair.dff", "a finished export");
    // "folder" and "link00" have six characters each, so these two names do match; they are kept
    // because of their kind, one a folder and the other a symbolic link.
    fs::create_directory(dir / ".kolvane-copy-folder");
    fs::create_symlink(dir / "pair.dff", dir / ".kolvane-copy-link00");
    EXPECT_EQ(remove_copy_temporaries(dir.string()), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{".kolvane-copy-a1-2c3", ".kolvane-copy-a1B2c", ".kolvane-copy-a1B2c3d",
                                                 ".kolvane-copy-folder", ".kolvane-copy-link00", "pair.dff"}));
    EXPECT_EQ(read((dir / "pair.dff").string()), "a finished export");
    EXPECT_EQ(remove_copy_temporaries((dir / "missing").string()), 0u);
}

}  // namespace
}  // namespace kolvane
