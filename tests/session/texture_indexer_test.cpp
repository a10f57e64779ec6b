// The dictionary indexer's hand-over: a finished pass keeps its index until it is taken, once,
// whether the taker waited for it or was told by `ready`.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <fstream>

#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"
#include "session/texture_indexer.h"

namespace {

using namespace kolvane;

TEST(TextureIndexerTest, AFinishedIndexIsKeptUntilItIsTaken) {
    const rwtest::TempFolder folder("kolvane-indexer");
    const std::string txd = (folder.path / "a.txd").string();
    const std::vector<std::uint8_t> bytes = rwtest::build_txd({rwtest::empty_texture("brick", 4)});
    std::ofstream(txd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    TextureIndexer indexer;
    QSignalSpy ready(&indexer, &TextureIndexer::ready);
    indexer.start({txd});
    ASSERT_TRUE(ready.wait(60000));
    // Told, and still there for a taker that comes late.
    const auto index = indexer.take();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->paths(), std::vector<std::string>{txd});
    EXPECT_EQ(indexer.take(), nullptr);
    EXPECT_EQ(indexer.wait(std::chrono::milliseconds(0)), nullptr);

    // Waited for: taken there, and `ready` stays silent.
    indexer.start({txd});
    ASSERT_NE(indexer.wait(std::chrono::hours(1)), nullptr);
    EXPECT_FALSE(ready.wait(300));
    EXPECT_EQ(ready.count(), 1);

    // Abandoned: nothing to take and nothing said.
    indexer.hold(true);
    indexer.start({txd});
    indexer.cancel();
    indexer.hold(false);
    EXPECT_FALSE(ready.wait(300));
    EXPECT_EQ(indexer.take(), nullptr);
}

}  // namespace
