/*
 * Checks that whole files come back byte for byte and that an optional list of chunk types can
 * turn a file away after its first 12 bytes. The cases cover sizes around the header's length,
 * files that grow, shrink or vanish between opening and reading, and paths that are no regular
 * file. A refused type gives an empty optional, while a file that cannot be read gives a
 * ReadError, and callers must keep the two apart.
 */
#include "rw/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "rw/chunk.h"
#include "fixtures/rw_writer.h"
#include "fixtures/temp_files.h"

namespace rw {
namespace {

namespace fs = std::filesystem;
using rwtest::Buf;

// Owns a directory with a random name for one test. The destructor uses the error_code form of
// remove_all, so a failed removal is ignored and does not throw out of a destructor.
struct TempDir {
    fs::path dir = fs::temp_directory_path() / ("kolvane-files-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(dir); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const Buf& b) const {
        const std::string p = (dir / name).string();
        rwtest::write_file(p, b);
        return p;
    }
};

// Gives n bytes in all, header included: for n below 12 the last resize cuts the header itself.
// The header's size field holds n, not n - 12, which the type check here does not mind.
Buf pattern(std::size_t n, std::uint32_t type = C_CLUMP) {
    Buf b = rwtest::header(type, std::uint32_t(n));
    for (std::size_t i = 0; b.size() < n; ++i) b.push_back(std::uint8_t(i * 31 + 7));
    b.resize(n);
    return b;
}

Buf as_buf(const FileBytes& f) { return Buf(f.data(), f.data() + f.size()); }

TEST(ReadFileBytes, ReadsWholeFilesOfEverySize) {
    TempDir tmp;
    for (std::size_t n : {0, 1, 11, 12, 13, 4096, 65536, 65537, 300001}) {
        SCOPED_TRACE(n);
        const Buf content = pattern(n);
        const std::string p = tmp.write("f" + std::to_string(n), content);
        EXPECT_EQ(as_buf(read_file_bytes(p)), content);
        const std::optional<FileBytes> filtered = read_file_bytes(p, {C_TEXDICTIONARY, C_CLUMP});
        // Files too short for a header are turned away by the check.
        ASSERT_EQ(filtered.has_value(), n >= 12);
        if (filtered) {
            EXPECT_EQ(as_buf(*filtered), content);
        }
    }
}

TEST(ReadFileBytes, TheFirstHeaderTurnsAwayOtherFilesBeforeTheirData) {
    TempDir tmp;
    const std::string other = tmp.write("other.dff", pattern(100000, C_TEXDICTIONARY));
    EXPECT_FALSE(read_file_bytes(other, {C_CLUMP, C_UVANIMDICT}).has_value());
    EXPECT_TRUE(read_file_bytes(other, {C_TEXDICTIONARY}).has_value());

    // The check reads 12 bytes: a file whose data cannot be read past them is still turned away
    // cleanly, where a whole read would fail.
    OpenFile file(other);
    EXPECT_EQ(file.size(), 100000u);
    std::uint8_t head[12];
    EXPECT_EQ(file.read_at(0, head, 12), 12u);
    // A read at the end returns the bytes there are: 100000 - 99990 leaves 10 of the 12 asked for.
    EXPECT_EQ(file.read_at(99990, head, 12), 10u);
    EXPECT_EQ(file.read_at(200000, head, 12), 0u);
}

TEST(ReadFileBytes, FilesThatChangeWhileTheyAreRead) {
    TempDir tmp;
    const Buf first = pattern(70000);
    const std::string p = tmp.write("changing.dff", first);

    {
        // Grown after it was measured: everything up to the new end, past the measured size.
        OpenFile file(p);
        const Buf more = pattern(200000, 0x99);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the read below. `file` was opened and measured at 70,000 bytes; the read must
        // return 270,000.
        std::ofstream(p, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(more.data()),
                                                                 std::streamsize(more.size()));
        Buf expected = first;
        expected.insert(expected.end(), more.begin(), more.end());
        const std::optional<FileBytes> got = read_file_bytes(file, {C_CLUMP});
        ASSERT_TRUE(got);
        EXPECT_EQ(as_buf(*got), expected);
    }
    {
        // Shrunk: what is left, no stale or zero bytes after it.
        rwtest::write_file(p, first);
        OpenFile file(p);
        fs::resize_file(p, 30000);
        const std::optional<FileBytes> got = read_file_bytes(file, {});
        ASSERT_TRUE(got);
        EXPECT_EQ(as_buf(*got), rwtest::truncate(first, 30000));
        // The same open file is read again from its start. Five bytes cannot hold a header, so the
        // filtered read refuses the file, while the unfiltered read returns them.
        fs::resize_file(p, 5);
        EXPECT_FALSE(read_file_bytes(file, {C_CLUMP}).has_value());
        EXPECT_EQ(read_file_bytes(file, {})->size(), 5u);
    }
    {
        // Removed after the listing saw it.
        const std::string gone = tmp.write("gone.dff", first);
        fs::remove(gone);
        try {
            read_file_bytes(gone, {C_CLUMP});
            ADD_FAILURE() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.line(), "io: cannot open " + gone + ": No such file or directory");
        }
    }
}

TEST(ReadFileBytes, OnlyRegularFilesAreRead) {
    TempDir tmp;
    // Opening a pipe without a writer can block, so the reader has to find out what the path is
    // without waiting on it.
    const std::string pipe = rwtest::make_waiting_file(tmp.dir, "pipe.txd");
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {pipe, "io: cannot read " + pipe + ": not a regular file"},
        {tmp.dir.string(), "io: cannot read " + tmp.dir.string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            read_file_bytes(c.path);
            ADD_FAILURE() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.line(), c.line);
        }
    }
}

}  // namespace
}  // namespace rw
