// The catalogue read in the background and the gallery over it, driven through the main window
// on folders written by the tests.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "viewer/catalogue.h"
#include "viewer/gallery_window.h"
#include "viewer/main_window.h"

namespace {

using namespace kolvane;

rwtest::GeometrySpec triangle_geometry(const std::string& texture) {
    rwtest::GeometrySpec g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {rwtest::MaterialSpec{{255, 255, 255, 255}, texture, "", true}};
    return g;
}

// A model with a display name when `part` is given (a car names its parts), else bones only.
rwtest::Buf model_dff(const std::string& texture, const std::string& part = {}) {
    rwtest::ModelSpec m;
    m.frames = {"Root", part.empty() ? "Pelvis" : part};
    m.geometries = {triangle_geometry(texture)};
    if (!part.empty()) m.atomics = {{1, 0}};
    return rwtest::build_dff(m);
}

rwtest::Buf txd_of(const std::string& name) {
    return rwtest::build_txd({rwtest::make_texture(name, "8888", rwtest::test_pattern(4, 4, 1, false), 4, 4)});
}

class Folder {
public:
    QString path() const { return _dir.path(); }
    std::string file(const std::string& name) const { return path_bytes(_dir.path()) + "/" + name; }
    void write(const std::string& name, const rwtest::Buf& bytes) const { rwtest::write_file(file(name), bytes); }

private:
    QTemporaryDir _dir;
};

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
        if (keys) EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    bool catalogue_done() const {
        return QTest::qWaitFor([&] { return !window->catalogue->running(); }, 60000);
    }
    QAbstractItemModel* cells() const { return window->gallery->grid->model(); }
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
    EXPECT_FALSE(window->status->currentMessage().startsWith("Cataloguing"));

    EXPECT_EQ(window->gallery, nullptr);  // nothing is built until it is asked for
    QTest::keyClick(window.get(), Qt::Key_G);
    ASSERT_NE(window->gallery, nullptr);
    EXPECT_TRUE(window->gallery->isVisible());

    ASSERT_EQ(cells()->rowCount(), 3);
    EXPECT_EQ(cell(0), "bad.dff");
    EXPECT_EQ(cell(1), "chassis");
    EXPECT_EQ(cell(2), "skin.dff");
    EXPECT_EQ(cell(1, ROLE_DETAIL), "body_paint");  // the dim line: wanted names
    EXPECT_EQ(cell(2, ROLE_DETAIL), "lapd1");
    EXPECT_TRUE(cells()->index(0, 0).data(ROLE_BROKEN).toBool());  // broken
    EXPECT_EQ(cell(0, Qt::ToolTipRole).toStdString(), "bad.dff\n" + rw::Model(f.file("bad.dff")).error);
    EXPECT_EQ(cell(2, Qt::ToolTipRole), "skin.dff\n1 geometry, 3 verts, 1 tris, 1 materials\ncop.txd   1/1");
    EXPECT_EQ(window->gallery->count_label->text(), "3 models");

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
        window->gallery->filter_edit->setText(c.query);
        QStringList captions;
        for (int row = 0; row < cells()->rowCount(); ++row) captions << cell(row);
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(window->gallery->count_label->text(), QString("%1 of 3 models").arg(c.captions.size()));
    }
    window->gallery->filter_edit->clear();
    EXPECT_EQ(cells()->rowCount(), 3);
    EXPECT_EQ(window->gallery->count_label->text(), "3 models");
}

TEST_F(GalleryTest, PickingACellLoadsItsModelAndTheGalleryFollows) {
    Folder f;
    write_small_folder(f);
    open(f.path());
    ASSERT_TRUE(catalogue_done());
    window->open_gallery();
    GalleryWindow* gallery = window->gallery;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery));
    QListView* grid = gallery->grid;
    EXPECT_EQ(grid->currentIndex().row(), 0);  // the model on screen when it opened

    int loads = 0;
    QObject::connect(window->model_list, &QListWidget::currentRowChanged, [&] { ++loads; });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cells()->index(2, 0)).center());
    EXPECT_EQ(window->dff_index, 2);
    EXPECT_EQ(window->model_list->currentRow(), 2);
    ASSERT_TRUE(window->model);
    EXPECT_EQ(window->model->name, "skin.dff");
    EXPECT_EQ(window->view->texdict()->name, "cop.txd");
    EXPECT_EQ(loads, 1);
    // The cell already current loads nothing, as a row of the list does not.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cells()->index(2, 0)).center());
    EXPECT_EQ(loads, 1);

    // Stepping in the main window (A and D) moves the gallery's current cell, wrapping like the list.
    window->step_model(+1);
    EXPECT_EQ(window->dff_index, 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    window->step_model(-1);
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // Return on the current cell picks it; with a filter the rows are not the list's rows.
    gallery->filter_edit->setText("chassis");
    ASSERT_EQ(cells()->rowCount(), 1);
    EXPECT_FALSE(grid->currentIndex().isValid());  // skin.dff is filtered out
    grid->setCurrentIndex(cells()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(window->dff_index, 1);
    EXPECT_EQ(window->model->name, "car.dff");
}

TEST_F(GalleryTest, AsksForThumbnailsOfCellsInViewAndShowsThem) {
    Folder f;
    write_small_folder(f);
    open(f.path());
    ASSERT_TRUE(catalogue_done());
    window->open_gallery();
    GalleryWindow* gallery = window->gallery;
    QSignalSpy wanted(gallery, &GalleryWindow::thumbnails_wanted);
    ASSERT_TRUE(wanted.wait(5000));
    const QStringList paths = wanted.last().at(0).toStringList();
    // The broken model needs no picture.
    EXPECT_EQ(paths, QStringList({QString::fromStdString(f.file("car.dff")), QString::fromStdString(f.file("skin.dff"))}));

    QImage red(32, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    gallery->set_thumbnail(QString::fromStdString(f.file("car.dff")), red);
    gallery->set_thumbnail(QString::fromStdString(f.file("elsewhere.dff")), red);  // ignored
    const QPixmap shown = cells()->index(1, 0).data(ROLE_THUMB).value<QPixmap>();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    EXPECT_EQ(shown.width(), 2 * shown.height());  // scaled to fit, in proportion
    EXPECT_TRUE(cells()->index(2, 0).data(ROLE_THUMB).isNull());
    // Only the cell still without a picture is asked for again.
    ASSERT_TRUE(wanted.wait(5000));
    EXPECT_EQ(wanted.last().at(0).toStringList(), QStringList({QString::fromStdString(f.file("skin.dff"))}));
}

TEST_F(GalleryTest, AnotherFolderInTheMiddleOfTheCatalogueStartsOver) {
    Folder big, small;
    // Enough models that the pass is still running when the first batch is in.
    const rwtest::Buf heavy = rwtest::build_dff(rwtest::grid_model(64, 64, 4, "big"));
    for (int i = 0; i < 600; ++i) big.write("m" + std::to_string(1000 + i) + ".dff", heavy);
    write_small_folder(small);

    open(big.path());
    window->open_gallery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->catalogue->done_count() > 0; }, 60000));
    ASSERT_TRUE(window->catalogue->running());
    const int generation = window->catalogue->generation();

    window->set_folder(small.path());
    // Batches of the first folder still queued must not land in the second one's entries.
    QList<int> late_rows;
    QObject::connect(window->catalogue, &Catalogue::entries_arrived,
                     [&](const QList<int>& rows) { late_rows += rows; });
    EXPECT_GT(window->catalogue->generation(), generation);
    EXPECT_EQ(cells()->rowCount(), 3);
    ASSERT_TRUE(catalogue_done());

    const auto& entries = window->catalogue->entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const CatalogueEntry& e : entries) {
        EXPECT_TRUE(e.ready) << e.path;
        EXPECT_EQ(e.path.rfind(path_bytes(small.path()), 0), 0u) << e.path;
    }
    EXPECT_EQ(entries[1].wanted, std::vector<std::string>{"body_paint"});
    for (int row : late_rows) EXPECT_LT(row, 3);
    EXPECT_EQ(window->catalogue->done_count(), 3);
    EXPECT_EQ(cell(1), "chassis");
    EXPECT_EQ(window->gallery->count_label->text(), "3 models");
}

}  // namespace
