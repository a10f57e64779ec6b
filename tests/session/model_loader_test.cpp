// The model loader ranks the folder's dictionaries for the model it read and reads the best one,
// so the window only has to show what arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"
#include "session/model_loader.h"
#include "support.h"

namespace {

using namespace kolvane;

// Results built from this 4 by 4 DXT1 picture can be told by width and format from a texture made
// another way, which the tests below rely on.
rwtest::TextureDesc texture(const std::string& name) {
    return rwtest::make_texture(name, "DXT1", rwtest::test_pattern(4, 4, 1, false), 4, 4, true);
}

TEST(ModelLoaderTest, RanksTheDictionariesAndReadsTheBestWhenGivenAnIndex) {
    const rwtest::TempFolder folder("kolvane-loader");
    const std::string dff = (folder.path / "model.dff").string();
    // Two materials: the model wants "tex0" and "tex1".
    rwtest::write_file(dff, rwtest::build_dff(rwtest::grid_model(2, 2, 2, "tex")));
    // The names run against the expected ranking: the best file is b.txd, so sorting by path would
    // put a.txd in front and fail.
    const std::string both = (folder.path / "b.txd").string(), one = (folder.path / "a.txd").string(),
                      none = (folder.path / "c.txd").string();
    // The capitals are deliberate: the model asks for "tex0". If case counted, this file would
    // match one name, no more than a.txd does, and its lead would rest on a tie.
    rwtest::write_file(both, rwtest::build_txd({texture("TEX0"), texture("tex1")}));
    rwtest::write_file(one, rwtest::build_txd({texture("tex1")}));
    rwtest::write_file(none, rwtest::build_txd({texture("other")}));
    // The paths go in from worst to best, so a ranking that merely kept the order of the index
    // would fail too.
    const auto index = std::make_shared<const TextureIndex>(build_texture_index({none, one, both}));

    struct Case {
        const char* name;
        RankRequest rank;
        std::vector<std::string> ranked;  // empty with `unranked`
        bool unranked;
    };
    // The flag after the index decides what happens to a dictionary that shares no name with the
    // model: true leaves c.txd out, false keeps it at the end. The last case asks with a default
    // request, which has no index.
    const Case cases[] = {
        {"matching only", {index, true, nullptr}, {both, one}, false},
        {"every dictionary", {index, false, nullptr}, {both, one, none}, false},
        {"no index yet", {}, {}, true},
    };
    // One loader serves all the cases, and the case without an index comes last, so a ranking left
    // over from an earlier start would show up there.
    ModelLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loader.start(dff, PlaceOptions{}, c.rank);
        const auto loaded = loader.wait(std::chrono::minutes(1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->model->error.empty()) << loaded->model->error;
        if (c.unranked) {
            // Without an index the ranking is absent, not an empty list, so a caller can tell "not
            // ranked" from "nothing matched".
            EXPECT_FALSE(loaded->ranked.has_value());
            EXPECT_EQ(loaded->best, nullptr);
            continue;
        }
        ASSERT_TRUE(loaded->ranked.has_value());
        std::vector<std::string> paths;
        for (const RankedDict& r : *loaded->ranked) paths.push_back(r.path);
        EXPECT_EQ(paths, c.ranked);
        ASSERT_NE(loaded->best, nullptr);
        EXPECT_EQ(loaded->best->path, both);
        EXPECT_EQ(loaded->best->textures.size(), 2u);
        // The result carries the request it answers, with the very same index object, so its
        // ranking can be tied to the index it was made from.
        EXPECT_EQ(loaded->rank.index, index);
    }
}

// The best dictionary lacks a name another one holds: the loader reads that one too, takes the
// name from it, and keeps the best's texture of the name both hold. Without the chain it reads
// the best alone.
TEST(ModelLoaderTest, BorrowsWhatTheBestLacksFromTheNextDictionary) {
    const rwtest::TempFolder folder("kolvane-loader-chain");
    const std::string dff = (folder.path / "model.dff").string();
    rwtest::write_file(dff, testsupport::model_using({"tex0", "tex1", "tex2"}));
    const std::string best = (folder.path / "x.txd").string(), lender = (folder.path / "y.txd").string();
    // Each file holds two of the three wanted names, so the number of matches does not settle
    // which is best. The test expects x.txd even though the index is given y.txd first.
    rwtest::write_file(best, rwtest::build_txd({texture("TEX0"), texture("tex1")}));
    // The lender's "tex1" is 2 pixels wide and the best's is 4, so the width tells which copy
    // ended up in the result.
    rwtest::TextureDesc other_tex1 = rwtest::make_texture("tex1", "8888", rwtest::test_pattern(2, 2, 9, false), 2, 2);
    rwtest::write_file(lender, rwtest::build_txd({other_tex1, texture("tex2")}));
    const auto index = std::make_shared<const TextureIndex>(build_texture_index({lender, best}));

    ModelLoader loader;
    for (const bool borrow : {true, false}) {
        SCOPED_TRACE(borrow);
        PlaceOptions options;
        options.borrow_textures = borrow;
        loader.start(dff, options, {index, true, nullptr});
        const auto loaded = loader.wait(std::chrono::minutes(1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->best, nullptr);
        std::vector<std::string> names;
        // Name and width together show the source: "tex1 2" here would mean that the lender's copy
        // had replaced the best's.
        for (const rw::Texture& t : loaded->best->textures) names.push_back(t.name + " " + std::to_string(t.width));
        using Names = std::vector<std::string>;
        // Borrowed textures come after the best dictionary's own, and the best keeps its spelling
        // "TEX0". Only "tex2" is taken from the lender.
        EXPECT_EQ(names, borrow ? Names({"TEX0 4", "tex1 4", "tex2 4"}) : Names({"TEX0 4", "tex1 4"}));
        // The chain starts with the best dictionary and lists it even when nothing is borrowed.
        // What the model wants and the chain does not hold is left in the unsupplied names, here
        // "tex2" with borrowing off.
        EXPECT_EQ(loaded->chain.dictionaries, borrow ? Names({best, lender}) : Names({best}));
        EXPECT_EQ(loaded->chain.unsupplied, borrow ? Names() : Names({"tex2"}));
    }
}

// The plate gets Kolvane's stand-in only while no dictionary of the chain holds it: here the
// lender does, so only the tyres are stood in for, and with the setting off neither is.
TEST(ModelLoaderTest, StandInsOnlyForNamesNoDictionaryOfTheChainHas) {
    const rwtest::TempFolder folder("kolvane-loader-stand-ins");
    const std::string dff = (folder.path / "car.dff").string();
    rwtest::write_file(dff, testsupport::model_using({"body", "carplate", "vehicletyres128"}));
    const std::string best = (folder.path / "x.txd").string(), lender = (folder.path / "y.txd").string();
    // Each file holds one of the wanted names, so this is a tie again, and "vehicletyres128" is in
    // neither.
    rwtest::write_file(best, rwtest::build_txd({texture("body")}));
    rwtest::write_file(lender, rwtest::build_txd({texture("carplate")}));
    const auto index = std::make_shared<const TextureIndex>(build_texture_index({lender, best}));

    struct Case {
        const char* name;
        bool borrow, stand_ins;
        std::vector<std::string> textures;  // name and format
    };
    const Case cases[] = {
        {"chain and stand-ins", true, true, {"body DXT1", "carplate DXT1", "vehicletyres128 stand-in"}},
        {"stand-ins without the chain", false, true,
         {"body DXT1", "carplate stand-in", "vehicletyres128 stand-in"}},
        {"no stand-ins", true, false, {"body DXT1", "carplate DXT1"}},
    };
    ModelLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceOptions options;
        options.borrow_textures = c.borrow;
        options.stand_ins = c.stand_ins;
        loader.start(dff, options, {index, true, nullptr});
        const auto loaded = loader.wait(std::chrono::minutes(1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->best, nullptr);
        std::vector<std::string> textures;
        for (const rw::Texture& t : loaded->best->textures) textures.push_back(t.name + " " + t.format);
        EXPECT_EQ(textures, c.textures);
        EXPECT_EQ(loaded->best->path, best);
    }
}

TEST(ModelLoaderTest, AModelThatFailsIsNotRanked) {
    const rwtest::TempFolder folder("kolvane-loader");
    const std::string dff = (folder.path / "broken.dff").string(), txd = (folder.path / "a.txd").string();
    // Three bytes are fewer than the twelve of a RenderWare chunk header, so the read has to fail.
    rwtest::write_file(dff, {1, 2, 3});
    rwtest::write_file(txd, rwtest::build_txd({texture("tex0")}));
    ModelLoader loader;
    // The request is complete and keeps dictionaries that do not match, so a ranking would have
    // a.txd in it. Its absence below can only come from the failed model.
    loader.start(dff, PlaceOptions{}, {std::make_shared<const TextureIndex>(build_texture_index({txd})), false, nullptr});
    const auto loaded = loader.wait(std::chrono::minutes(1));
    ASSERT_NE(loaded, nullptr);
    // A failed read still delivers a result: the error is in the model, and the pointer itself is
    // not null.
    EXPECT_FALSE(loaded->model->error.empty());
    EXPECT_FALSE(loaded->ranked.has_value());
    EXPECT_EQ(loaded->best, nullptr);
}

}  // namespace
