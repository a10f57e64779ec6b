// The catalogue read in the background and the gallery over it, driven through the main window
// on folders written by the tests.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "support.h"
#include "session/thumbnail_cache.h"
#include "render/thumbnail_service.h"
#include "session/catalogue.h"
#include "app/gallery_window.h"
#include "app/main_window.h"
#include "app/window_parts.h"
#include "session/paths.h"

namespace {

using namespace kolvane;

rwtest::GeometryDesc triangle_geometry(const std::string& texture) {
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {rwtest::MaterialDesc{{255, 255, 255, 255}, texture, "", true}};
    return g;
}

// A model with a display name when `part` is given (a car names its parts), else bones only.
rwtest::Buf model_dff(const std::string& texture, const std::string& part = {}) {
    rwtest::ModelDesc m;
    m.frames = {"Root", part.empty() ? "Pelvis" : part};
    m.geometries = {triangle_geometry(texture)};
    if (!part.empty()) m.atomics = {{1, 0}};
    return rwtest::build_dff(m);
}

rwtest::Buf txd_of(const std::string& name) {
    return rwtest::build_txd({rwtest::make_texture(name, "8888", rwtest::test_pattern(4, 4, 1, false), 4, 4)});
}

using Folder = testsupport::TempFolder;

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<QSettings>(_settings_dir.filePath("kolvane.ini"), QSettings::IniFormat);
    }
    void TearDown() override { window.reset(); }

    // `keys`: wait until the window is active, so that its shortcuts are live.
    MainWindow& open(const QString& folder, bool keys = false) {
        window = std::make_unique<MainWindow>(folder, store.get());
        window->show();
        window->activateWindow();
        if (keys) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        return *window;
    }
    bool catalogue_done() const {
        return QTest::qWaitFor([&] { return !window->session().catalogue()->running(); }, 60000);
    }
    QAbstractItemModel* cells() const { return window->gallery()->grid->model(); }
    QString cell(int row, int role = Qt::DisplayRole) const { return cells()->index(row, 0).data(role).toString(); }

    std::unique_ptr<QSettings> store;
    std::unique_ptr<MainWindow> window;

private:
    QTemporaryDir _settings_dir;
};

// bad.dff fails to read, car.dff names its chassis, skin.dff only its bones.
void write_small_folder(const Folder& f) {
    f.write("bad.dff", rwtest::Buf{'n', 'o', 'p', 'e'});
    f.write("car.dff", model_dff("body_paint", "chassis"));
    f.write("skin.dff", model_dff("LAPD1"));
    f.write("cop.txd", txd_of("lapd1"));
    f.write("paint.txd", txd_of("body_paint"));
}

TEST_F(GalleryTest, CellsCaptionsAndFilter) {
    Folder f;
    write_small_folder(f);
    open(f.path(), true);
    ASSERT_TRUE(catalogue_done());
    EXPECT_FALSE(test::status(*window)->currentMessage().startsWith("Cataloguing"));

    EXPECT_EQ(window->gallery(), nullptr);  // nothing is built until it is asked for
    QTest::keyClick(window.get(), Qt::Key_G);
    ASSERT_NE(window->gallery(), nullptr);
    EXPECT_TRUE(window->gallery()->isVisible());

    ASSERT_EQ(cells()->rowCount(), 3);
    EXPECT_EQ(cell(0), "bad.dff");
    EXPECT_EQ(cell(1), "chassis");
    EXPECT_EQ(cell(2), "skin.dff");
    EXPECT_EQ(cell(1, ROLE_DETAIL), "body_paint");  // the dim line: wanted names
    EXPECT_EQ(cell(2, ROLE_DETAIL), "lapd1");
    EXPECT_TRUE(cells()->index(0, 0).data(ROLE_BROKEN).toBool());  // broken
    EXPECT_EQ(cell(0, Qt::ToolTipRole).toStdString(), "bad.dff\n" + rw::Model(f.file("bad.dff")).error);
    EXPECT_EQ(cell(2, Qt::ToolTipRole), "skin.dff\n1 geometry, 3 verts, 1 tris, 1 materials\ncop.txd   1/1");
    EXPECT_EQ(window->gallery()->count_label->text(), "3 models");

    const struct {
        const char* query;
        QStringList captions;
    } cases[] = {
        {"LAPD", {"skin.dff"}},
        {"paint.TXD", {"chassis"}},
        {"pelvis", {"skin.dff"}},
        {".dff", {"bad.dff", "chassis", "skin.dff"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        window->gallery()->filter_edit->setText(c.query);
        QStringList captions;
        for (int row = 0; row < cells()->rowCount(); ++row) captions << cell(row);
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(window->gallery()->count_label->text(), QString("%1 of 3 models").arg(c.captions.size()));
    }
    window->gallery()->filter_edit->clear();
    EXPECT_EQ(cells()->rowCount(), 3);
    EXPECT_EQ(window->gallery()->count_label->text(), "3 models");
}

TEST_F(GalleryTest, PickingACellLoadsItsModelAndTheGalleryFollows) {
    Folder f;
    write_small_folder(f);
    open(f.path());
    ASSERT_TRUE(catalogue_done());
    window->open_gallery();
    const GalleryWindow* gallery = window->gallery();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery->windowHandle()));
    QListView* grid = gallery->grid;
    EXPECT_EQ(grid->currentIndex().row(), 0);  // the model on screen when it opened

    int loads = 0;
    QObject::connect(&window->session(), &FolderSession::model_selected, [&] { ++loads; });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cells()->index(2, 0)).center());
    EXPECT_EQ(window->session().dff_index(), 2);
    EXPECT_EQ(test::model_list(*window)->currentRow(), 2);
    ASSERT_TRUE(window->session().model());
    EXPECT_EQ(window->session().model()->name, "skin.dff");
    EXPECT_EQ(window->view()->texdict()->name, "cop.txd");
    EXPECT_EQ(loads, 1);
    // The cell already current loads nothing, as a row of the list does not.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cells()->index(2, 0)).center());
    EXPECT_EQ(loads, 1);

    // Stepping in the main window (A and D) moves the gallery's current cell, wrapping like the list.
    window->step_model(+1);
    EXPECT_EQ(window->session().dff_index(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    window->step_model(-1);
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // Return on the current cell picks it; with a filter the rows are not the list's rows.
    gallery->filter_edit->setText("chassis");
    ASSERT_EQ(cells()->rowCount(), 1);
    EXPECT_FALSE(grid->currentIndex().isValid());  // skin.dff is filtered out
    grid->setCurrentIndex(cells()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(window->session().dff_index(), 1);
    EXPECT_EQ(window->session().model()->name, "car.dff");
}

TEST_F(GalleryTest, AsksForThumbnailsOfCellsInViewAndShowsThem) {
    Folder f;
    write_small_folder(f);
    open(f.path());
    ASSERT_TRUE(catalogue_done());
    // A gallery of its own over the window's catalogue: nothing draws for it but the test.
    GalleryWindow gallery(window->session().catalogue());
    QSignalSpy wanted(&gallery, &GalleryWindow::thumbnails_wanted);
    gallery.show();
    ASSERT_TRUE(wanted.wait(5000));
    const QStringList paths = wanted.last().at(0).toStringList();
    // The broken model needs no picture.
    EXPECT_EQ(paths, QStringList({QString::fromStdString(f.file("car.dff")), QString::fromStdString(f.file("skin.dff"))}));

    QImage red(32, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    gallery.set_thumbnail(QString::fromStdString(f.file("car.dff")), red);
    gallery.set_thumbnail(QString::fromStdString(f.file("elsewhere.dff")), red);  // ignored
    QAbstractItemModel* model = gallery.grid->model();
    const QPixmap shown = model->index(1, 0).data(ROLE_THUMB).value<QPixmap>();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    EXPECT_EQ(shown.width(), 2 * shown.height());  // scaled to fit, in proportion
    EXPECT_TRUE(model->index(2, 0).data(ROLE_THUMB).isNull());
    // Only the cell still without a picture is asked for again; one that cannot be drawn is
    // broken, with the reason, and asked for no more.
    ASSERT_TRUE(wanted.wait(5000));
    EXPECT_EQ(wanted.last().at(0).toStringList(), QStringList({QString::fromStdString(f.file("skin.dff"))}));
    gallery.set_thumbnail_failed(QString::fromStdString(f.file("skin.dff")), "cannot draw: no OpenGL context");
    EXPECT_TRUE(model->index(2, 0).data(ROLE_BROKEN).toBool());
    EXPECT_EQ(model->index(2, 0).data(Qt::ToolTipRole).toString(), "skin.dff\ncannot draw: no OpenGL context");
    ASSERT_TRUE(wanted.wait(5000));
    EXPECT_TRUE(wanted.last().at(0).toStringList().isEmpty());
}

// A 2 x 2 square standing in the XZ plane, the whole of it mapped to `texture`.
rwtest::Buf square_dff(const std::string& texture) {
    rwtest::GeometryDesc g;
    g.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    g.uv_sets = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    g.materials = {rwtest::MaterialDesc{{90, 90, 90, 255}, texture, "", true}};
    rwtest::ModelDesc m;
    m.geometries = {g};
    return rwtest::build_dff(m);
}

rwtest::Buf solid_txd(const std::string& name, const rwtest::Rgba& colour) {
    rwtest::Buf rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
    return rwtest::build_txd({rwtest::make_texture(name, "8888", rgba, 4, 4)});
}

TEST_F(GalleryTest, ThumbnailsAreDrawnCachedAndDrawnAgainWhenTheirEntryIsDamaged) {
    Folder f;
    f.write("red.dff", square_dff("paint"));
    f.write("red.txd", solid_txd("paint", {220, 30, 20, 255}));
    f.write("plain.dff", square_dff("hull"));
    f.write("plain.txd", rwtest::truncate(solid_txd("hull", {20, 220, 30, 255}), 60));  // fails to read
    f.write("bad.dff", rwtest::Buf{'n', 'o', 'p', 'e'});
    const QStringList folder_before = QDir(f.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString cache = ThumbnailCache::default_folder();
    QDir(cache).removeRecursively();

    // Every picture that can be drawn comes; the rows are bad, plain, red.
    const auto show_gallery = [&] {
        open(f.path());
        EXPECT_TRUE(catalogue_done());
        window->open_gallery();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cells()->index(1, 0).data(ROLE_THUMB).isValid() &&
                                                 cells()->index(2, 0).data(ROLE_THUMB).isValid(); },
                                    60000));
    };
    const auto picture = [&](int row) { return cells()->index(row, 0).data(ROLE_THUMB).value<QPixmap>().toImage(); };
    show_gallery();
    const QColor background(window->background_rgb()[0], window->background_rgb()[1], window->background_rgb()[2]);
    const QImage red = picture(2);
    ASSERT_EQ(red.size(), QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE));
    const QColor middle = red.pixelColor(red.width() / 2, red.height() / 2);
    EXPECT_GT(middle.red(), 2 * middle.green()) << middle.name().toStdString();  // the texture, lit
    EXPECT_EQ(red.pixelColor(0, 0), background);
    // The dictionary that fails leaves the model in its grey material.
    const QColor grey = picture(1).pixelColor(THUMBNAIL_SIZE / 2, THUMBNAIL_SIZE / 2);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_NE(grey, background);
    EXPECT_TRUE(cells()->index(0, 0).data(ROLE_BROKEN).toBool());
    EXPECT_EQ(QDir(f.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folder_before);

    // The cache holds both. Reopened, an entry painted over (whole, as the store writes one)
    // shows as it is now (a hit), and a damaged one is drawn again and stored whole.
    window.reset();
    const QStringList entries = QDir(cache).entryList({"*.thumb"}, QDir::Files, QDir::Name);
    ASSERT_EQ(entries.size(), 2);
    QImage blue(THUMBNAIL_SIZE, THUMBNAIL_SIZE, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    {
        QTemporaryDir scratch;
        ThumbnailCache other(scratch.path());
        ThumbnailKey key;
        key.size = THUMBNAIL_SIZE;
        ASSERT_TRUE(other.store(key, blue));
        QFile::remove(cache + "/" + entries[0]);
        ASSERT_TRUE(QFile::copy(other.path_of(key), cache + "/" + entries[0]));
    }
    QFile damaged(cache + "/" + entries[1]);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    const QByteArray whole = damaged.readAll();
    ASSERT_TRUE(damaged.resize(whole.size() / 2));
    damaged.close();

    show_gallery();
    int blue_cells = 0;
    for (int row : {1, 2}) {
        if (picture(row).pixelColor(10, 10) == QColor(0, 0, 255)) {
            ++blue_cells;
        } else {
            EXPECT_EQ(picture(row).pixelColor(0, 0), background);
        }
    }
    EXPECT_EQ(blue_cells, 1);
    QFile again(cache + "/" + entries[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.size() == whole.size(); }, 10000));
    EXPECT_EQ(QDir(f.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folder_before);
}

// A slider dragged across the background's range: the view follows every step, the pictures
// are drawn again once, in the colour it settles on.
TEST_F(GalleryTest, TheBackgroundRedrawsThePicturesOnceItSettles) {
    Folder f;
    f.write("red.dff", square_dff("hull"));
    f.write("red.txd", solid_txd("hull", {220, 20, 30, 255}));
    open(f.path());
    ASSERT_TRUE(catalogue_done());
    window->open_gallery();
    const auto picture = [&] { return cells()->index(0, 0).data(ROLE_THUMB).value<QPixmap>().toImage(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture().isNull(); }, 60000));
    const Rgb before = window->thumbnails()->options().background;
    const QColor first_corner = picture().pixelColor(0, 0);

    for (int step = 0; step <= 20; ++step) {
        window->set_background_rgb(step, 60, 90);
        QTest::qWait(5);
        EXPECT_EQ(window->thumbnails()->options().background, before);
        EXPECT_EQ(picture().pixelColor(0, 0), first_corner);  // not cleared while the slider moves
    }
    EXPECT_NEAR(window->view()->clear_colour()[0] * 255.0f, 20.0f, 0.5f);  // the view took every step
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->thumbnails()->options().background == Rgb{20, 60, 90}; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture().isNull() && picture().pixelColor(0, 0) == QColor(20, 60, 90); },
                                60000));
}

TEST_F(GalleryTest, AnotherFolderInTheMiddleOfTheCatalogueStartsOver) {
    Folder big, small;
    // Enough models that the pass is still running when the first batch is in: links to one
    // file, since reading for the catalogue skips the vertex data and is quick.
    big.write("m1000.dff", rwtest::build_dff(rwtest::grid_model(64, 64, 4, "big")));
    for (int i = 1; i < 5000; ++i)
        std::filesystem::create_hard_link(big.file("m1000.dff"), big.file("m" + std::to_string(1000 + i) + ".dff"));
    write_small_folder(small);

    open(big.path());
    window->open_gallery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().catalogue()->done_count() > 0; }, 60000));
    ASSERT_TRUE(window->session().catalogue()->running());
    const int generation = window->session().catalogue()->generation();

    // Pictures of the first folder are being asked for, and drawn, when the second opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->thumbnails() != nullptr; }, 5000));
    window->set_folder(small.path());
    // Batches of the first folder still queued must not land in the second one's entries, nor
    // its pictures in the second one's cells.
    QList<int> late_rows;
    QObject::connect(window->session().catalogue(), &Catalogue::entries_arrived,
                     [&](const QList<int>& rows) { late_rows += rows; });
    QStringList delivered;
    QObject::connect(window->thumbnails(), &ThumbnailService::thumbnail_ready,
                     [&](const QString& path, const QImage&, const QString&) { delivered += path; });
    EXPECT_GT(window->session().catalogue()->generation(), generation);
    EXPECT_EQ(cells()->rowCount(), 3);
    ASSERT_TRUE(catalogue_done());

    const auto& entries = window->session().catalogue()->entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const CatalogueEntry& e : entries) {
        EXPECT_TRUE(e.ready) << e.path;
        EXPECT_EQ(e.path.rfind(path_bytes(small.path()), 0), 0u) << e.path;
    }
    EXPECT_EQ(entries[1].wanted, std::vector<std::string>{"body_paint"});
    for (int row : late_rows) EXPECT_LT(row, 3);
    EXPECT_EQ(window->session().catalogue()->done_count(), 3);
    EXPECT_EQ(cell(1), "chassis");
    EXPECT_EQ(window->gallery()->count_label->text(), "3 models");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cells()->index(1, 0).data(ROLE_THUMB).isValid() &&
                                             cells()->index(2, 0).data(ROLE_THUMB).isValid(); },
                                60000));
    for (const QString& path : delivered) EXPECT_TRUE(path.startsWith(small.path() + "/")) << path.toStdString();
}

}  // namespace
