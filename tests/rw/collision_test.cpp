/*
 * Checks the collision reader by writing entries with the fixtures and reading them back, in each
 * of the four versions, alone, in a row and inside a model's chunk. An entry's size field leads to
 * the next entry, so a damaged entry whose size still holds fails alone with its own error line,
 * while a lost size or FourCC ends the walk. Damage is reported in the entries, never by an
 * exception, and the later tests press on this with patched fields, long runs, cuts at each length
 * and random bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "rw/collision.h"
#include "rw/model.h"

using namespace rw;
using namespace rwtest;

namespace {

// Overwrites a field in place, low byte first whatever the host. The caller must leave room for
// both bytes, since the index is not checked.
void set16(Buf& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void set32(Buf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Fits one description to what a version can store: COLL has no face groups, and neither COLL nor
// COL2 has a shadow mesh. The last two numbers of the group are its first and last face, both
// included, so 0 and 1 cover the two faces.
ColDesc full_desc(const std::string& fourcc) {
    ColDesc d = vehicle_collision("sultan");
    d.fourcc = fourcc;
    d.model_id = 560;
    d.name_tail = 0xCD;  // garbage after the terminator, as real files have
    if (fourcc != "COLL") d.face_groups = {{{-1, -2, -1}, {1, 2, 0}, 0, 1}};
    if (fourcc == "COLL" || fourcc == "COL2") d.shadow_faces.clear();
    return d;
}

}  // namespace

TEST(Collision, EveryVersionReadsWhatWasWritten) {
    for (const char* fourcc : {"COLL", "COL2", "COL3", "COL4"}) {
        SCOPED_TRACE(fourcc);
        const ColDesc d = full_desc(fourcc);
        const Buf bytes = col_entry(d);
        const std::vector<ColEntry> got = read_col_entries(bytes);
        ASSERT_EQ(got.size(), 1u);
        const ColEntry& e = got[0];
        EXPECT_EQ(e.error, "");
        EXPECT_STREQ(col_version_name(e.version), fourcc);
        EXPECT_EQ(e.name, "sultan");
        EXPECT_EQ(e.model_id, 560);
        EXPECT_EQ(e.offset, 0u);
        EXPECT_EQ(e.length, bytes.size());
        // The wheels' spheres reach past the body's box.
        EXPECT_EQ(e.bounds.min, (Vec3f{-1.0f, -1.5f, -0.5f}));
        // Sphere 3 is centred at x 0.75 with radius 0.25 and so touches 1.0, while the box stops
        // at 0.75.
        EXPECT_EQ(e.bounds.max, (Vec3f{1.0f, 1.5f, 0.5f}));
        ASSERT_EQ(e.spheres.size(), 4u);
        EXPECT_EQ(e.spheres[3].centre, (Vec3f{0.75f, 1.25f, -0.25f}));
        EXPECT_EQ(e.spheres[3].radius, 0.25f);
        EXPECT_EQ(e.spheres[3].surface.material, 6);
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(e.boxes[0].max, (Vec3f{0.75f, 1.5f, 0.5f}));
        EXPECT_EQ(e.boxes[0].surface.material, 63);
        EXPECT_EQ(e.vertices, (std::vector<Vec3f>{{-0.75f, -1.5f, -0.5f}, {0.75f, -1.5f, -0.5f}, {0.75f, 1.5f, -0.5f}, {-0.75f, 1.5f, -0.5f}}));
        ASSERT_EQ(e.faces.size(), 2u);
        EXPECT_EQ(e.faces[1], (ColFace{{0, 2, 3}, 63, 255}));
        // The counts stand apart from the tables because a read for names still reports them when
        // it leaves the tables empty.
        EXPECT_EQ(e.sphere_count, 4u);
        EXPECT_EQ(e.box_count, 1u);
        EXPECT_EQ(e.face_count, 2u);
        EXPECT_EQ(e.face_groups.size(), std::string(fourcc) == "COLL" ? 0u : 1u);
        if (!e.face_groups.empty()) {
            EXPECT_EQ(e.face_groups[0].last, 1);
        }
        const bool shadow = std::string(fourcc) == "COL3" || std::string(fourcc) == "COL4";
        EXPECT_EQ(e.shadow_faces.size(), shadow ? 2u : 0u);
        EXPECT_EQ(e.shadow_vertices.size(), shadow ? 4u : 0u);

        // A read for names keeps the header's part and no table.
        const ColEntry lean = read_col_entries(bytes, ColRead::names).at(0);
        EXPECT_EQ(lean.name, e.name);
        EXPECT_EQ(lean.bounds.max, e.bounds.max);
        EXPECT_EQ(lean.face_count, e.face_count);
        EXPECT_TRUE(lean.faces.empty() && lean.vertices.empty());
    }
}

TEST(Collision, AFileIsARunOfEntriesAndPaddingEndsIt) {
    ColDesc empty;
    empty.name = "lamppost";
    const Buf file = cat({col_file({building_collision("shop01", {8, 6, 4}), empty, full_desc("COLL")}), Buf(300, 0)});
    const std::vector<ColEntry> got = read_col_entries(file);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "shop01");
    EXPECT_EQ(got[0].faces.size(), 10u);
    EXPECT_EQ(got[0].vertices.size(), 8u);
    EXPECT_EQ(got[1].name, "lamppost");
    EXPECT_TRUE(got[1].empty());
    EXPECT_EQ(got[2].version, ColVersion::coll);
    // The first entry starts at 0, so its length is also the offset of the second.
    EXPECT_EQ(got[1].offset, got[0].length);
    // Each entry's own bytes are a .col file of one entry.
    const Bytes one = col_entry_bytes(file, got[1]);
    const std::vector<ColEntry> again = read_col_entries(one);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "lamppost");
}

TEST(Collision, EmbeddedInAModelsClumpUnderEitherId) {
    // The chunk's id does not change how its data is read, and a read for names must keep the
    // collision bytes although it drops the geometry arrays.
    for (std::uint32_t id : {C_COLLISION_VEHICLE, C_COLLISION_OBJECT}) {
        const Buf dff = build_dff(vehicle_model(), {col_chunk(id, full_desc("COL3"))});
        for (ModelRead read : {ModelRead::full, ModelRead::names}) {
            const Model model("kart.dff", dff, read);
            ASSERT_EQ(model.error, "");
            const std::vector<ColEntry> got = read_col_entries(model.collision);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].name, "sultan");
            EXPECT_EQ(got[0].faces.size(), 2u);
        }
    }
    EXPECT_TRUE(Model("kart.dff", build_dff(vehicle_model())).collision.empty());
}

TEST(Collision, HostileEntriesFailAloneOrEndTheWalk) {
    const Buf good = col_entry(full_desc("COL3"));
    const Buf coll = col_entry(full_desc("COLL"));
    // Takes the buffer by value and returns the changed copy, so `good` and `coll` stay whole for
    // the cases that follow.
    const auto with = [](Buf b, auto change) {
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Buf entry;
        const char* error_start;  // of the damaged entry; the good one after it reads when it can be found
        bool next_reads;
    };
    // The size field leaves out its own 4 bytes and the FourCC, which is why a size of 40 goes
    // with 48 bytes. In the last case the sum walks to COLL's vertex count: 32 of header, 40 of
    // bounds, a sphere count, 4 spheres of 20, two more words and one box of 28 make 192.
    const Case cases[] = {
        {"size past the end of the file", with(good, [](Buf& b) { set32(b, COL_AT_SIZE, 0xFFFFFFFF); }), "truncated", false},
        {"not a FourCC of collision", with(good, [](Buf& b) { b[3] = 'X'; }), "format: not a collision entry", false},
        {"zero size", cat({Buf{'C', 'O', 'L', '3'}, Buf(4, 0)}), "truncated", true},
        {"size cuts the header", with(good, [](Buf& b) { set32(b, COL_AT_SIZE, 40); b.resize(48); }), "truncated", true},
        {"sphere count past the entry", with(good, [](Buf& b) { set16(b, COL_AT_SPHERES, 60000); }), "format: 60000 spheres", true},
        {"box offset outside", with(good, [](Buf& b) { set32(b, COL_AT_BOX_OFFSET, 0xFFFFFFF0); }), "format: 1 boxes", true},
        {"face offset outside", with(good, [](Buf& b) { set32(b, COL_AT_FACE_OFFSET, 0x7FFFFFFF); }), "truncated", true},
        {"indices past the vertices", with(good, [](Buf& b) { set32(b, COL_AT_VERTEX_OFFSET, std::uint32_t(b.size() - 8)); }), "format: 4 vertices", true},
        {"shadow faces past the entry", with(good, [](Buf& b) { set32(b, COL_AT_SHADOW_FACES, 900); }), "format: 900 faces", true},
        {"face groups before the entry", with(good, [](Buf& b) { set32(b, COL_AT_FACE_OFFSET, 2); set32(b, COL_AT_FLAGS, 8 | 2); }), "format: the face groups", true},
        {"COLL vertex count past the entry", with(coll, [](Buf& b) { set32(b, 32 + 40 + 4 + 4 * 20 + 4 + 4 + 28, 0x40000000); }), "format: 1073741824 vertices", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ColEntry> got = read_col_entries(cat({c.entry, good}));
        ASSERT_EQ(got.size(), c.next_reads ? 2u : 1u);
        // rfind with position 0 can match at the start alone, so this is a test for the prefix.
        EXPECT_EQ(got[0].error.rfind(c.error_start, 0), 0u) << got[0].error;
        EXPECT_NE(got[0].error_kind, KIND_NONE);
        EXPECT_EQ(got[0].error.find('\n'), std::string::npos);
        if (c.next_reads) {
            EXPECT_EQ(got[1].error, "");
            EXPECT_EQ(got[1].faces.size(), 2u);
        }
    }

    // COLL stores its vertex count: a face past it is left out, the entry still reads.
    ColDesc d = full_desc("COLL");
    // Four vertices are stored, so index 9 lies past them and this third face is the one dropped.
    d.faces.push_back({0, 1, 9, 1});
    const ColEntry e = read_col_entries(col_entry(d)).at(0);
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.faces.size(), 2u);
}

TEST(Collision, LongRunsOfEmptyAndZeroSizeEntriesAllRead) {
    ColDesc empty;
    empty.name = "nothing";
    const Buf one = col_entry(empty);
    const Buf zero{'C', 'O', 'L', 'L', 0, 0, 0, 0};
    for (const Buf* item : {&one, &zero}) {
        Buf file;
        file.reserve(item->size() * 100000);
        for (int i = 0; i < 100000; ++i) append(file, *item);
        std::size_t count = 0, failed = 0;
        // The callback takes the entries one by one, so the 100,000 results are never held
        // together. Indices must rise by one without a gap, failed entries included. An entry of
        // size 0 still moves the walk on by its 8 bytes, or the run would not end.
        for_each_col_entry(file, ColRead::full, [&](std::size_t index, ColEntry&& e) {
            failed += !e.error.empty();
            EXPECT_EQ(index, count++);
        });
        EXPECT_EQ(count, 100000u);
        EXPECT_EQ(failed, item == &zero ? 100000u : 0u);
    }
}

TEST(Collision, TruncatedAndRandomBytesNeverThrow) {
    const Buf file = col_file({full_desc("COLL"), full_desc("COL2"), full_desc("COL3"), full_desc("COL4")});
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Buf cut = truncate(file, n);
        std::vector<ColEntry> got;
        ASSERT_NO_THROW(got = read_col_entries(cut));
        ASSERT_NO_THROW(read_col_entries(cut, ColRead::names));
        // No entry may claim bytes beyond the cut, even one that failed.
        for (const ColEntry& e : got) EXPECT_LE(e.offset + e.length, n);
    }
    // The fixed seed gives the same damage on each run, so the round number in a failure message
    // is enough to repeat it.
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        Buf b = file;
        for (int i = 0, flips = 1 + int(rng() % 8); i < flips; ++i) {
            const std::size_t at = rng() % b.size();
            if (rng() % 4 == 0 && at + 4 <= b.size())
                for (int k = 0; k < 4; ++k) b[at + k] = 0xFF;
            else
                b[at] = std::uint8_t(rng());
        }
        ASSERT_NO_THROW(read_col_entries(b)) << "round " << round;
        // The same damage inside a model's chunk.
        const Buf dff = build_dff(vehicle_model(), {chunk(C_COLLISION_VEHICLE, truncate(b, rng() % b.size()))});
        ASSERT_NO_THROW(read_col_entries(Model("x.dff", dff, ModelRead::names).collision));
    }
}
