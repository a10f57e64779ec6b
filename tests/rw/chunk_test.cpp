/*
 * Checks how chunks are found in a byte buffer: a 12-byte header of type, size and version, then
 * the data. Small buffers from the writer fixtures give the readers sizes and offsets that end
 * exactly at a bound, just past it, or so high that adding to them would wrap. read_chunk holds
 * one chunk to the buffer, while iter_chunks and find_chunk also hold each child to its parent's
 * range. Damage gives no result or a shorter walk, so the tests expect absence here and no
 * exceptions.
 */
#include "rw/chunk.h"

#include <gtest/gtest.h>

#include "fixtures/rw_writer.h"

using namespace rw;
using namespace rwtest;

namespace {

// The expected values follow two rules. With any bit set in the upper half, the id shifted right
// by 14 and masked with 0x3FF00 is added to 0x30000, and the low six bits of the upper half go in
// at the bottom: 0x1803FFFF gives 0x6000, then 0x36000, then 0x36003. Otherwise the id is shifted
// left by 8.
TEST(UnpackVersion, PackedAndOldStyleIds) {
    const struct {
        std::uint32_t id, version;
    } cases[] = {
        {0x1803FFFF, 0x36003},  // San Andreas
        {0x0800FFFF, 0x32000},
        {0x1C020037, 0x37002},
        {0x00010000, 0x30001},  // the lowest bit of the upper half already means packed
        {0x310, 0x31000},
        {0x0000FFFF, 0xFFFF00},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(unpack_version(c.id), c.version);
    }
}

TEST(ReadChunk, HeaderAndDataMustFitTheBuffer) {
    const Buf ten = cat({header(C_STRUCT, 10), Buf(10)});
    // 12 + 0xFFFFFFF4 is 0 in 32 bits, and 0xFFFFFFFFFFFFFFF8 + 12 is 4 in 64 bits. A bound check
    // that adds before it compares would accept both, so these cases need a comparison with the
    // bytes left.
    const struct {
        const char* name;
        Buf in;
        std::uint64_t off;
        bool found;
    } cases[] = {
        {"empty buffer", Buf{}, 0, false},
        {"fewer than 12 bytes", Buf(11), 0, false},
        {"data end exactly at the buffer's end", ten, 0, true},
        {"data end one byte past the buffer's end", truncate(ten, 21), 0, false},
        {"size 0xFFFFFFFF in a short buffer", cat({header(C_STRUCT, 0xFFFFFFFF), Buf(8)}), 0, false},
        {"size 0xFFFFFFF4 cannot wrap back into the buffer", cat({header(C_STRUCT, 0xFFFFFFF4), Buf(8)}), 0, false},
        {"offset past the end", ten, 100, false},
        {"offset 0xFFFFFFFFFFFFFFF8", ten, ~std::uint64_t(0) - 7, false},
        {"unaligned offset", cat({Buf(3), header(0x1234, 0)}), 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_chunk(c.in, c.off).has_value(), c.found);
    }
}

TEST(ReadChunk, FieldsAndOffsets) {
    const Buf b = cat({Buf(5), header(0xABCD, 3, 0x1803FFFF), Buf{1, 2, 3}});
    const auto c = read_chunk(b, 5);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type, 0xABCDu);
    EXPECT_EQ(c->size, 3u);
    EXPECT_EQ(c->version, 0x36003u);
    // Offsets count from the buffer's start, not the chunk's: the header at 5 takes 12 bytes, so
    // the data runs from 17 up to, but not including, 20.
    EXPECT_EQ(c->start, 17u);
    EXPECT_EQ(c->end, 20u);
    EXPECT_EQ(c->end, b.size());

    const Buf empty = header(C_STRING, 0);
    const auto e = read_chunk(empty, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, 12u);
    EXPECT_EQ(e->end, 12u);
}

std::vector<std::uint32_t> types_of(const std::vector<Chunk>& cs) {
    std::vector<std::uint32_t> out;
    for (const Chunk& c : cs) out.push_back(c.type);
    return out;
}

TEST(IterChunks, WalksDirectChildrenAndStopsQuietly) {
    const Buf nested = chunk(C_EXTENSION, chunk(C_STRING, Buf(4)));
    // A child with 4 data bytes takes 16, and the next header is looked for right there, with no
    // alignment. A size of 0 still moves the walk on by the 12 header bytes.
    const struct {
        const char* name;
        Buf parent_data;
        std::vector<std::uint32_t> types;
    } cases[] = {
        {"two children then 5 stray bytes", cat({chunk(7, Buf(4)), chunk(8, {}), Buf(5)}), {7, 8}},
        {"empty chunks still advance", cat({header(1, 0), header(2, 0), header(3, 0)}), {1, 2, 3}},
        {"grandchildren are not walked", cat({nested, chunk(9, {})}), {C_EXTENSION, 9}},
        {"second child runs past its parent", cat({chunk(7, Buf(4)), header(8, 100)}), {7}},
        {"fewer than 12 bytes", Buf(11), {}},
        {"nothing", Buf{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent is followed by padding, so a child running past the parent still fits the buffer.
        const Buf b = cat({chunk(0x99, c.parent_data), Buf(200)});
        const auto parent = read_chunk(b, 0);
        ASSERT_TRUE(parent);
        EXPECT_EQ(types_of(iter_chunks(b, parent->start, parent->end)), c.types);
    }
}

TEST(IterChunks, OffsetsOfChildren) {
    const Buf b = cat({chunk(7, Buf(4)), chunk(8, Buf(2))});
    const auto cs = iter_chunks(b, 0, b.size());
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].start, 12u);
    EXPECT_EQ(cs[0].end, 16u);
    // The first chunk ends at 16, so the second header covers 16 to 28 and its data starts at 28.
    EXPECT_EQ(cs[1].start, 28u);
    EXPECT_EQ(cs[1].end, 30u);
}

TEST(IterChunks, RangeBeyondTheBufferReadsNothingOutside) {
    const Buf b = cat({chunk(7, Buf(4)), header(8, 0xFFFFFFF0)});
    // The huge end counts as the buffer's end at 28. Chunk 8 has its header there but none of the
    // bytes it claims, so chunk 7 is the last one listed.
    EXPECT_EQ(types_of(iter_chunks(b, 0, ~std::uint64_t(0))), std::vector<std::uint32_t>{7});
    EXPECT_TRUE(iter_chunks(b, 1000, 2000).empty());
    EXPECT_TRUE(iter_chunks(b, 10, 5).empty());
}

TEST(FindChunk, FirstDirectChildBeforeAnyStop) {
    const Buf two = cat({chunk(5, Buf{1}), chunk(6, Buf{2}), chunk(5, Buf{3})});
    auto c = find_chunk(two, 0, two.size(), 5);
    ASSERT_TRUE(c);
    EXPECT_EQ(two[c->start], 1);  // the first of the two
    EXPECT_FALSE(find_chunk(two, 0, two.size(), 4));

    // The walk stops at the child that runs past the parent; a wanted type behind it is lost.
    const Buf broken = cat({chunk(0x99, cat({chunk(5, {}), header(6, 50), chunk(7, {})})), Buf(100)});
    const auto parent = read_chunk(broken, 0);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(find_chunk(broken, parent->start, parent->end, 5));
    EXPECT_FALSE(find_chunk(broken, parent->start, parent->end, 6));
    // The place of the next header comes from the size before it, so a size that cannot be
    // believed leaves no way to reach chunk 7.
    EXPECT_FALSE(find_chunk(broken, parent->start, parent->end, 7));

    const Buf nested = chunk(C_EXTENSION, chunk(C_NODENAMEPLG, {}));
    EXPECT_FALSE(find_chunk(nested, 0, nested.size(), C_NODENAMEPLG));
}

TEST(ReadStringChunk, CutsAtZeroAndKeepsLatin1Bytes) {
    const struct {
        const char* name;
        Buf data;
        std::string text;
    } cases[] = {
        {"cut at the first zero", {0x61, 0x62, 0x63, 0x00, 0x64}, "abc"},
        {"no zero byte", {0x61, 0x62}, "ab"},
        {"blanks kept", {0x20, 0x61, 0x09}, " a\t"},
        {"Latin-1 byte", {0xE9, 0x00}, "\xE9"},
        {"empty", {}, ""},
        {"zero first", {0x00, 0x61}, ""},
    };
    // Bytes are handed on unconverted: 0xE9 stays one char and does not become two bytes of UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Buf b = chunk(C_STRING, c.data);
        EXPECT_EQ(read_string_chunk(b, *read_chunk(b, 0)), c.text);
    }
}

TEST(ReadStringChunk, ChunkRecordOutsideTheBufferGivesOnlyWhatIsThere) {
    const Buf b{0x61, 0x62};
    // A Chunk filled in by hand has not been through read_chunk's bounds check, so the string
    // reader must cut the range itself: 1 to 1000 becomes 1 to 2, and a start of 50 leaves
    // nothing.
    Chunk c;
    c.start = 1;
    c.end = 1000;
    EXPECT_EQ(read_string_chunk(b, c), "b");
    c.start = 50;
    EXPECT_EQ(read_string_chunk(b, c), "");
}

}  // namespace
