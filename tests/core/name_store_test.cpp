#include "core/name_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fixtures/rw_writer.h"
#include "fixtures/temp_files.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

NameStore two_entries() {
    NameStore store;
    store.entries["/cache/a.txd"] = {FileStamp{1200, 7, 42, 1700000000, 5, 1700000001, 6, 4096}, {"brick_wall", "sky"}};
    // Empty names and a name with every byte value a file may hold.
    store.entries["/cache/\xe9t\xe9.txd"] = {FileStamp{0, 7, 43, -1, 999999999, 0, 0}, {std::string("\0\xff", 2)}};
    store.entries["/cache/none.txd"] = {FileStamp{}, {}};
    return store;
}

void expect_same(const NameStore& a, const NameStore& b) {
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (const auto& [path, entry] : a.entries) {
        const auto it = b.entries.find(path);
        ASSERT_NE(it, b.entries.end()) << path;
        EXPECT_EQ(it->second.stamp, entry.stamp) << path;
        EXPECT_EQ(it->second.names, entry.names) << path;
    }
}

TEST(NameStore, EncodesAndDecodesEveryField) {
    const NameStore store = two_entries();
    expect_same(decode_name_store(encode_name_store(store)), store);
    expect_same(decode_name_store(encode_name_store(NameStore{})), NameStore{});
}

// The store is read back from the user's cache folder like any other file: damage of any kind
// gives an empty store (the folder is then read whole), never a crash or a partial entry.
TEST(NameStore, DamagedBytesGiveAnEmptyStore) {
    const std::string good = encode_name_store(two_entries());
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(decode_name_store(std::string_view(good).substr(0, n)).entries.empty()) << n << " bytes";
    EXPECT_TRUE(decode_name_store(good + "x").entries.empty());

    std::string other_version = good;
    other_version[8] = 2;  // the version before the checksum
    EXPECT_TRUE(decode_name_store(other_version).entries.empty());

    // A count of 2^32 - 1 entries, and a name that claims 4 GiB, in a few bytes.
    std::string huge_count = good;
    huge_count.replace(12, 4, "\xff\xff\xff\xff");
    EXPECT_TRUE(decode_name_store(huge_count).entries.empty());
    std::string huge_name = good.substr(0, 12);
    huge_name += std::string("\x01\x00\x00\x00", 4) + "\xff\xff\xff\xff";
    EXPECT_TRUE(decode_name_store(huge_name).entries.empty());

    // More names than a store keeps for one dictionary: the whole store is refused.
    NameStore many;
    many.entries["/cache/many.txd"].names.assign(STORED_NAMES_MAX, "n");
    EXPECT_EQ(decode_name_store(encode_name_store(many)).entries.size(), 1u);
    many.entries["/cache/many.txd"].names.push_back("n");
    EXPECT_TRUE(decode_name_store(encode_name_store(many)).entries.empty());

    // Random damage: the store comes back whole when the bytes happen to be unchanged, and
    // empty otherwise; never a part of it.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = char(rng());
        const NameStore store = decode_name_store(bytes);
        if (bytes == good)
            expect_same(store, two_entries());
        else
            EXPECT_TRUE(store.entries.empty()) << "round " << round;
    }
}

// Damage that keeps every length decodes field by field; only the checksum finds it.
TEST(NameStore, ANameChangedInPlaceIsDamage) {
    const std::string good = encode_name_store(two_entries());
    const std::size_t at = good.find("brick_wall");
    ASSERT_NE(at, std::string::npos);
    std::string changed = good;
    changed[at + 6] = 'b';
    EXPECT_TRUE(decode_name_store(changed).entries.empty());
    std::string stamp = good;
    stamp[at - 4 - 8] ^= 1;  // the last stamp field before the names of "/cache/a.txd"
    EXPECT_TRUE(decode_name_store(stamp).entries.empty());
    expect_same(decode_name_store(good), two_entries());
}

TEST(NameStore, StampsSayWhenAFileChanged) {
    const rwtest::TempFolder dir("kolvane-stamp");
    const std::string file = (dir.path / "a.txd").string();
    rwtest::write_file(file, rwtest::Buf(100, 1));
    const std::optional<FileStamp> first = stamp_of(file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 100u);
    EXPECT_EQ(stamp_of(file), first);

    rwtest::write_file(file, rwtest::Buf(101, 1));
    ASSERT_TRUE(stamp_of(file).has_value());
    EXPECT_NE(stamp_of(file), first);

    EXPECT_FALSE(stamp_of((dir.path / "gone.txd").string()).has_value());
    fs::create_directory(dir.path / "folder.txd");
    EXPECT_FALSE(stamp_of((dir.path / "folder.txd").string()).has_value());
}

TEST(NameStore, OnlySettledStampsAreKept) {
    const std::int64_t now = 1'800'000'000;
    struct Case {
        std::int64_t modified, changed;
        bool settled;
    };
    const Case cases[] = {
        {now - 10, now - 10, true},
        {now - 2, now - 2, true},
        {now - 1, now - 10, false},  // written within the last two seconds
        {now - 10, now - 1, false},  // its description changed meanwhile (the modified time set back)
        {now + 60, now + 60, false},  // from a clock ahead of ours
    };
    for (const Case& c : cases) {
        FileStamp stamp;
        stamp.modified_s = c.modified;
        stamp.changed_s = c.changed;
        EXPECT_EQ(stamp_settled(stamp, now), c.settled) << c.modified - now << " " << c.changed - now;
    }
}

}  // namespace
}  // namespace kolvane
