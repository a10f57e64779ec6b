// The disk cache of thumbnails: what finds an entry, what a damaged entry gets, and which entries
// the size limit drops.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "session/thumbnail_cache.h"

namespace {

using namespace kolvane;
namespace fs = std::filesystem;

// Keys made here differ only in model and size; the dictionary and background are fixed and the
// other fields keep their defaults. A test can then change one field and know that nothing else
// differs.
ThumbnailKey key_of(std::string model, int size = 32) {
    ThumbnailKey key;
    key.model_digest = std::move(model);
    key.dict_digest = "d1";
    key.size = size;
    key.background = {10, 20, 30};
    return key;
}

QImage picture(int size, QColor colour) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(ThumbnailCacheTest, EntryIsFoundOnlyUnderItsWholeKey) {
    QTemporaryDir dir;
    // None of these folders exist yet: the first load must simply miss, and the store has to
    // create the whole path.
    ThumbnailCache cache(dir.path() + "/made/on/store");
    const ThumbnailKey key = key_of("m1");
    EXPECT_FALSE(cache.load(key));
    ASSERT_TRUE(cache.store(key, picture(32, Qt::red)));
    const auto hit = cache.load(key);
    ASSERT_TRUE(hit);
    // The exact colour is compared, so the entry must be kept without loss.
    EXPECT_EQ(hit->pixel(5, 5), QColor(Qt::red).rgb());

    struct Case {
        const char* name;
        ThumbnailKey key;
    };
    // Each case differs from the stored key in one field, so a field left out of the entry's name
    // makes exactly its own case fail.
    std::vector<Case> cases = {{"another model", key_of("m2")}, {"another size", key_of("m1", 33)}};
    cases.push_back({"another dictionary", key});
    cases.back().key.dict_digest = "d2";
    cases.push_back({"no dictionary", key});
    cases.back().key.dict_digest.clear();
    cases.push_back({"another background", key});
    // One step of one channel, 30 to 31, is already another picture.
    cases.back().key.background[2] = 31;
    cases.push_back({"without stand-ins", key});
    cases.back().key.stand_ins = false;
    cases.push_back({"without shine", key});
    cases.back().key.shine = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is checked apart from the load: two keys sharing a name would overwrite each
        // other's entry even if the load noticed the mismatch.
        EXPECT_NE(c.key.name(), key.name());
        EXPECT_FALSE(cache.load(c.key));
    }
}

TEST(ThumbnailCacheTest, DamagedEntryIsDeletedSoItIsMadeAgain) {
    QTemporaryDir dir;
    ThumbnailCache cache(dir.path());
    const ThumbnailKey key = key_of("m1");
    ASSERT_TRUE(cache.store(key, picture(32, Qt::green)));
    QFile file(cache.path_of(key));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    // The same QFile is opened again for each case below, and opening one that is already open
    // fails.
    file.close();

    QByteArray flipped = good;
    // An exclusive or with a value other than zero always changes the byte. The length stays the
    // same, so comparing sizes cannot reveal this damage.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    QByteArray other_size;
    {
        // A folder of its own keeps this store from replacing the good entry under the same key.
        QTemporaryDir scratch;
        ThumbnailCache other(scratch.path());
        // A 16-pixel picture goes in under a key that says 32, so the entry is written by the
        // store itself and only its picture disagrees with the key.
        other.store(key, picture(16, Qt::green));
        QFile f(other.path_of(key));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        other_size = f.readAll();
    }
    // A picture of the right size that the store did not write: another program's, or one put
    // there to be shown.
    QByteArray plain_png;
    {
        QBuffer buffer(&plain_png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture(32, Qt::green).save(&buffer, "png"));
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a picture of the right size, not the store's", plain_png},
        {"truncated", good.left(good.size() / 2)},
        {"empty", QByteArray()},
        {"a byte flipped", flipped},
        {"not a picture", QByteArray("GIF89a but not really")},
        {"a picture of another size", other_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Truncating matters: without it, shorter bytes would leave the tail of the previous good
        // entry behind them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the bytes, so the load reads the damaged entry and not what is still
        // buffered.
        file.close();
        EXPECT_FALSE(cache.load(key));
        EXPECT_FALSE(QFile::exists(cache.path_of(key)));
        // Storing again shows that the damaged entry does not block its name, and gives the next
        // case a good entry to spoil.
        ASSERT_TRUE(cache.store(key, picture(32, Qt::green)));
        EXPECT_TRUE(cache.load(key));
    }
}

// A model's digest kept by its path and stamp: found only for both, refused for a stamp that
// has not settled, and a record damaged with its length intact is deleted, not trusted.
TEST(ThumbnailCacheTest, DigestRecordsByPathAndStamp) {
    QTemporaryDir dir;
    ThumbnailCache cache(dir.path());
    FileStamp stamp;
    stamp.size = 1234;
    stamp.index = 77;
    stamp.modified_s = stamp.changed_s = 1'600'000'000;  // long settled
    const std::string digest(64, 'a'), other_digest(64, '0');
    EXPECT_FALSE(cache.load_digest("/c/a.dff", stamp));
    ASSERT_TRUE(cache.store_digest("/c/a.dff", stamp, digest));
    // Both records share one stamp, so only the path keeps them apart.
    ASSERT_TRUE(cache.store_digest("/c/b.dff", stamp, other_digest));
    EXPECT_EQ(cache.load_digest("/c/a.dff", stamp), digest);
    EXPECT_EQ(cache.load_digest("/c/b.dff", stamp), other_digest);

    FileStamp changed = stamp;
    // A single nanosecond in the modification time is enough to make the record miss.
    changed.modified_ns = 1;
    EXPECT_FALSE(cache.load_digest("/c/a.dff", changed));
    FileStamp fresh = stamp;
    // A file changed this very second could change again without its stamp showing it, so a digest
    // kept for it might later answer for other contents.
    fresh.modified_s = fresh.changed_s = std::int64_t(std::time(nullptr));
    EXPECT_FALSE(cache.store_digest("/c/a.dff", fresh, digest));
    EXPECT_FALSE(cache.store_digest("/c/a.dff", stamp, "not a digest"));

    const QStringList records = QDir(dir.path()).entryList({"*.digest"}, QDir::Files);
    // Two records also proves that the refused stores above left no file behind.
    ASSERT_EQ(records.size(), 2);
    for (const QString& name : records) {
        QFile record(dir.path() + "/" + name);
        ASSERT_TRUE(record.open(QIODevice::ReadWrite));
        QByteArray bytes = record.readAll();
        // The new byte always differs from the old one and is still a hex digit, so the damage
        // cannot be told by an illegal character.
        bytes[0] = bytes[0] == 'a' ? 'b' : 'a';
        // Reading left the position at the end; without the seek the write would append and change
        // the length.
        record.seek(0);
        record.write(bytes);
    }
    EXPECT_FALSE(cache.load_digest("/c/a.dff", stamp));
    EXPECT_FALSE(cache.load_digest("/c/b.dff", stamp));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.digest"}, QDir::Files).isEmpty());
}

TEST(ThumbnailCacheTest, LimitDropsTheLeastRecentlyUsed) {
    QTemporaryDir dir;
    ThumbnailCache probe(dir.path());
    ASSERT_TRUE(probe.store(key_of("probe"), picture(32, Qt::blue)));
    // The size of a compressed picture is not known beforehand, so the limit is worked out from a
    // real entry.
    const auto entry_size = QFile(probe.path_of(key_of("probe"))).size();
    // Left in place, the probe would take up room meant for the four entries below.
    QFile::remove(probe.path_of(key_of("probe")));

    // Room for three entries; four are stored, each older than the next by a minute.
    ThumbnailCache cache(dir.path(), std::uint64_t(entry_size) * 3);
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 4; ++i) {
        const ThumbnailKey key = key_of("m" + std::to_string(i));
        ASSERT_TRUE(cache.store(key, picture(32, Qt::blue)));
        // The times are set by hand because stores in quick succession could get equal ones. Here
        // m0 is ten minutes old, m1 nine, m2 eight and m3 seven.
        fs::last_write_time(cache.path_of(key).toStdString(), now - std::chrono::minutes(10 - i));
    }
    // Using the oldest makes it the newest.
    ASSERT_TRUE(cache.load(key_of("m0")));
    // The load has made m0 the newest, so m1 at nine minutes is now the oldest, and dropping it
    // alone brings four entries down to three.
    cache.trim();
    EXPECT_TRUE(QFile::exists(cache.path_of(key_of("m0"))));
    EXPECT_FALSE(QFile::exists(cache.path_of(key_of("m1"))));
    EXPECT_TRUE(QFile::exists(cache.path_of(key_of("m2"))));
    EXPECT_TRUE(QFile::exists(cache.path_of(key_of("m3"))));
}

}  // namespace
