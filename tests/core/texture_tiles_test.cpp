#include "core/texture_tiles.h"

#include <gtest/gtest.h>

#include "fixtures/txd_writer.h"

namespace kolvane {
namespace {

// The layout given here comes back as the format in the tile's detail, such as "2 x 2  8888".
rwtest::TextureDesc solid(const std::string& name, const std::string& layout, int w, int h) {
    return rwtest::make_texture(name, layout, rwtest::test_pattern(w, h, 1, true), w, h);
}

rw::TextureDict dict_from(const rwtest::Buf& bytes) { return rw::TextureDict("d.txd", rw::Bytes(bytes)); }

TEST(TextureTiles, TexturesThenBrokenThenMissingWithUsedMarks) {
    rwtest::TextureDesc unsupported = solid("Glass<b>", "8888", 4, 4);
    unsupported.depth = 24;  // no decoder for it
    rwtest::TextureDesc too_wide = solid("wide", "8888", 4, 4);
    // Changed after the pixels were made for 4 x 4, so just the declared size is wrong.
    too_wide.width = 5000;
    const rw::TextureDict dict = dict_from(rwtest::build_txd({
        solid("Brick", "DXT1", 8, 4),
        unsupported,
        solid("roof", "8888", 2, 2),
        too_wide,
        solid("rail", "PAL8", 4, 4),
    }));
    // A texture that can't be decoded doesn't fail the dictionary; its neighbours are still read,
    // and the error stays with its own tile.
    ASSERT_EQ(dict.error, "");
    const NameSet wanted{"brick", "glass<b>", "zebra", "door", "rail"};

    const std::vector<TextureTile> tiles = texture_tiles(&dict, wanted);
    struct Want {
        TileKind kind;
        std::string name;
        bool used;
        std::string detail;
    };
    // Textures and broken ones each keep file order, while missing names are sorted: "zebra" is
    // listed before "door" above but comes after it here. Names match without regard to case yet
    // show the dictionary's spelling, and a broken texture that is wanted counts as used, not as
    // missing.
    const Want want[] = {
        {TileKind::texture, "Brick", true, "8 x 4  DXT1"},
        {TileKind::texture, "roof", false, "2 x 2  8888"},
        {TileKind::texture, "rail", true, "4 x 4  PAL8"},
        {TileKind::broken, "Glass<b>", true, "format: unsupported pixel format (depth 24)"},
        {TileKind::broken, "wide", false, "format: size 5000 x 4 out of range"},
        {TileKind::missing, "door", true, "missing"},
        {TileKind::missing, "zebra", true, "missing"},
    };
    ASSERT_EQ(tiles.size(), std::size(want));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(tiles[i].kind, want[i].kind);
        EXPECT_EQ(tiles[i].name, want[i].name);
        EXPECT_EQ(tiles[i].used, want[i].used);
        EXPECT_EQ(tile_detail(tiles[i]), want[i].detail);
    }
    // Texture tiles point at their own image.
    EXPECT_EQ(dict.textures[tiles[2].texture].name, "rail");
}

// Three bytes are too few for a chunk header, so the whole dictionary fails. That must look the
// same as having none.
TEST(TextureTiles, WithoutAUsableDictionaryOnlyWantedNamesAreMissing) {
    const rw::TextureDict broken = dict_from(rwtest::Buf{1, 2, 3});
    ASSERT_NE(broken.error, "");
    const NameSet wanted{"b", "a"};
    for (const rw::TextureDict* dict : {static_cast<const rw::TextureDict*>(nullptr), &broken}) {
        const std::vector<TextureTile> tiles = texture_tiles(dict, wanted);
        ASSERT_EQ(tiles.size(), 2u);
        EXPECT_EQ(tiles[0].name, "a");
        EXPECT_EQ(tiles[1].name, "b");
        EXPECT_EQ(tiles[0].kind, TileKind::missing);
    }
    EXPECT_TRUE(texture_tiles(nullptr, {}).empty());
}

// The chain appends what it borrows, then the stand-ins: each tile says where it came from, and
// an own texture that shares a lent name (changed since indexing) stays the dictionary's.
TEST(TextureTiles, EachTextureSaysWhereItCameFrom) {
    rw::TextureDict drawn;
    drawn.name = "a.txd";
    for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{
             {"Rim", "DXT1"}, {"body", "DXT1"}, {"RIM", "8888"}, {"glass", "DXT5"}, {"carplate", "stand-in"}}) {
        rw::Texture t;
        t.name = name;
        t.format = format;
        drawn.textures.push_back(t);
    }
    // Listed in another order than the textures were appended, so a source has to be found by
    // name, not by position.
    const std::vector<Borrowed> borrowed = {{"glass", "/f/c.txd"}, {"rim", "/f/b.txd"}};
    const std::vector<TextureTile> tiles = texture_tiles(&drawn, {"body", "rim", "glass", "carplate"}, borrowed);
    // "Rim" and "RIM" are the same name to the lookup: the earlier one is the dictionary's own and
    // the later one is borrowed. A borrowed path is cut down to its file name.
    const char* const want[] = {"a.txd", "a.txd", "from b.txd", "from c.txd", "stand-in"};
    ASSERT_EQ(tiles.size(), std::size(want));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tile_source(tiles[i], "a.txd"), want[i]);
    }
    EXPECT_EQ(drawn_segment(&drawn, {"body", "rim", "glass", "carplate", "door"}, borrowed),
              "   |   a.txd: 2 textures, 2/5 matched, 2 from elsewhere, 1 stand-in   missing: door");
}

}  // namespace
}  // namespace kolvane
