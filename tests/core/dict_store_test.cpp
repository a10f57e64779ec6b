#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dict_store.h"

namespace {

using namespace kolvane;

// A dictionary of one texture holding `bytes` decoded bytes.
std::shared_ptr<const rw::TextureDict> dict_of(std::size_t bytes) {
    auto dict = std::make_shared<rw::TextureDict>();
    dict->textures.emplace_back();
    dict->textures.back().rgba.assign(bytes, 0);
    return dict;
}

TEST(DictStore, KeepsWithinTheBudgetDroppingTheLeastRecentlyUsed) {
    DictStore store(100);
    const auto a = dict_of(40), b = dict_of(40), c = dict_of(40);
    store.keep("a", a);
    store.keep("b", b);
    EXPECT_EQ(store.held(), 80u);
    EXPECT_EQ(store.find("a"), a);  // a is now the most recent: b goes first
    store.keep("c", c);
    EXPECT_EQ(store.held(), 80u);
    EXPECT_EQ(store.find("b"), nullptr);
    EXPECT_EQ(store.find("a"), a);
    EXPECT_EQ(store.find("c"), c);
    EXPECT_EQ(store.find("nothing"), nullptr);
}

TEST(DictStore, OneLargerThanTheBudgetIsNotKeptAndAKeyKeepsItsFirstDictionary) {
    DictStore store(100);
    const auto small = dict_of(10);
    store.keep("small", small);
    store.keep("huge", dict_of(101));
    EXPECT_EQ(store.find("huge"), nullptr);
    EXPECT_EQ(store.find("small"), small);  // nothing was dropped to make room for it
    store.keep("small", dict_of(20));
    EXPECT_EQ(store.find("small"), small);
    EXPECT_EQ(store.held(), 10u);

    // A dictionary of exactly the budget fills it alone.
    const auto whole = dict_of(100);
    store.keep("whole", whole);
    EXPECT_EQ(store.held(), 100u);
    EXPECT_EQ(store.find("small"), nullptr);
    EXPECT_EQ(store.find("whole"), whole);
}

}  // namespace
