// The thumbnail thread on a folder written by the test: what each kind of model gets, the disk
// cache in use, a damaged entry drawn again, and a folder change dropping what was asked before.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <map>

#include "render/thumbnail_service.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"

namespace {

using namespace kolvane;

constexpr int SIDE = 48;
const rwtest::Rgba PAINT{200, 40, 30, 255};
const rwtest::Rgba MATERIAL{90, 90, 90, 255};

// A 2 x 2 square standing in the XZ plane, textured with `texture` over a grey material.
rwtest::Buf square_dff(const std::string& texture = "paint") {
    rwtest::GeometryDesc g;
    g.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    g.uv_sets = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    g.materials = {rwtest::MaterialDesc{MATERIAL, texture, "", true}};
    rwtest::ModelDesc m;
    m.geometries = {g};
    return rwtest::build_dff(m);
}

rwtest::Buf paint_txd() {
    rwtest::Buf rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), PAINT.begin(), PAINT.end());
    return rwtest::build_txd({rwtest::make_texture("paint", "8888", rgba, 4, 4)});
}

struct Result {
    QImage image;
    QString error;
    int error_kind = rw::KIND_NONE;
};

class ThumbnailServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid() && cache_dir.isValid());
        write("good.dff", square_dff());
        write("paint.txd", paint_txd());
        write("broken.dff", rwtest::Buf{'n', 'o', 't', ' ', 'a', ' ', 'd', 'f', 'f'});
        write("broken.txd", rwtest::truncate(paint_txd(), 40));
    }

    void write(const QString& name, const rwtest::Buf& bytes) {
        rwtest::write_file(path(name).toStdString(), bytes);
    }
    QString path(const QString& name) const { return folder.path() + "/" + name; }

    ThumbnailOptions options() const {
        ThumbnailOptions o;
        o.size = SIDE;
        o.background = {10, 20, 30};
        o.cache_folder = cache_dir.path();
        return o;
    }

    // Asks for the jobs and waits until each model has an answer, or `expected` answers came.
    std::map<QString, Result> make(ThumbnailService& service, const std::vector<ThumbnailJob>& jobs,
                                   int expected = -1) {
        QSignalSpy spy(&service, &ThumbnailService::thumbnail_ready);
        service.request(jobs, service.generation());
        QSet<QString> models;
        for (const auto& job : jobs) models.insert(job.model_path);
        if (expected < 0) expected = int(models.size());
        while (spy.count() < expected)
            if (!spy.wait(20000)) break;
        // Nothing more comes: the worker has nothing left, and what it queued is delivered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.idle(); }, 20000));
        QCoreApplication::processEvents();
        std::map<QString, Result> results;
        for (const auto& args : spy)
            results[QFileInfo(args[0].toString()).fileName()] = {args[1].value<QImage>(), args[2].toString(), args[4].toInt()};
        return results;
    }

    QColor centre(const QImage& image) const { return image.pixelColor(SIDE / 2, SIDE / 2); }
    std::size_t cache_entries() const { return QDir(cache_dir.path()).entryList({"*.thumb"}, QDir::Files).size(); }

    QTemporaryDir folder, cache_dir;
    quint64 generation = 0;
};

TEST_F(ThumbnailServiceTest, EveryModelGetsAnAnswerAndBrokenOnesDoNotStallTheQueue) {
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    const std::vector<ThumbnailJob> jobs{{path("broken.dff"), path("paint.txd")},
                                         {path("missing.dff"), {}},
                                         {path("good.dff"), path("broken.txd")},
                                         {path("good.dff"), path("paint.txd")},  // once only
                                         {path("good.dff"), path("missing.txd")}};
    const auto results = make(service, jobs);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& [name, kind] : {std::pair{"broken.dff", rw::KIND_FORMAT}, std::pair{"missing.dff", rw::KIND_IO}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(results.at(name).image.isNull());
        EXPECT_FALSE(results.at(name).error.isEmpty());
        EXPECT_EQ(results.at(name).error_kind, kind);
    }
    // A dictionary that fails leaves the model in its material colour.
    const Result& good = results.at("good.dff");
    EXPECT_TRUE(good.error.isEmpty());
    EXPECT_EQ(good.error_kind, rw::KIND_NONE);
    ASSERT_EQ(good.image.size(), QSize(SIDE, SIDE));
    const QColor c = centre(good.image);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_GT(c.red(), 60);
    EXPECT_EQ(good.image.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(cache_entries(), 1u);

    // Asked again (a cell that let its picture go): the good one comes again, the failures do
    // not make the thread read them over and over.
    const auto again = make(service, jobs, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.at("good.dff").image, good.image);
}

// A texture the model's dictionary lacks, lent by another one, is drawn; what is lent, and the
// lender's bytes, are part of the cached picture's key.
TEST_F(ThumbnailServiceTest, BorrowedTexturesAreDrawnAndKeyed) {
    write("grass.txd", rwtest::build_txd({rwtest::make_texture("grass", "8888", rwtest::Buf(64, 255), 4, 4)}));
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    const std::string lender = path("paint.txd").toStdString();
    const auto drawn = [&](std::vector<Borrowed> borrowed) {
        const auto results = make(service, {{path("good.dff"), path("grass.txd"), std::move(borrowed)}});
        return centre(results.at("good.dff").image);
    };
    const QColor own = drawn({});
    EXPECT_EQ(own.red(), own.green());  // the grey material
    const QColor lent = drawn({{"paint", lender}});
    EXPECT_GT(lent.red(), 2 * lent.green());
    EXPECT_EQ(cache_entries(), 2u);
    // The lender changes: the picture is drawn again from its new bytes.
    rwtest::Buf blue;
    for (int i = 0; i < 16; ++i) blue.insert(blue.end(), {30, 40, 200, 255});
    write("paint.txd", rwtest::build_txd({rwtest::make_texture("paint", "8888", blue, 4, 4)}));
    QTest::qWait(1100);  // a new stamp even on a coarse clock
    write("paint.txd", rwtest::build_txd({rwtest::make_texture("paint", "8888", blue, 4, 4)}));
    const QColor changed = drawn({{"paint", lender}});
    EXPECT_GT(changed.blue(), 2 * changed.red());
}

// No dictionary holds the tyres, so Kolvane's dark rubber is drawn; switched off, the grey
// material shows, and the two pictures are kept apart.
TEST_F(ThumbnailServiceTest, StandInsAreDrawnUntilSwitchedOffAndKeyedApart) {
    write("tyre.dff", square_dff("vehicletyres128"));
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    const auto drawn = [&] {
        const auto results = make(service, {{path("tyre.dff"), path("paint.txd")}});
        return centre(results.at("tyre.dff").image);
    };
    const QColor rubber = drawn();
    service.set_drawing(false, true);
    const QColor grey = drawn();
    EXPECT_LT(rubber.value() + 20, grey.value());
    EXPECT_EQ(cache_entries(), 2u);
    service.set_drawing(true, true);
    EXPECT_EQ(drawn(), rubber);  // from the cache
    EXPECT_EQ(cache_entries(), 2u);
}

TEST_F(ThumbnailServiceTest, CacheHitAndDamagedEntryDrawnAgain) {
    const std::vector<ThumbnailJob> jobs{{path("good.dff"), path("paint.txd")}};
    QImage drawn;
    {
        ThumbnailService service(options());
        service.reset(folder.path(), ++generation);
        drawn = make(service, jobs).at("good.dff").image;
        ASSERT_FALSE(drawn.isNull());
        const QColor c = centre(drawn);
        EXPECT_GT(c.red(), 2 * c.green());  // the texture's colour, lit
    }
    const QStringList entries = QDir(cache_dir.path()).entryList({"*.thumb"}, QDir::Files);
    ASSERT_EQ(entries.size(), 1);
    const QString entry = cache_dir.path() + "/" + entries[0];
    const qint64 whole = QFileInfo(entry).size();

    // A picture only the cache can have given, written whole as the store writes entries: the
    // next service finds it instead of drawing.
    QImage marked(SIDE, SIDE, QImage::Format_RGB32);
    marked.fill(QColor(1, 2, 3));
    {
        QTemporaryDir scratch;
        ThumbnailCache other(scratch.path());
        ThumbnailKey key;
        key.size = SIDE;
        ASSERT_TRUE(other.store(key, marked));
        QFile::remove(entry);
        ASSERT_TRUE(QFile::copy(other.path_of(key), entry));
    }
    {
        ThumbnailService service(options());
        service.reset(folder.path(), ++generation);
        EXPECT_EQ(centre(make(service, jobs).at("good.dff").image), QColor(1, 2, 3));
    }

    // Cut short, it is thrown away and the model drawn and stored again.
    QFile file(entry);
    ASSERT_TRUE(file.resize(file.size() / 2));
    {
        ThumbnailService service(options());
        service.reset(folder.path(), ++generation);
        const QImage again = make(service, jobs).at("good.dff").image;
        EXPECT_EQ(again, drawn);
    }
    EXPECT_EQ(QFileInfo(entry).size(), whole);

    // Changing the dictionary's bytes changes the key: drawn anew, not served stale.
    write("paint.txd", rwtest::truncate(paint_txd(), 40));
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    EXPECT_NE(make(service, jobs).at("good.dff").image, drawn);
    EXPECT_EQ(cache_entries(), 2u);
}

TEST_F(ThumbnailServiceTest, HitsLookedUpTogetherAndEveryMissAmongThemDrawn) {
    // Four copies of one model, found in the cache once the first is drawn; then two models
    // whose dictionaries were never drawn, asked for behind the hits, so they fall in a batch of
    // look-ups with a hit before them: one is drawn at once, the other after it.
    const std::vector<ThumbnailJob> hits{{path("h1.dff"), path("paint.txd")}, {path("h2.dff"), path("paint.txd")},
                                         {path("h3.dff"), path("paint.txd")}, {path("h4.dff"), path("paint.txd")}};
    for (const auto& job : hits) write(QFileInfo(job.model_path).fileName(), square_dff());
    write("m1.dff", square_dff());
    write("m2.dff", square_dff());
    for (const auto& [name, value] : {std::pair{"one.txd", 40}, std::pair{"two.txd", 200}}) {
        rwtest::Buf rgba;
        for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {std::uint8_t(value), 90, 90, 255});
        write(name, rwtest::build_txd({rwtest::make_texture("paint", "8888", rgba, 4, 4)}));
    }
    {
        ThumbnailService service(options());
        service.reset(folder.path(), ++generation);
        ASSERT_EQ(make(service, hits).size(), 4u);
        EXPECT_EQ(cache_entries(), 1u);
    }
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    std::vector<ThumbnailJob> jobs = hits;
    jobs.push_back({path("m1.dff"), path("one.txd")});
    jobs.push_back({path("m2.dff"), path("two.txd")});
    const auto results = make(service, jobs);
    ASSERT_EQ(results.size(), 6u);
    for (const auto& [name, result] : results) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(result.image.size(), QSize(SIDE, SIDE));
    }
    EXPECT_NE(centre(results.at("m1.dff").image), centre(results.at("m2.dff").image));
    EXPECT_EQ(cache_entries(), 3u);
}

TEST_F(ThumbnailServiceTest, FolderChangeDropsWhatWasAskedBefore) {
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    std::vector<ThumbnailJob> many;
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("m%1.dff").arg(i);
        write(name, square_dff());
        many.push_back({path(name), path("paint.txd")});
    }
    QSignalSpy spy(&service, &ThumbnailService::thumbnail_ready);
    service.request(many, service.generation());
    service.reset(folder.path(), ++generation);
    const auto results = make(service, {{path("good.dff"), path("paint.txd")}});
    EXPECT_EQ(results.size(), 1u);
    for (const auto& args : spy) EXPECT_EQ(QFileInfo(args[0].toString()).fileName(), "good.dff");
}

// A model asked for again while its picture is being made for the folder before is made again
// for the new one: the old picture is dropped with its generation, the new request is not.
TEST_F(ThumbnailServiceTest, AModelAskedForAgainAcrossAResetStillComes) {
    ThumbnailService service(options());
    service.reset(folder.path(), ++generation);
    QSignalSpy spy(&service, &ThumbnailService::thumbnail_ready);
    service.hold(true);
    const std::vector<ThumbnailJob> jobs{{path("good.dff"), path("paint.txd")}};
    service.request(jobs, generation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.making() == path("good.dff"); }, 20000));
    service.reset(folder.path(), ++generation);
    // A request of the generation before the reset comes late and is ignored.
    service.request({{path("broken.dff"), {}}}, generation - 1);
    service.request(jobs, generation);
    service.hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.idle(); }, 20000));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), path("good.dff"));
    EXPECT_FALSE(spy[0][1].value<QImage>().isNull());
    EXPECT_EQ(spy[0][3].toULongLong(), generation);
}

TEST_F(ThumbnailServiceTest, NothingIsWrittenIntoTheOpenFolder) {
    // The cache folder is the open folder, a folder not made yet below it, or the open folder
    // reached through a link.
    ASSERT_TRUE(QFile::link(folder.path(), cache_dir.path() + "/link"));
    for (const QString& cache : {folder.path(), folder.path() + "/cache/thumbnails", cache_dir.path() + "/link"}) {
        SCOPED_TRACE(cache.toStdString());
        ThumbnailOptions o = options();
        o.cache_folder = cache;
        ThumbnailService service(o);
        service.reset(folder.path(), ++generation);
        const QStringList before =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_FALSE(make(service, {{path("good.dff"), path("paint.txd")}}).at("good.dff").image.isNull());
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

}  // namespace
