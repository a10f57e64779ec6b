/*
 * Builds small IMG archives in temporary folders and checks how they are listed and how their
 * entries are read. Bytes go from the fixture builders to disk through write(), then Archive
 * parses the directory, and Model, TextureDict, texture_names and read_file_bytes open entries by
 * a path made of the archive's path, a slash and the entry's listed name. That listed name, not
 * the stored one, is therefore the key for reading. Damage to a single entry has to show up when
 * that entry is read, while the archive itself still lists without an error.
 */
#include "rw/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rw/files.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"

namespace rw {
namespace {

namespace fs = std::filesystem;
using rwtest::Buf;
using rwtest::ImgEntryDesc;
using rwtest::ImgDesc;
using rwtest::SECTOR;

Buf model_bytes() { return rwtest::build_dff(rwtest::grid_model(3, 2, 2)); }

Buf dict_bytes() {
    return rwtest::build_txd({rwtest::make_texture("brick", "DXT1", rwtest::test_pattern(8, 8, 1, false), 8, 8)});
}

std::string write(const fs::path& p, const Buf& b) {
    rwtest::write_file(p.string(), b);
    return p.string();
}

// Copies the bytes into the fixtures' own buffer type, so a read can be compared with the written
// bytes by plain equality.
Buf as_buf(const FileBytes& f) { return Buf(f.data(), f.data() + f.size()); }

// Keeps directory order, so comparing the result checks the order of entries as well as their
// names.
std::vector<std::string> listed(const Archive& a) {
    std::vector<std::string> out;
    for (const ArchiveEntry& e : a.entries) out.push_back(e.listed);
    return out;
}

TEST(ImgDirectory, BothVersionsListTheirEntriesWithByteOffsets) {
    rwtest::TempFolder tmp("kolvane-img");
    const Buf dff = model_bytes(), txd = dict_bytes();
    const ImgDesc desc = rwtest::img_of({{"a.dff", dff}, {"b.TXD", txd}});
    const std::string v2 = write(tmp.path / "v2.img", rwtest::build_img_v2(desc));
    const rwtest::ImgPair pair = rwtest::build_img_v1(desc);
    const std::string v1 = write(tmp.path / "v1.img", pair.img);
    const std::string v1_dir = write(tmp.path / "v1.dir", pair.dir);

    for (const std::string& path : {v2, v1, v1_dir}) {
        SCOPED_TRACE(path);
        const Archive a(path);
        ASSERT_EQ(a.error, "");
        // Opening the .dir must report the .img beside it as the path; the entry paths built from
        // a.path below rely on that for all three spellings.
        EXPECT_EQ(a.path, path == v2 ? v2 : v1);
        EXPECT_EQ(a.version, path == v2 ? ImgVersion::v2 : ImgVersion::v1);
        EXPECT_EQ(listed(a), (std::vector<std::string>{"a.dff", "b.TXD"}));
        // Data start behind the directory's sector (version 2) or at 0 (version 1).
        EXPECT_EQ(a.entries[0].offset, path == v2 ? SECTOR : 0u);
        EXPECT_EQ(a.entries[0].size % SECTOR, 0u);
        EXPECT_EQ(a.entries[1].offset, a.entries[0].offset + a.entries[0].size);

        // Entries read in place as whole files: the stored file, then its sector's padding.
        const Buf read = as_buf(read_file_bytes(a.path + "/a.dff"));
        ASSERT_EQ(read.size(), a.entries[0].size);
        EXPECT_EQ(Buf(read.begin(), read.begin() + std::ptrdiff_t(dff.size())), dff);
        EXPECT_TRUE(std::all_of(read.begin() + std::ptrdiff_t(dff.size()), read.end(), [](auto b) { return b == 0; }));
        const Model model(a.path + "/a.dff");
        EXPECT_EQ(model.error, "");
        EXPECT_EQ(model.name, "a.dff");
        // The same bytes parsed from memory are the reference, so the sector padding read along
        // with the entry must not alter the parsed model.
        EXPECT_EQ(model.stats(), Model("mem.dff", dff).stats());
        const Model names(a.path + "/a.dff", ModelRead::names);
        EXPECT_EQ(names.error, "");
        EXPECT_EQ(texture_names(a.path + "/b.TXD"), (std::vector<std::string>{"brick"}));
        EXPECT_EQ(TextureDict(a.path + "/b.TXD").textures.size(), 1u);
    }
}

// One archive per case, mutated from a good one; every case must list without a crash and say
// what each entry gives when read.
TEST(ImgDirectory, HostileArchives) {
    rwtest::TempFolder tmp("kolvane-img-hostile");
    const Buf dff = model_bytes();
    const auto good = [&] { return rwtest::img_of({{"a.dff", dff}, {"b.dff", dff}}); };
    struct Case {
        const char* name;
        ImgDesc desc;
        std::vector<std::string> listed;
        std::vector<std::string> errors;  // per entry: "" reads, else how the error line starts
    };
    std::vector<Case> cases;
    {
        ImgDesc s = good();
        s.count = 0xFFFFFFFF;  // the file holds 2 sectors of directory and data
        cases.push_back({"count larger than the directory", s, {}, {}});
    }
    {
        ImgDesc s = good();
        // Offsets count sectors, so this one lies just under 4 TiB, far past the end of the file.
        // The entry is still listed; only reading it fails, and its neighbour is unaffected.
        s.entries[0].offset = 0x7FFFFFFF;
        cases.push_back({"entry past the end, neighbour whole", s, {"a.dff", "b.dff"}, {"truncated: entry a.dff", ""}});
    }
    {
        ImgDesc s = good();
        s.entries[1].size = 3;  // reaches two whole sectors past the end of the file
        cases.push_back({"entry reaching past the end", s, {"a.dff", "b.dff"}, {"", "truncated: entry b.dff"}});
    }
    {
        ImgDesc s = good();
        s.entries[1].offset = 1;  // the same sector as the first
        cases.push_back({"overlapping entries", s, {"a.dff", "b.dff"}, {"", ""}});
    }
    {
        ImgDesc s = good();
        // An empty entry can be found and read, so the complaint comes from the model parser as a
        // format error and not from the file access.
        s.entries[1].size = 0;
        cases.push_back({"zero-length entry", s, {"a.dff", "b.dff"}, {"", "format: not a DFF"}});
    }
    {
        ImgDesc s = good();
        s.entries[0].name = "abcdefghijklmnopqrst.dff";  // all 24 bytes, no NUL
        cases.push_back({"name without NUL", s, {"abcdefghijklmnopqrst.dff", "b.dff"}, {"", ""}});
    }
    {
        ImgDesc s = good();
        s.entries[0].name = "../../evil.dff";
        // Bytes that would upset a path or the listing become % escapes: backslash gives %5C, tab
        // %09 and byte 1 %01. Escaping % and # themselves keeps a stored name from passing for an
        // escape or for a #2 duplicate suffix. Byte E9 is taken as Latin-1 and comes out as UTF-8
        // C3 A9.
        s.entries[1].name = std::string("a\\b\t%#\x01\xE9.dff");
        cases.push_back({"separators, dots, controls", s, {"..%2F..%2Fevil.dff", "a%5Cb%09%25%23%01\xC3\xA9.dff"}, {"", ""}});
    }
    {
        ImgDesc s = good();
        // The first holder keeps its name, and later ones get a number from 2 before the
        // extension, so each entry has a path of its own.
        s.entries[1].name = "a.dff";
        s.entries.push_back({"a.dff", dff, {}, {}, {}});
        cases.push_back({"duplicate names", s, {"a.dff", "a#2.dff", "a#3.dff"}, {"", "", ""}});
    }
    {
        ImgDesc s = good();
        s.entries[0].streaming = 9;  // the archive field (1 sector) counts over the streaming one
        cases.push_back({"sizes in both fields", s, {"a.dff", "b.dff"}, {"", ""}});
    }

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(tmp.path / ("case" + std::to_string(n++) + ".img"), rwtest::build_img_v2(c.desc));
        const Archive a(path);
        ASSERT_EQ(a.error, "");
        // The declared count is kept as stored, but the list stops at what the file can hold: 8
        // header bytes, then 32 per entry. A file of 4096 bytes would give 4088 / 32 = 127
        // entries. Past the two real ones the names come from whatever bytes follow, so they are
        // not compared.
        if (c.desc.count) {
            EXPECT_EQ(a.declared, *c.desc.count);
            EXPECT_EQ(a.entries.size(), (fs::file_size(path) - 8) / 32);
            continue;
        }
        EXPECT_EQ(listed(a), c.listed);
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            const Model m(path + "/" + c.listed[i]);
            // Every string starts with an empty one, so for an entry that must read this check
            // proves nothing; the comparison of stats below does.
            EXPECT_TRUE(m.error.starts_with(c.errors[i])) << c.listed[i] << ": " << m.error;
            if (c.errors[i].empty()) {
                EXPECT_EQ(m.stats(), Model("x.dff", dff).stats());
            }
        }
    }
}

TEST(ImgDirectory, ALastEntryWithoutItsPaddingStillReads) {
    rwtest::TempFolder tmp("kolvane-img-short");
    const Buf dff = model_bytes();
    Buf img = rwtest::build_img_v2(rwtest::img_of({{"a.dff", dff}}));
    // One directory sector, then the model without its zero padding. The entry still claims whole
    // sectors, so the read must return just the bytes present. Less than a sector is missing here,
    // unlike the entry in the hostile cases that reaches two whole sectors past the end and fails
    // as truncated.
    img.resize(SECTOR + dff.size());
    const std::string path = write(tmp.path / "short.img", img);
    EXPECT_EQ(as_buf(read_file_bytes(path + "/a.dff")), dff);
}

TEST(ImgDirectory, FilesThatAreNoArchiveFailWithALine) {
    rwtest::TempFolder tmp("kolvane-img-bad");
    const std::string lonely_dir = write(tmp.path / "lonely.dir", rwtest::build_img_v1(rwtest::img_of({{"a.dff", {1}}})).dir);
    // Without the VER2 header an .img can only be version 1, which needs its .dir; neither is
    // there, so the error names both.
    const std::string no_header = write(tmp.path / "plain.img", Buf(100, 7));
    const std::string empty = write(tmp.path / "empty.img", {});
    fs::create_directories(tmp.path / "folder.img");
    struct Case {
        std::string path;
        // Compared as a prefix, so an entry may leave out the end of the message.
        std::string error;
    } cases[] = {
        {lonely_dir, "io: no .img beside " + lonely_dir},
        {no_header, "format: not an IMG archive (no VER2 header and no .dir beside it)"},
        {empty, "format: not an IMG archive (no VER2 header and no .dir beside it)"},
        {(tmp.path / "missing.img").string(), "io: cannot open "},
        {(tmp.path / "folder.img").string(), "io: cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Archive a(c.path);
        EXPECT_TRUE(a.error.starts_with(c.error)) << a.error;
        EXPECT_TRUE(a.entries.empty());
    }
    // An entry of an archive that cannot be read fails like a file that cannot.
    const Model m(no_header + "/a.dff");
    EXPECT_TRUE(m.error.starts_with("format: ")) << m.error;
    EXPECT_TRUE(Model(empty + "/nothing.dff").error.starts_with("format: "));
    // texture_names returns only a list, so an unreadable archive shows as no names at all.
    EXPECT_EQ(texture_names(no_header + "/a.txd"), std::vector<std::string>{});
}

TEST(ImgDirectory, AFolderNamedLikeAnArchiveIsAFolder) {
    rwtest::TempFolder tmp("kolvane-img-folder");
    fs::create_directories(tmp.path / "x.img");
    const Buf dff = model_bytes();
    const std::string path = write(tmp.path / "x.img" / "a.dff", dff);
    // The .img ending alone must not make a path component an archive; with no entry found, the
    // path is opened as an ordinary file.
    EXPECT_FALSE(find_archive_entry(path).has_value());
    EXPECT_EQ(Model(path).error, "");
}

TEST(ImgDirectory, AnArchiveChangedOnDiskIsReadAgain) {
    rwtest::TempFolder tmp("kolvane-img-changed");
    const Buf dff = model_bytes();
    const std::string path = (tmp.path / "c.img").string();
    write(path, rwtest::build_img_v2(rwtest::img_of({{"a.dff", dff}})));
    EXPECT_EQ(Model(path + "/a.dff").error, "");
    // The new directory drops a.dff and puts z.dff in its place, moving the model one sector on. A
    // directory remembered from the first read would still find a.dff and hand z.dff's bytes to
    // the parser, giving a format error instead of the io error expected next.
    write(path, rwtest::build_img_v2(rwtest::img_of({{"z.dff", Buf(40, 1)}, {"b.dff", dff}})));
    EXPECT_TRUE(Model(path + "/a.dff").error.starts_with("io: cannot open")) << Model(path + "/a.dff").error;
    EXPECT_EQ(Model(path + "/b.dff").error, "");
}

// Offsets are sectors of 2,048 bytes: an archive past 4 GiB puts entries beyond what 32 bits
// of bytes can say. The file is sparse, so it costs a few sectors of disk.
TEST(ImgDirectory, EntriesBeyondFourGibibytesRead) {
    rwtest::TempFolder tmp("kolvane-img-big");
    const Buf dff = model_bytes();
    // Sector 2,621,440 fits the 32-bit field, but its byte offset 5,368,709,120 does not: cut to
    // 32 bits it would wrap to 1 GiB.
    const auto far = std::uint32_t((std::uint64_t(5) << 30) / SECTOR);  // 5 GiB
    ImgDesc desc = rwtest::img_of({{"near.dff", dff}, {"far.dff", dff}});
    desc.entries[1].offset = far;
    const std::string path = write(tmp.path / "big.img", rwtest::build_img_v2(desc));
    {
        // Opening for both reading and writing keeps the directory already in the file, where
        // writing alone would empty it. Seeking past the end and writing there leaves the hole.
        // The block closes the stream, so the bytes are on file before the archive is opened.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(far) * SECTOR);
        f.write(reinterpret_cast<const char*>(dff.data()), std::streamsize(dff.size()));
        ASSERT_TRUE(f.good());
    }
    const Archive a(path);
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[1].offset, std::uint64_t(5) << 30);
    // The file ends inside the entry's one sector: the file inside is whole.
    EXPECT_EQ(as_buf(read_file_bytes(path + "/far.dff")), dff);
    EXPECT_EQ(Model(path + "/far.dff").error, "");
}

// A name that is only dots would act as a path step, so its dots are escaped, while dots inside a
// longer name stay. A stored %2F becomes %252F and so differs from an escaped slash. Bytes 7F and
// 85 are control characters and are escaped; A0 and FF are printable Latin-1 and become UTF-8.
TEST(ImgDirectory, ListedNames) {
    const struct {
        std::string stored, listed;
    } cases[] = {
        {"plain.dff", "plain.dff"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"..%2F.dff", "..%252F.dff"},
        {std::string("\x7F\x85\xA0\xFF", 4), "%7F%85\xC2\xA0\xC3\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(listed_entry_name(c.stored), c.listed) << c.stored;
    std::vector<ArchiveEntry> dups(3);
    // With no extension to stand before, the number goes at the end of the name.
    dups[0].name = dups[1].name = dups[2].name = "noext";
    name_entries(dups);
    EXPECT_EQ(dups[2].listed, "noext#3");
}

}  // namespace
}  // namespace rw
