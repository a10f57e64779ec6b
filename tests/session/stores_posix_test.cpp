// What the stores under the user's cache folder do when something else holds one of their names
// (a link to a file elsewhere, a FIFO, a folder): nothing outside their folder is written,
// touched or deleted, and nothing waits for ever.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "fixtures/temp_files.h"
#include "fixtures/txd_writer.h"
#include "session/paths.h"
#include "session/texture_indexer.h"
#include "session/thumbnail_cache.h"

namespace {

using namespace kolvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A reader stuck opening a FIFO gets an end of file, so a failing test ends instead of hanging.
void release_fifo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

std::string one_dictionary(const rwtest::TempFolder& folder) {
    const fs::path path = folder.path / "a.txd";
    const std::vector<std::uint8_t> bytes = rwtest::build_txd({rwtest::empty_texture("brick", 4)});
    write_all(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
}

TEST(StoresPosixTest, KeptNamesAreNeverWrittenThroughALink) {
    const rwtest::TempFolder folder("kolvane-store-link");
    const std::string txd = one_dictionary(folder);
    const fs::path victim = folder.path / "elsewhere.txt";
    write_all(victim, "precious");
    QTemporaryDir stores;
    const fs::path store = fs::path(path_bytes(stores.path())) / "s.names";
    fs::create_symlink(victim, store);
    {
        TextureIndexer indexer;
        indexer.start({txd}, path_text(store.string()));
        const auto index = indexer.wait(1h);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->paths(), std::vector<std::string>{txd});
    }  // the store is written, or not, before the indexer goes
    EXPECT_EQ(read_all(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(store));
}

TEST(StoresPosixTest, AKeptNamesStoreThatIsAFifoDoesNotHoldUpTheIndex) {
    const rwtest::TempFolder folder("kolvane-store-fifo");
    const std::string txd = one_dictionary(folder);
    QTemporaryDir stores;
    const std::string fifo = rwtest::make_waiting_file(path_bytes(stores.path()), "s.names");
    auto indexer = std::make_unique<TextureIndexer>();
    indexer->start({txd}, path_text(fifo));
    const auto index = indexer->wait(10s);
    if (!index) release_fifo(fifo);
    EXPECT_NE(index, nullptr);
    indexer.reset();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

ThumbnailKey key_of(const std::string& model) {
    ThumbnailKey key;
    key.model_digest = model;
    key.size = 32;
    return key;
}

QImage picture(QColor colour) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(StoresPosixTest, ThumbnailEntriesThatAreNotRegularFilesAreLeftAlone) {
    const rwtest::TempFolder outside("kolvane-thumb-outside");
    QTemporaryDir dir;
    const ThumbnailKey key = key_of("m1");
    // A good entry of another key, reached through a link: neither trusted nor touched.
    const fs::path victim = outside.path / "victim";
    {
        ThumbnailCache elsewhere(path_text(outside.path.string()));
        ASSERT_TRUE(elsewhere.store(key, picture(Qt::red)));
        fs::rename(path_bytes(elsewhere.path_of(key)), victim);
    }
    const auto victim_time = fs::file_time_type::clock::now() - 10min;
    fs::last_write_time(victim, victim_time);
    const std::string victim_bytes = read_all(victim);

    ThumbnailCache cache(dir.path(), 0);  // a limit of nothing: a trim drops every entry it owns
    const fs::path entry = path_bytes(cache.path_of(key));
    const struct {
        const char* name;
        std::function<void()> make;
        fs::file_type type;
    } cases[] = {
        {"a link to a file elsewhere", [&] { fs::create_symlink(victim, entry); }, fs::file_type::symlink},
        {"a FIFO", [&] { rwtest::make_waiting_file(entry.parent_path(), entry.filename().string()); },
         fs::file_type::fifo},
        {"a folder", [&] { fs::create_directory(entry); }, fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        auto loaded = std::async(std::launch::async, [&] { return cache.load(key).has_value(); });
        if (loaded.wait_for(10s) != std::future_status::ready) release_fifo(entry.string());
        EXPECT_FALSE(loaded.get());
        EXPECT_FALSE(cache.store(key, picture(Qt::green)));
        cache.trim();
        EXPECT_EQ(fs::symlink_status(entry).type(), c.type);
        EXPECT_EQ(read_all(victim), victim_bytes);
        EXPECT_EQ(fs::last_write_time(victim), victim_time);
        fs::remove(entry);
    }
    // Once the name is free again, the entry is the store's own.
    ASSERT_TRUE(cache.store(key, picture(Qt::green)));
    EXPECT_TRUE(cache.load(key));
}

}  // namespace
