/*
 * Checks how display settings are read from a key-to-text store and written back. A map stands in
 * for the real store: the read helper wraps it in the lookup function that read_appearance
 * expects, and appearance_texts supplies the pairs for the return trip.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/appearance.h"

namespace {

using namespace kolvane;

// A missing key yields nullopt rather than empty text, so the reader can tell absent from empty.
Appearance read(const std::map<std::string, std::string>& store) {
    return read_appearance([&](std::string_view key) -> std::optional<std::string> {
        const auto found = store.find(std::string(key));
        if (found == store.end()) return std::nullopt;
        return found->second;
    });
}

TEST(Appearance, EachFieldFallsBackOnItsOwn) {
    const Appearance defaults;
    EXPECT_EQ(read({}), defaults);

    // The last colour is clamped per channel, 300 to 255 and -4 to 0, and gets an opaque alpha.
    const Appearance mixed = read({{"viewportBackground", "1, 2, 3"}, {"bodyPrimary", "not a colour"},
                                   {"bodySecondary", "300,-4,9"}});
    EXPECT_EQ(mixed.background, (Rgb{1, 2, 3}));
    EXPECT_EQ(mixed.body.primary, defaults.body.primary);
    EXPECT_EQ(mixed.body.secondary, (rw::Rgba8{255, 0, 9, 255}));

    const Appearance switches = read({{"borrowTextures", "false"}, {"standIns", "no"}, {"shine", "TRUE"}});
    EXPECT_FALSE(switches.borrow_textures);
    EXPECT_TRUE(switches.stand_ins);  // only the program's own words count
    EXPECT_TRUE(switches.shine);
}

TEST(Appearance, WhatIsWrittenReadsBackTheSame) {
    Appearance a;
    a.background = {10, 20, 30};
    a.body = {{1, 2, 3, 255}, {250, 251, 252, 255}};
    a.borrow_textures = false;
    a.shine = false;
    std::map<std::string, std::string> store;
    for (const auto& [key, text] : appearance_texts(a)) store[std::string(key)] = text;
    // The map merges equal keys, so six entries also show that the six keys differ.
    EXPECT_EQ(store.size(), 6u);
    EXPECT_EQ(store["borrowTextures"], "false");
    EXPECT_EQ(store["standIns"], "true");
    EXPECT_EQ(store["viewportBackground"], "10,20,30");
    EXPECT_EQ(read(store), a);
}

}  // namespace
