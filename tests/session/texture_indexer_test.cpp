// The dictionary indexer's hand-over: a finished pass keeps its index until it is taken, once,
// whether the taker waited for it or was told by `ready`.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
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

// A single picture's index (the file manager's thumbnailer) reads a folder once: the names it
// kept answer the next time, and a dictionary changed since is read again.
TEST(TextureIndexerTest, ASinglePicturesIndexKeepsTheNamesItRead) {
    const rwtest::TempFolder folder("kolvane-kept-index");
    std::vector<std::string> txds;
    const auto write = [&](const std::string& name, const std::string& texture) {
        const std::string path = (folder.path / name).string();
        const std::vector<std::uint8_t> bytes = rwtest::build_txd({rwtest::empty_texture(texture, 4)});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    for (const char* name : {"a", "b", "c"}) txds.push_back(write(std::string(name) + ".txd", std::string(name) + "_tex"));
    const QString store = QString::fromStdString((folder.path / "kept.names").string());
    // Stamps count as settled only some seconds after a write; the clock is moved instead.
    const std::int64_t later = seconds_now() + 60;

    std::size_t read = 99;
    const TextureIndex first = index_with_kept_names(txds, store, 2, &read, later);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(first.paths(), txds);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path / "kept.names"));

    const TextureIndex again = index_with_kept_names(txds, store, 2, &read, later);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(again.paths(), txds);
    EXPECT_EQ(rank_dictionaries(again, {"b_tex"}, true).front().path, txds[1]);

    // One dictionary rewritten with another name (and a new size): only it is read.
    write("c.txd", "c_texture_renamed");
    const TextureIndex changed = index_with_kept_names(txds, store, 2, &read, later);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(rank_dictionaries(changed, {"c_texture_renamed"}, true).front().path, txds[2]);

    // Without a store every file is read, and nothing is written.
    index_with_kept_names(txds, QString(), 1, &read, later);
    EXPECT_EQ(read, 3u);
}

// One store per folder opened, and only the sixteen written last stay.
TEST(TextureIndexerTest, KeepsTheStoresOfTheFoldersOpenedLast) {
    const rwtest::TempFolder folder("kolvane-indexer-stores");
    const std::string txd = (folder.path / "a.txd").string();
    const std::vector<std::uint8_t> bytes = rwtest::build_txd({rwtest::empty_texture("t", 4)});
    std::ofstream(txd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    QTemporaryDir stores;
    {
        TextureIndexer indexer;
        for (int i = 0; i < 20; ++i) {
            indexer.start({txd}, stores.path() + QString("/s%1.names").arg(i));
            ASSERT_NE(indexer.wait(std::chrono::hours(1)), nullptr);
            EXPECT_EQ(indexer.last_read(), 1u);
        }
    }  // the last store is written before the indexer goes
    const QStringList kept = QDir(stores.path()).entryList({"*.names"}, QDir::Files);
    EXPECT_EQ(kept.size(), 16);
    EXPECT_TRUE(kept.contains("s19.names"));
    EXPECT_FALSE(kept.contains("s0.names"));
}

}  // namespace
