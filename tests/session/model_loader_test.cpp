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

namespace {

using namespace kolvane;

rwtest::TextureDesc texture(const std::string& name) {
    return rwtest::make_texture(name, "DXT1", rwtest::test_pattern(4, 4, 1, false), 4, 4, true);
}

TEST(ModelLoaderTest, RanksTheDictionariesAndReadsTheBestWhenGivenAnIndex) {
    const rwtest::TempFolder folder("kolvane-loader");
    const std::string dff = (folder.path / "model.dff").string();
    // Two materials: the model wants "tex0" and "tex1".
    rwtest::write_file(dff, rwtest::build_dff(rwtest::grid_model(2, 2, 2, "tex")));
    const std::string both = (folder.path / "b.txd").string(), one = (folder.path / "a.txd").string(),
                      none = (folder.path / "c.txd").string();
    rwtest::write_file(both, rwtest::build_txd({texture("TEX0"), texture("tex1")}));
    rwtest::write_file(one, rwtest::build_txd({texture("tex1")}));
    rwtest::write_file(none, rwtest::build_txd({texture("other")}));
    const auto index = std::make_shared<const TextureIndex>(build_texture_index({none, one, both}));

    struct Case {
        const char* name;
        RankRequest rank;
        std::vector<std::string> ranked;  // empty with `unranked`
        bool unranked;
    };
    const Case cases[] = {
        {"matching only", {index, true}, {both, one}, false},
        {"every dictionary", {index, false}, {both, one, none}, false},
        {"no index yet", {}, {}, true},
    };
    ModelLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loader.start(dff, PlaceOptions{}, c.rank);
        const auto loaded = loader.wait(std::chrono::minutes(1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->model->error.empty()) << loaded->model->error;
        if (c.unranked) {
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
        EXPECT_EQ(loaded->rank.index, index);
    }
}

TEST(ModelLoaderTest, AModelThatFailsIsNotRanked) {
    const rwtest::TempFolder folder("kolvane-loader");
    const std::string dff = (folder.path / "broken.dff").string(), txd = (folder.path / "a.txd").string();
    rwtest::write_file(dff, {1, 2, 3});
    rwtest::write_file(txd, rwtest::build_txd({texture("tex0")}));
    ModelLoader loader;
    loader.start(dff, PlaceOptions{}, {std::make_shared<const TextureIndex>(build_texture_index({txd})), false});
    const auto loaded = loader.wait(std::chrono::minutes(1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->model->error.empty());
    EXPECT_FALSE(loaded->ranked.has_value());
    EXPECT_EQ(loaded->best, nullptr);
}

}  // namespace
