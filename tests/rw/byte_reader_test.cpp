// The one cursor every decoder reads untrusted bytes through: values little-endian whatever the
// host, and no size, count or offset from the bytes moves a read outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "rw/byte_reader.h"

namespace rw {
namespace {

const std::vector<std::uint8_t> DATA{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3F};

TEST(Cursor, ReadsLittleEndianValuesInOrder) {
    ByteReader r{Bytes(DATA)};
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x0302);
    r.skip(1);
    EXPECT_EQ(r.u32(), 0x08070605u);
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_EQ(r.remaining(), 0u);

    ByteReader wide{Bytes(DATA)};
    EXPECT_EQ(wide.u64(), 0x0807060504030201u);
}

TEST(Cursor, NoReadLeavesItsBounds) {
    const std::uint64_t huge = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        std::uint64_t pos, end, wanted;
    } cases[] = {
        {"one byte past the end", 10, ~std::uint64_t(0), 3},
        {"a size of 0xFFFFFFFF cannot wrap", 4, ~std::uint64_t(0), huge},
        {"a size that would wrap 64 bits", 4, ~std::uint64_t(0), ~std::uint64_t(0) - 2},
        {"a cursor placed past the end", 100, ~std::uint64_t(0), 0},
        {"an end inside the data bounds the read", 0, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(Bytes(DATA), c.pos, c.end);
        try {
            r.bytes(c.wanted);
            ADD_FAILURE() << "read " << c.wanted << " bytes at " << c.pos;
        } catch (const ReadPastEnd& e) {
            EXPECT_EQ(e.kind, KIND_TRUNCATED);
        }
        EXPECT_LE(r.size(), DATA.size());
    }
    // An end beyond the data is clamped to it.
    ByteReader clamped(Bytes(DATA), 0, 1000);
    EXPECT_EQ(clamped.remaining(), DATA.size());
}

// A source that cannot give its bytes (a file that changed under the reader) is an io error,
// never bytes from elsewhere.
TEST(Cursor, ASourceThatCannotReadIsAnIoError) {
    struct Unreadable {
        std::uint64_t size() const { return 16; }
        const std::uint8_t* at(std::uint64_t, std::uint64_t) const { return nullptr; }
    };
    Cursor<Unreadable> r(Unreadable{});
    EXPECT_EQ(r.take(4), 0u);  // moving over bytes reads none of them
    try {
        r.u32();
        ADD_FAILURE() << "read from an unreadable source";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.kind, KIND_IO);
    }
}

}  // namespace
}  // namespace rw
