// Copies where POSIX systems have more to say than Windows: links, FIFOs, permission bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/files.h"
#include "files_fixture.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// The keyword is needed in the return type because the function stat hides the struct of the same
// name. Links are followed, so this describes the target. On failure the test is marked failed and
// zeros are returned.
struct stat stat_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// Sets access and modification time alike. The tests use moments far in the past, so a file
// written during the test cannot match them by chance.
void set_mtime(const std::string& p, time_t sec, long nsec) {
    const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

TEST_F(FilesTest, NameUseTellsFreeTakenAndUnknownApart) {
    write("file", "x");
    // The target "gone" is never made. The link itself still occupies the name, so it must count
    // as taken although opening it would find nothing.
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case {
        const char* what;
        std::string path;
        NameUse want;
    };
    // The last two paths fail for a reason other than absence: 256 bytes is one more than common
    // file systems allow in a name, and "file" is no folder to look inside. Calling either of them
    // free would promise a name that cannot be written.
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
        // A reason is given exactly when the answer is unknown.
        EXPECT_EQ(reason.empty(), c.want != NameUse::unknown) << reason;
    }
}

TEST_F(FilesTest, KeepsBytesTimeAndPermissions) {
    // The length is passed because the bytes begin with a NUL. The line end and the 1A byte are
    // ones that a copy in text mode could alter on some systems.
    const std::string bytes("\0\xFF\r\n binary\x1A", 12);
    const std::string from = write("src.dff", bytes);
    // An unusual mode, unlike what a newly created file would get by default, so finding it on the
    // copy means that it was carried over.
    ASSERT_EQ(::chmod(from.c_str(), 0751), 0);
    set_mtime(from, 1'000'000'000, 123456789);
    const std::string to = (dir / "out.dff").string();
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), bytes);
    const struct stat st = stat_of(to);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    // Nanoseconds are compared too, so a copy that kept only whole seconds would fail.
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.dff", "src.dff"}));  // no temporary left
}

TEST_F(FilesTest, CopyOntoItselfFailsAndLeavesTheFileAlone) {
    const std::string from = write("a.dff", "precious bytes");
    set_mtime(from, 1'200'000'000, 5);
    fs::create_directory(dir / "sub");
    fs::create_symlink(from, dir / "link.dff");
    fs::create_hard_link(from, dir / "hard.dff");
    // Four ways to name the same file: the path itself, a detour through a subfolder, a symbolic
    // link and a hard link. Comparing path text would catch only the first, and resolving links
    // would still miss the hard link.
    const std::string same_paths[] = {from, (dir / "sub" / ".." / "." / "a.dff").string(), (dir / "link.dff").string(),
                                      (dir / "hard.dff").string()};
    for (const auto& to : same_paths) {
        SCOPED_TRACE(to);
        std::string reason;
        EXPECT_FALSE(copy_file_preserving(from, to, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(read(from), "precious bytes");
        // The old time shows that the file was not even rewritten with the same bytes.
        EXPECT_EQ(stat_of(from).st_mtim.tv_sec, 1'200'000'000);
        EXPECT_EQ(stat_of(from).st_mtim.tv_nsec, 5);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dff", "hard.dff", "link.dff", "sub"}));
}

TEST_F(FilesTest, ReadOnlyDestinationOrFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes regardless of permission bits";
    const std::string from = write("src.dff", "new");
    const std::string to = write("out.dff", "old");
    // Renaming over a file needs write permission on the folder only, so replacing this one would
    // succeed if the copy did not respect the file's own read-only mode.
    ASSERT_EQ(::chmod(to.c_str(), 0444), 0);
    std::string reason;
    EXPECT_FALSE(copy_file_preserving(from, to, reason));
    EXPECT_EQ(read(to), "old");

    fs::create_directory(dir / "locked");
    // In a folder without write permission no new name can be made, not even a temporary one.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    EXPECT_FALSE(copy_file_preserving(from, (dir / "locked" / "out.dff").string(), reason));
}

TEST_F(FilesTest, AFifoSourceFailsAtOnceAndThePairIsNotWritten) {
    const std::string model = write("m.dff", "model");
    const std::string pipe = rwtest::make_waiting_file(dir, "p.txd");
    // An export is already at the first destination, so the test can tell whether the good half of
    // the pair was put in place.
    const std::string old_copy = write("out.dff", "earlier export");
    // Run aside, so that a copy waiting on the FIFO fails the test instead of hanging it.
    auto copying = std::async(std::launch::async, [&] {
        return copy_files_preserving({{model, (dir / "out.dff").string()}, {pipe, (dir / "out.txd").string()}});
    });
    // Opening a FIFO to read waits until somebody opens it to write, and here nobody does. Twenty
    // seconds is far more than a refusal takes.
    if (copying.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the copy waits on the FIFO";
        // Opening the write end and closing it again lets the waiting reader go on to an end of
        // file. Without this, get below would wait for ever. O_NONBLOCK keeps this open from
        // waiting in turn if no reader is there.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const auto failure = copying.get();
    ASSERT_TRUE(failure.has_value());
    // Jobs count from 0, so 1 is the FIFO.
    EXPECT_EQ(failure->job, 1u);
    EXPECT_NE(failure->reason.find("not a regular file"), std::string::npos) << failure->reason;
    // The first job had nothing wrong with it, yet its destination keeps the old bytes, because
    // the pair failed as a whole.
    EXPECT_EQ(read(old_copy), "earlier export");
    EXPECT_EQ(names(), (std::vector<std::string>{"m.dff", "out.dff", "p.txd"}));
}

TEST_F(FilesTest, OnlyTheCopyTemporariesAreRemoved) {
    write(".kolvane-copy-a1B2c3", "debris");
    write(".kolvane-copy-ZZZZZZ", "debris");
    write(".kolvane-copy-a1B2c", "not ours: too short");
    write(".kolvane-copy-a1B2c3d", "not ours: too long");
    write(".kolvane-copy-a1-2c3", "not ours: not from mkstemp");
    write("pair.dff", "a finished export");
    // Both this name and the link's have six letters or digits after the prefix, just like a real
    // temporary. They are spared for what they are, not for how they are named: only regular files
    // are removed.
    fs::create_directory(dir / ".kolvane-copy-folder");
    fs::create_symlink(dir / "pair.dff", dir / ".kolvane-copy-link00");
    // Two of the names fit: the prefix and then exactly six letters or digits. Five, seven or a
    // hyphen among them is enough to be left alone.
    EXPECT_EQ(remove_copy_temporaries(dir.string()), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{".kolvane-copy-a1-2c3", ".kolvane-copy-a1B2c", ".kolvane-copy-a1B2c3d",
                                                 ".kolvane-copy-folder", ".kolvane-copy-link00", "pair.dff"}));
    // The link pointed here, so this also shows that removal did not reach through it.
    EXPECT_EQ(read((dir / "pair.dff").string()), "a finished export");
    // A folder that does not exist counts as nothing to remove, not as a failure.
    EXPECT_EQ(remove_copy_temporaries((dir / "missing").string()), 0u);
}

}  // namespace
}  // namespace kolvane
