// An IMG archive as a source: listed, indexed, stamped and copied from like a folder of the same
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "rw/archive.h"
#include "core/collision_pairing.h"
#include "core/files.h"
#include "core/listing.h"
#include "core/name_store.h"
#include "core/ranking.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using rwtest::Buf;

Buf dict(const std::string& name) {
    return rwtest::build_txd({rwtest::make_texture(name, "DXT1", rwtest::test_pattern(4, 4, 1, false), 4, 4)});
}

std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(rw::file_name_of(p));
    return out;
}

Buf read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    rwtest::TempFolder tmp{"kolvane-archive-source"};
    std::string folder, v2, v1, v1_dir;
    Fixture() {
        folder = (tmp.path / "loose").string();
        fs::create_directories(folder);
        const Buf model = rwtest::build_dff(rwtest::grid_model(2, 2, 1));
        // Mixed case, a name that sorts before capitals, and files that are neither.
        const std::vector<std::pair<std::string, Buf>> files = {
            {"b.dff", model}, {"A.DFF", model}, {"0.dff", model}, {"x.txd", dict("x")},
            {"B.Txd", dict("y")}, {"readme.txt", {1, 2}}, {"c.dffx", model},
            {"w.COL", rwtest::col_file({rwtest::building_collision("w", {2, 2, 2})})}};
        for (const auto& [name, bytes] : files) rwtest::write_file(folder + "/" + name, bytes);
        const rwtest::ImgDesc desc = rwtest::img_of(files);
        v2 = (tmp.path / "v2.img").string();
        rwtest::write_file(v2, rwtest::build_img_v2(desc));
        const rwtest::ImgPair pair = rwtest::build_img_v1(desc);
        v1 = (tmp.path / "v1.IMG").string();
        v1_dir = (tmp.path / "v1.DIR").string();
        rwtest::write_file(v1, pair.img);
        rwtest::write_file(v1_dir, pair.dir);
    }
};

TEST(ArchiveSource, ListsLikeAFolderOfTheSameFiles) {
    Fixture f;
    const FolderListing loose = list_source(f.folder);
    ASSERT_EQ(names_of(loose.dffs), (std::vector<std::string>{"0.dff", "A.DFF", "b.dff"}));
    for (const std::string& archive : {f.v2, f.v1, f.v1_dir}) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(source_kind(archive), SourceKind::archive);
        const FolderListing got = list_source(archive);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(names_of(got.dffs), names_of(loose.dffs));
        EXPECT_EQ(names_of(got.txds), names_of(loose.txds));
        EXPECT_EQ(names_of(got.cols), (std::vector<std::string>{"w.COL"}));
        // Collision entries read from inside the archive as from the file.
        EXPECT_EQ(col_summaries(got.cols.at(0)), col_summaries(loose.cols.at(0)));
        EXPECT_EQ(col_summaries(got.cols.at(0)).at(0).name, "w");
        // Entries are named under the .img, whichever file of a pair was opened.
        const std::string img = archive == f.v2 ? f.v2 : f.v1;
        for (const auto& p : got.dffs) EXPECT_EQ(p.substr(0, img.size() + 1), img + "/");
    }
    EXPECT_EQ(source_kind(f.folder), SourceKind::folder);
    EXPECT_EQ(source_kind(f.folder + "/b.dff"), SourceKind::none);
    EXPECT_EQ(source_kind(f.tmp.path.string() + "/none.img"), SourceKind::none);

    // An archive that does not read is a source whose listing says why.
    const std::string bad = (f.tmp.path / "bad.img").string();
    rwtest::write_file(bad, Buf(64, 9));
    const FolderListing broken = list_source(bad);
    EXPECT_TRUE(broken.error.starts_with("format: not an IMG archive")) << broken.error;
    EXPECT_TRUE(broken.dffs.empty());

    // A folder offers its archives, a version 1 pair once; they are not part of its listing.
    // Named as the listing names files, the folder and the name joined by '/' on every system.
    const auto in_folder = [&](const char* name) { return f.tmp.path.string() + "/" + name; };
    EXPECT_EQ(archives_in(f.tmp.path.string()),
              (std::vector<std::string>{in_folder("bad.img"), in_folder("v1.IMG"), in_folder("v2.img")}));
    fs::remove(f.v1);
    EXPECT_EQ(archives_in(f.tmp.path.string()),
              (std::vector<std::string>{in_folder("bad.img"), in_folder("v1.DIR"), in_folder("v2.img")}));
}

// Kept names of an archive's dictionaries stand while the archive keeps its stamp; an entry is
// told from its neighbours by its offset and size.
TEST(ArchiveSource, EntriesAreStampedByTheArchiveAndTheirPlaceInIt) {
    Fixture f;
    const FolderListing got = list_source(f.v2);
    ASSERT_EQ(got.txds.size(), 2u);
    const auto a = stamp_of(got.txds[0]), b = stamp_of(got.txds[1]), archive = stamp_of(f.v2);
    ASSERT_TRUE(a && b && archive);
    EXPECT_NE(a->offset, b->offset);
    EXPECT_NE(a->offset, 0u);
    EXPECT_EQ(a->size % 2048, 0u);
    EXPECT_EQ(a->index, archive->index);
    EXPECT_EQ(a->modified_ns, archive->modified_ns);
    EXPECT_FALSE(stamp_of(f.v2 + "/missing.txd").has_value());

    NameStore known;
    for (const auto& p : got.txds) known.entries[p] = {*stamp_of(p), {"from_store"}};
    std::size_t read = 9;
    auto index = build_texture_index(got.txds, 1, [](std::size_t) { return true; }, &known, nullptr, &read);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(sorted_names(index->names(0)), std::vector<std::string>{"from_store"});
    // The same entries in a rewritten archive: read again.
    rwtest::write_file(f.v2, read_all(f.v2));
    index = build_texture_index(got.txds, 1, [](std::size_t) { return true; }, &known, nullptr, &read);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(sorted_names(index->names(1)), std::vector<std::string>{"x"});
}

TEST(ArchiveSource, CopiesOfEntriesAreTheEntriesByteForByte) {
    Fixture f;
    const FolderListing got = list_source(f.v1);
    const std::string out = (f.tmp.path / "out").string();
    fs::create_directories(out);
    ASSERT_FALSE(copy_files_preserving({{got.dffs[0], out + "/m.dff"}, {got.txds[0], out + "/m.txd"}}).has_value());
    const Buf img = read_all(f.v1);
    const std::shared_ptr<const rw::Archive> archive = rw::open_archive(f.v1);
    const rw::ArchiveEntry* entry = archive->find("0.dff");
    ASSERT_NE(entry, nullptr);
    const Buf copied = read_all(out + "/m.dff");
    ASSERT_EQ(copied.size(), entry->size);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), img.begin() + std::ptrdiff_t(entry->offset)));
    // The loose file is the entry without its sector's padding.
    const Buf loose = read_all(f.folder + "/0.dff");
    EXPECT_TRUE(std::equal(loose.begin(), loose.end(), copied.begin()));
    EXPECT_EQ(fs::last_write_time(out + "/m.dff"), fs::last_write_time(f.v1));

    // Onto the archive itself: refused before a byte is written.
    const auto onto = copy_files_preserving({{got.dffs[0], f.v1}});
    ASSERT_TRUE(onto.has_value());
    EXPECT_EQ(read_all(f.v1), img);
}

}  // namespace
}  // namespace kolvane
