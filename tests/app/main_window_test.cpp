// The browser window driven through its operations, keys and widgets, on folders that each test
// fills with models and dictionaries written in code. Every window gets its own settings file in
// a temporary directory, never the user's store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QToolButton>
#include <QUrl>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rw/model.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "core/opening.h"
#include "fixtures/txd_writer.h"
#include "support.h"
#include "session/cache_folder.h"
#include "session/catalogue.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/window_parts.h"
#include "session/paths.h"
#include "session/model_loader.h"
#include "session/texture_indexer.h"
#include "app/textures_panel.h"

namespace {

using namespace kolvane;
using rwtest::GeometryDesc;
using rwtest::MaterialDesc;
using rwtest::ModelDesc;

// Fixtures built in code.

MaterialDesc textured(const std::string& name) { return MaterialDesc{{200, 180, 160, 255}, name, "", true}; }
MaterialDesc untextured() { return MaterialDesc{{90, 90, 90, 255}, "", "", false}; }

// `vertex_count` points spread over a box of `size` (its eight corners first, so the extents are
// exact), and `triangle_ids.size()` triangles carrying those material ids.
GeometryDesc geometry(std::size_t vertex_count, const std::vector<std::uint16_t>& triangle_ids,
                      std::vector<MaterialDesc> materials, rwtest::V3 size = {1, 1, 1}) {
    GeometryDesc g;
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < vertex_count; ++i) {
        rwtest::V3 p;
        for (int axis = 0; axis < 3; ++axis) {
            if (i < 8) {
                p[axis] = ((i >> axis) & 1) != 0 ? size[axis] : 0.0f;
            } else {
                seed = seed * 1103515245u + 12345u;
                p[axis] = size[axis] * float((seed >> 8) % 1000) / 1000.0f;
            }
        }
        g.vertices.push_back(p);
    }
    for (std::size_t i = 0; i < triangle_ids.size(); ++i) {
        const auto n = vertex_count;
        g.triangles.push_back({std::uint16_t(i % n), std::uint16_t((i + 1) % n), std::uint16_t((i + 2) % n),
                               triangle_ids[i]});
    }
    g.materials = std::move(materials);
    return g;
}

std::vector<std::uint16_t> ids_cycling(std::size_t count, std::uint16_t materials) {
    std::vector<std::uint16_t> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = std::uint16_t(i % materials);
    return ids;
}

// One geometry using one textured material.
rwtest::Buf simple_dff(const std::string& texture, rwtest::V3 size = {1, 1, 1}) {
    ModelDesc m;
    m.geometries.push_back(geometry(8, {0, 0}, {textured(texture)}, size));
    return rwtest::build_dff(m);
}

// The model of the worked example: the first geometry's triangles carry ids 0, 1, 2 and 7 over
// Brick_Wall, window01, an untextured material and the unused trim_gold; the second uses
// roof_tiles and DOOR_dark.
rwtest::Buf example_dff() {
    ModelDesc m;
    m.geometries.push_back(geometry(
        8, {0, 1, 2, 7}, {textured("Brick_Wall"), textured("window01"), untextured(), textured("trim_gold")}));
    m.geometries.push_back(geometry(8, {0, 1}, {textured("roof_tiles"), textured("DOOR_dark")}));
    return rwtest::build_dff(m);
}

rwtest::Buf txd_of(const std::vector<std::string>& names) {
    std::vector<rwtest::TextureDesc> textures;
    std::uint32_t seed = 1;
    for (const auto& n : names) {
        textures.push_back(rwtest::make_texture(n, "8888", rwtest::test_pattern(4, 4, seed++, false), 4, 4));
    }
    return rwtest::build_txd(textures);
}

rwtest::Buf not_rw(const std::string& text) { return rwtest::Buf(text.begin(), text.end()); }

// Test scaffolding.

using testsupport::TempFolder;

// Five dictionaries and a non-dictionary, as in the worked example of the ranking.
void write_example_dictionaries(const TempFolder& f) {
    f.write("0c1f.txd", txd_of({"Brick_Wall", "window01"}));
    f.write("7a02.txd", txd_of({"brick_wall", "roof_tiles", "window01", "door_dark", "sky"}));
    f.write("B311.txd", txd_of({"roof_tiles", "BRICK_WALL"}));
    f.write("a9e4.txd", txd_of({"window01", "roof_tiles", "roof_tiles"}));
    f.write("d4c8.txd", txd_of({"grass"}));
    f.write("e5d0.txd", not_rw("this is not a texture dictionary"));
}

QStringList rows_of(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Runs `trigger`, which opens a modal dialog, and hands the dialog to `inspect` once it shows;
// the dialog is then rejected so `trigger` returns.
void with_modal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || seen) return;
        seen = true;
        inspect(modal);
        if (!modal->isVisible()) return;  // answered by `inspect`
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    });
    poll.start();
    trigger();
    poll.stop();
    EXPECT_TRUE(seen) << "no modal dialog appeared";
}

// Polls `ready` without running the event loop, so what a worker queues stays queued; false
// after a minute.
bool off_the_event_loop(const std::function<bool()>& ready) {
    for (int i = 0; i < 60000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_settings_dir.isValid());
        store = std::make_unique<QSettings>(_settings_dir.filePath("kolvane.ini"), QSettings::IniFormat);
    }
    void TearDown() override {
        window.reset();
        store.reset();
    }

    // A shown, active window, so that window shortcuts are live.
    MainWindow& open(const QString& folder = QString()) {
        window = std::make_unique<MainWindow>(folder, store.get());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    QString info() const { return window->info(); }
    void set_camera(const std::function<void(Camera&)>& change) {
        Camera camera = window->view()->camera();
        change(camera);
        test::viewport(*window)->set_camera(camera);
    }

    std::unique_ptr<QSettings> store;
    std::unique_ptr<MainWindow> window;

private:
    QTemporaryDir _settings_dir;
};

// Start-up.

TEST(StartFolder, FirstExistingDirectoryOfArgumentStoredAndDefault) {
    TempFolder arg, stored, builtin;
    arg.write("x.dff", not_rw("x"));
    const QString a = arg.path(), s = stored.path(), d = builtin.path();
    const QString file = QString::fromStdString(arg.file("x.dff"));
    const QString gone = s + "/no-such-folder";
    struct Case {
        const char* name;
        QStringList args;
        QString stored, builtin, expected;
    };
    const Case cases[] = {
        {"argument wins over the store", {"kolvane", a}, s, d, a},
        {"a file argument is passed over", {"kolvane", file}, s, d, s},
        {"no argument", {"kolvane"}, s, d, s},
        {"empty argument", {"kolvane", ""}, s, d, s},
        {"stored folder gone: the built-in one", {"kolvane", file}, gone, d, d},
        {"nothing stored", {"kolvane"}, "", d, d},
        {"nothing usable", {"kolvane", file}, gone, gone, ""},
        {"only the first argument counts", {"kolvane", file, a}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_start_folder(c.args, c.stored, c.builtin), c.expected);
    }
}

TEST_F(WindowTest, StartsWithoutFolderAndWritesNothing) {
    store->setValue("viewportBackground", " 300 , -5 , 7 ");
    open();
    EXPECT_EQ(window->windowTitle(), "Kolvane");
    EXPECT_EQ(test::folder_label(*window)->text(), "(no folder)");
    EXPECT_EQ(test::tex_header(*window)->text(), "TEXTURE DICTIONARIES");
    EXPECT_EQ(test::up_combo(*window)->currentText(), "Auto");
    EXPECT_TRUE(test::only_matching(*window)->isChecked());
    EXPECT_TRUE(test::model_name_combo(*window)->isHidden());
    EXPECT_EQ(window->background_rgb(), (Rgb{255, 0, 7}));
    EXPECT_FLOAT_EQ(window->view()->clear_colour()[0], 1.0f);
    store->sync();
    EXPECT_EQ(store->allKeys(), QStringList{"viewportBackground"});
    EXPECT_EQ(store->value("viewportBackground").toString(), " 300 , -5 , 7 ");

    // Without a folder every step does nothing.
    window->step_model(1);
    window->step_texture(1);
    EXPECT_FALSE(window->session().model());
    EXPECT_EQ(info(), "");
}

// Folder browsing.

TEST_F(WindowTest, ListsModelsInCodePointOrderAndStoresTheFolder) {
    TempFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath("cache/dff"));
    const std::string dir = root.file("cache/dff");
    for (const char* name : {"b.dff", "A.dff", "a.DFF", ".x.dff"}) rwtest::write_file(dir + "/" + name, simple_dff("t"));
    rwtest::write_file(dir + "/notes.txt", not_rw("x"));

    open();
    // A path with "." and ".." in it is cleaned before use.
    ASSERT_TRUE(window->set_folder(root.path() + "/cache/./other/../dff/"));
    const QString clean = root.path() + "/cache/dff";
    EXPECT_EQ(rows_of(test::model_list(*window)), (QStringList{"A.dff", "a.DFF", "b.dff"}));
    EXPECT_EQ(window->windowTitle(), "Kolvane  -  cache/dff");
    EXPECT_EQ(store->value("folder").toString(), clean);
    EXPECT_EQ(test::folder_label(*window)->toolTip(), clean);
    EXPECT_EQ(test::model_list(*window)->currentRow(), 0);
    EXPECT_EQ(window->session().model()->name, "A.dff");
}

TEST_F(WindowTest, MissingFolderWarnsAndChangesNothing) {
    TempFolder f;
    f.write("m.dff", simple_dff("t"));
    open(f.path());
    const QString missing = f.path() + "/gone";
    with_modal([&] { EXPECT_FALSE(window->set_folder(missing)); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   ASSERT_NE(box, nullptr);
                   EXPECT_EQ(box->windowTitle(), "Kolvane");
                   EXPECT_EQ(box->text(), "No such folder:\n" + missing);
               });
    EXPECT_EQ(window->session().folder(), path_bytes(f.path()));
    EXPECT_EQ(store->value("folder").toString(), f.path());
    EXPECT_EQ(test::model_list(*window)->count(), 1);
}

TEST_F(WindowTest, FolderLabelKeepsTheEndOfALongPath) {
    TempFolder root;
    const QString deep = "a_rather_long_folder_name_for_the_label/" + QString(30, 'x') + "/" + QString(40, 'y') +
                         "/" + QString(40, 'z') + "/the_cache_folder";
    ASSERT_TRUE(QDir(root.path()).mkpath(deep));
    const QString full = root.path() + "/" + deep;
    open(full);
    window->resize(900, 700);
    QTest::qWait(50);
    const QString narrow = test::folder_label(*window)->text();
    EXPECT_TRUE(narrow.startsWith(QChar(0x2026))) << narrow.toStdString();
    EXPECT_TRUE(narrow.endsWith("/the_cache_folder")) << narrow.toStdString();
    EXPECT_EQ(test::folder_label(*window)->toolTip(), full);

    window->resize(1550, 700);
    QTest::qWait(50);
    EXPECT_GT(test::folder_label(*window)->text().size(), narrow.size());
}

TEST_F(WindowTest, InfoLineGroupsThousands) {
    TempFolder f;
    ModelDesc m;
    m.geometries.push_back(geometry(1000, ids_cycling(500, 2), {textured("t0"), textured("t1")}));
    m.geometries.push_back(geometry(234, ids_cycling(67, 1), {untextured()}));
    f.write("a.dff", rwtest::build_dff(m));
    open(f.path());
    EXPECT_EQ(info(), "a.dff  -  2 geometry, 1,234 verts, 567 tris, 3 materials  (Z-up)");
}

TEST_F(WindowTest, FailedModelShowsItsErrorAndSteppingGoesOn) {
    TempFolder f;
    f.write("a.dff", simple_dff("t"));
    f.write("b.dff", not_rw("definitely not a clump at all"));
    ASSERT_TRUE(QDir(f.path()).mkdir("c.dff"));  // a sub-folder named like a model
    f.write("d.dff", simple_dff("t"));
    open(f.path());

    window->step_model(1);
    EXPECT_EQ(window->session().dff_index(), 1);
    EXPECT_EQ(test::model_list(*window)->currentRow(), 1);
    ASSERT_TRUE(window->session().model());
    EXPECT_TRUE(info().startsWith("b.dff  -  ")) << info().toStdString();
    EXPECT_TRUE(info().endsWith("not a DFF (first chunk is not a Clump)")) << info().toStdString();
    EXPECT_EQ(info(), QString::fromStdString("b.dff  -  " + window->session().model()->error));
    EXPECT_FALSE(window->view()->model());
    EXPECT_TRUE(test::model_name_combo(*window)->isHidden());

    window->step_model(1);
    EXPECT_EQ(window->session().dff_index(), 2);
    EXPECT_TRUE(info().startsWith("c.dff  -  ")) << info().toStdString();
    EXPECT_FALSE(window->view()->model());

    window->step_model(1);
    EXPECT_EQ(window->session().dff_index(), 3);
    EXPECT_EQ(window->view()->model(), window->session().model());
    EXPECT_TRUE(info().startsWith("d.dff  -  1 geometry")) << info().toStdString();
}

// A model still being read leaves the window answering with the model before on show; the
// list moves at once, the model shows when it arrives, and a read superseded by a later step
// never shows, whether it is dropped before it starts or after it is done.
TEST_F(WindowTest, AModelStillBeingReadKeepsTheWindowAnsweringAndALaterStepWins) {
    TempFolder f;
    for (const char* name : {"1.dff", "2.dff", "3.dff"}) f.write(name, simple_dff("t"));
    open(f.path());
    ASSERT_EQ(window->session().model()->name, "1.dff");
    const ModelPtr first = window->session().model();
    window->session().set_model_wait(std::chrono::milliseconds(0));
    window->session().model_loader()->hold(true);

    window->step_model(+1);
    EXPECT_TRUE(window->session().model_pending());
    EXPECT_EQ(window->session().dff_index(), 1);
    EXPECT_EQ(test::model_list(*window)->currentRow(), 1);
    // The event loop runs while the read waits.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    EXPECT_EQ(window->session().model(), first);
    EXPECT_EQ(window->view()->model(), first);

    // Superseded before it started: "2.dff" is never read.
    window->step_model(+1);
    window->session().model_loader()->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().model_pending(); }, 60000));
    EXPECT_EQ(window->session().model()->name, "3.dff");
    EXPECT_EQ(window->view()->model(), window->session().model());
    EXPECT_TRUE(info().startsWith("3.dff  -  ")) << info().toStdString();

    // Superseded once done: its hand-over is already queued when the next step shows its own
    // model, and is dropped.
    // Held, so the step's own wait cannot take it; waited for off the event loop, so the
    // hand-over stays queued.
    window->session().model_loader()->hold(true);
    window->step_model(-1);
    ASSERT_TRUE(window->session().model_pending());
    window->session().model_loader()->hold(false);
    ASSERT_TRUE(off_the_event_loop([&] { return window->session().model_loader()->done(); }));
    window->session().set_model_wait(std::chrono::hours(1));
    window->step_model(-1);
    EXPECT_EQ(window->session().model()->name, "1.dff");
    const ModelPtr shown = window->session().model();
    QCoreApplication::processEvents();  // the queued hand-over comes now, and is dropped
    EXPECT_EQ(window->session().model(), shown);
    EXPECT_EQ(window->view()->model(), shown);
    EXPECT_EQ(window->session().dff_index(), 0);

    // Closing while a read waits ends at once.
    window->session().set_model_wait(std::chrono::milliseconds(0));
    window->session().model_loader()->hold(true);
    window->step_model(+1);
    ASSERT_TRUE(window->session().model_pending());
    window.reset();
}

// A dictionary dropped while the model of a step is read is applied to that model, not to the
// one before, and not replaced by the best one when the model arrives.
TEST_F(WindowTest, ADictionaryAskedForWhileTheModelIsReadIsAppliedToIt) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    f.write("n.dff", example_dff());
    open(f.path());
    ASSERT_TRUE(window->view()->texdict());
    ASSERT_EQ(window->view()->texdict()->name, "7a02.txd");
    window->session().set_model_wait(std::chrono::milliseconds(0));
    window->session().model_loader()->hold(true);
    window->step_model(+1);
    window->open_path(f.path() + "/a9e4.txd");
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");

    window->session().model_loader()->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().model_pending(); }, 60000));
    EXPECT_EQ(window->session().model()->name, "n.dff");
    ASSERT_TRUE(window->view()->texdict());
    EXPECT_EQ(window->view()->texdict()->name, "a9e4.txd");
}

TEST_F(WindowTest, PickingAModelRowLoadsItAndTheCurrentRowLoadsNothing) {
    TempFolder f;
    for (const char* name : {"1.dff", "2.dff", "3.dff"}) f.write(name, simple_dff("t"));
    open(f.path());
    QListWidget* list = test::model_list(*window);
    const ModelPtr first = window->session().model();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(window->session().model(), first);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(window->session().dff_index(), 2);
    EXPECT_EQ(window->session().model()->name, "3.dff");
}

TEST_F(WindowTest, FolderWithoutModels) {
    TempFolder with_model, only_txd;
    with_model.write("m.dff", simple_dff("t"));
    with_model.write("m.txd", txd_of({"t"}));
    only_txd.write("x.txd", txd_of({"t"}));
    open(with_model.path());
    ASSERT_TRUE(window->view()->model());
    window->set_folder(only_txd.path());
    EXPECT_EQ(test::status(*window)->currentMessage(), "No .dff files in " + only_txd.path());
    EXPECT_EQ(info(), "");
    EXPECT_EQ(test::tex_header(*window)->text(), "Texture dictionaries");
    EXPECT_EQ(test::model_list(*window)->count(), 0);
    EXPECT_EQ(test::tex_list(*window)->count(), 0);
    EXPECT_TRUE(test::model_name_combo(*window)->isHidden());
    EXPECT_FALSE(window->view()->model());
    EXPECT_FALSE(window->view()->texdict());
    EXPECT_EQ(window->session().index()->size(), 1u);  // indexed all the same
    window->step_model(1);
    window->step_texture(1);
    EXPECT_EQ(info(), "");
}

// The bar paints a temporary message only left of its first permanent widget, the info line.
TEST_F(WindowTest, StatusMessagesShowBesideTheInfoLine) {
    TempFolder only_txd, with_model;
    only_txd.write("x.txd", txd_of({"t"}));
    with_model.write("m.dff", simple_dff("t"));
    with_model.write("m.txd", txd_of({"t"}));
    const auto info_left = [&] {
        QTest::qWait(30);  // the bar lays its widgets out again
        return test::info_label(*window)->geometry().left();
    };
    const auto message_width = [&] {
        return test::status(*window)->fontMetrics().horizontalAdvance(test::status(*window)->currentMessage());
    };

    // Opened while the window was still hidden; the info line is empty.
    open(only_txd.path());
    ASSERT_EQ(test::status(*window)->currentMessage(), "No .dff files in " + only_txd.path());
    EXPECT_GE(info_left(), 6 + message_width());
    const QImage bar = test::status(*window)->grab().toImage();
    const int ground = qGray(bar.pixel(3, bar.height() / 2));
    int inked = 0;
    for (int x = 6; x < 6 + message_width() && x < bar.width(); ++x) {
        for (int y = 0; y < bar.height(); ++y) inked += std::abs(qGray(bar.pixel(x, y)) - ground) > 0x40 ? 1 : 0;
    }
    EXPECT_GT(inked, 20) << "no message text painted";

    window->set_folder(with_model.path());
    ASSERT_EQ(test::status(*window)->currentMessage(), "Indexed 1 dictionaries");
    EXPECT_GE(info_left(), 6 + message_width());
    EXPECT_GT(test::info_label(*window)->width(), 100);
    window->resize(900, 700);
    EXPECT_GE(info_left(), 6 + message_width());
    EXPECT_GT(test::info_label(*window)->width(), 100);

    // Without a message the info line has the whole bar again.
    test::status(*window)->clearMessage();
    EXPECT_LT(info_left(), 20);
}

// Names come from untrusted files and folders: the labels show them as written, never as markup,
// which would also have the info line load whatever local file an <img> tag names.
TEST_F(WindowTest, NamesFromFilesAreShownAsPlainText) {
    const QString picture =
        QDir::temp().filePath(QString("kolvane_plain_%1.png").arg(QCoreApplication::applicationPid()));
    ASSERT_EQ(picture, picture.toLower());  // texture names are compared lower-cased
    QImage tall(8, 300, QImage::Format_RGB32);
    tall.fill(Qt::red);
    ASSERT_TRUE(tall.save(picture));
    const QString tag = "<img src=" + picture + ">";

    TempFolder root;
    ASSERT_TRUE(QDir(root.path()).mkdir("<h1>cache"));
    const std::string folder = root.file("<h1>cache");
    rwtest::write_file(folder + "/m.dff", simple_dff(tag.toStdString()));
    rwtest::write_file(folder + "/t.txd", txd_of({"other"}));
    open(path_text(folder));
    QFile::remove(picture);

    EXPECT_TRUE(info().endsWith("   missing: " + tag)) << info().toStdString();
    EXPECT_LT(test::info_label(*window)->sizeHint().height(), 100);
    const QLabel* label = test::folder_label(*window);
    ASSERT_TRUE(label->text().endsWith("/<h1>cache"));
    // As markup the label would break into a paragraph and a heading.
    EXPECT_LT(label->sizeHint().height(), 2 * label->fontMetrics().height());
}

// Dictionary index and ranking.

TEST_F(WindowTest, RanksAppliesAndPicksAsInTheWorkedExample) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    open();
    // Read before the event loop runs again: the message lasts 4 s, and a loaded machine may take
    // longer than that to show the window.
    ASSERT_TRUE(window->set_folder(f.path()));
    EXPECT_EQ(test::status(*window)->currentMessage(), "Indexed 6 dictionaries");
    EXPECT_EQ(window->session().index()->size(), 6u);
    ASSERT_EQ(window->session().index()->paths().back(), f.file("e5d0.txd"));
    EXPECT_TRUE(window->session().index()->names(5).empty());
    const QString t = "   ";
    EXPECT_EQ(rows_of(test::tex_list(*window)),
              (QStringList{"7a02.txd" + t + "4/4", "0c1f.txd" + t + "2/4", "B311.txd" + t + "2/4",
                           "a9e4.txd" + t + "2/4"}));
    EXPECT_EQ(test::tex_header(*window)->text(), "Texture dictionaries  (model wants 4)");
    ASSERT_TRUE(window->view()->texdict());
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");
    EXPECT_EQ(window->view()->model(), window->session().model());
    EXPECT_EQ(test::tex_list(*window)->currentRow(), 0);
    const QString model_part = "m.dff  -  2 geometry, 16 verts, 6 tris, 6 materials  (Z-up)";
    EXPECT_EQ(info(), model_part + "   |   7a02.txd: 5 textures, 4/4 matched");

    // A user's pick applies that row.
    test::tex_list(*window)->setCurrentRow(1);
    EXPECT_EQ(window->session().txd_index(), 1);
    EXPECT_EQ(window->view()->texdict()->name, "0c1f.txd");
    // A pick by hand still takes what it lacks from the next dictionaries of the chain.
    EXPECT_EQ(info(), model_part + "   |   0c1f.txd: 2 textures, 2/4 matched, 2 from elsewhere");

    // Unticking re-ranks and applies the first row again; the misses follow by name.
    test::only_matching(*window)->setChecked(false);
    EXPECT_EQ(rows_of(test::tex_list(*window)),
              (QStringList{"7a02.txd" + t + "4/4", "0c1f.txd" + t + "2/4", "B311.txd" + t + "2/4",
                           "a9e4.txd" + t + "2/4", "d4c8.txd" + t + "0/4", "e5d0.txd" + t + "0/4"}));
    EXPECT_EQ(window->session().txd_index(), 0);
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");

    // A file that is no dictionary applies with its error in the segment.
    test::tex_list(*window)->setCurrentRow(5);
    ASSERT_FALSE(window->view()->texdict()->error.empty());
    EXPECT_EQ(info(), model_part + "   |   e5d0.txd: " + QString::fromStdString(window->view()->texdict()->error));
}

// A folder whose index takes longer than the window waits: the model is shown at once without
// a dictionary, and the index is applied to whatever model is current when it arrives.
TEST_F(WindowTest, AnIndexStillBeingBuiltIsAppliedWhenItArrives) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    f.write("n.dff", simple_dff("GRASS"));
    open();
    window->session().set_index_wait(std::chrono::milliseconds(0));
    window->session().indexer()->hold(true);
    ASSERT_TRUE(window->set_folder(f.path()));

    ASSERT_TRUE(window->session().index_pending());
    ASSERT_TRUE(window->session().model());
    EXPECT_EQ(window->session().model()->name, "m.dff");
    EXPECT_EQ(window->view()->model(), window->session().model());
    EXPECT_FALSE(window->view()->texdict());
    EXPECT_EQ(test::tex_list(*window)->count(), 0);
    EXPECT_EQ(test::tex_header(*window)->text(), "Texture dictionaries  (model wants 4)");
    EXPECT_EQ(test::status(*window)->currentMessage(), "Indexing 6 texture dictionaries...");
    EXPECT_EQ(info(), "m.dff  -  2 geometry, 16 verts, 6 tris, 6 materials  (Z-up)");
    // Nothing to step through yet, and the catalogue lists the models without reading them.
    window->step_texture(1);
    EXPECT_FALSE(window->view()->texdict());
    EXPECT_EQ(window->session().catalogue()->entries().size(), 2u);
    EXPECT_EQ(window->session().catalogue()->done_count(), 0);
    window->step_model(1);
    EXPECT_EQ(window->session().model()->name, "n.dff");
    EXPECT_FALSE(window->view()->texdict());
    window->step_model(-1);
    // A dictionary asked for by name waits for the index instead of being refused.
    window->open_path(f.path() + "/a9e4.txd");
    EXPECT_EQ(test::status(*window)->currentMessage(), "Indexing 6 texture dictionaries...");

    window->session().indexer()->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().index_pending(); }, 60000));
    const QString t = "   ";
    EXPECT_EQ(rows_of(test::tex_list(*window)),
              (QStringList{"7a02.txd" + t + "4/4", "0c1f.txd" + t + "2/4", "B311.txd" + t + "2/4",
                           "a9e4.txd" + t + "2/4"}));
    ASSERT_TRUE(window->view()->texdict());
    EXPECT_EQ(window->view()->texdict()->name, "a9e4.txd");
    EXPECT_EQ(test::tex_list(*window)->currentRow(), 3);
    EXPECT_TRUE(info().endsWith("   |   a9e4.txd: 3 textures, 2/4 matched, 2 from elsewhere"))
        << info().toStdString();
    // The next model ranks against the index at once.
    window->step_model(1);
    EXPECT_EQ(window->view()->texdict()->name, "d4c8.txd");
    // The catalogue reads its models once the index is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().catalogue()->running(); }, 60000));
    EXPECT_EQ(window->session().catalogue()->entries()[0].dictionary, f.file("7a02.txd"));
    EXPECT_EQ(window->session().catalogue()->entries()[1].dictionary, f.file("d4c8.txd"));
}

// An opening handles no event on its way: an event waiting before it (here one that takes long
// enough for the index to be done) runs after it, when the window is whole, and the index of a
// pass that finished early is applied all the same.
TEST_F(WindowTest, AnOpeningHandlesNoEventsOnItsWay) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    open();
    bool opening = false, ran = false, ran_inside = false;
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            ran = true;
            ran_inside = opening;
            EXPECT_TRUE(off_the_event_loop([&] { return window->session().indexer()->idle(); }));
        },
        Qt::QueuedConnection);
    opening = true;
    ASSERT_TRUE(window->set_folder(f.path()));
    opening = false;
    EXPECT_FALSE(ran_inside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
    QCoreApplication::processEvents();  // what the pass queued while the event ran
    EXPECT_FALSE(window->session().index_pending());
    ASSERT_TRUE(window->view()->texdict());
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");
}

TEST_F(WindowTest, AnotherFolderOpenedWhileIndexingDropsTheFirstPass) {
    TempFolder first, second;
    write_example_dictionaries(first);
    first.write("m.dff", example_dff());
    second.write("t.txd", txd_of({"t"}));
    second.write("x.dff", simple_dff("t"));
    open();
    window->session().set_index_wait(std::chrono::milliseconds(0));
    window->session().indexer()->hold(true);
    ASSERT_TRUE(window->set_folder(first.path()));
    ASSERT_TRUE(window->set_folder(second.path()));
    window->session().indexer()->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().index_pending(); }, 60000));
    // Every pass has ended and what they queued has been delivered: a late index of the first
    // folder would have come by now, had it not been dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().indexer()->idle(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->session().index()->paths(), std::vector<std::string>{second.file("t.txd")});
    ASSERT_TRUE(window->view()->texdict());
    EXPECT_EQ(window->view()->texdict()->name, "t.txd");
    EXPECT_EQ(rows_of(test::tex_list(*window)), QStringList{"t.txd   1/1"});
}

// A folder opened again takes the names of unchanged dictionaries from the user's cache folder
// (XDG_CACHE_HOME is the run's own), and reads only what changed; the ranking is the same.
TEST_F(WindowTest, DictionaryNamesAreKeptBetweenOpeningsUntilAFileChanges) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    // Names are kept only for files that have not changed for two seconds: the indexer's clock
    // runs three ahead.
    open();
    window->session().indexer()->set_clock([] { return seconds_now() + 3; });
    ASSERT_TRUE(window->set_folder(f.path()));
    EXPECT_EQ(window->session().indexer()->last_read(), 6u);
    const QStringList first = rows_of(test::tex_list(*window));
    ASSERT_EQ(first.size(), 4);

    ASSERT_TRUE(window->set_folder(f.path()));
    EXPECT_EQ(window->session().indexer()->last_read(), 0u);
    EXPECT_EQ(rows_of(test::tex_list(*window)), first);
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");

    f.write("d4c8.txd", txd_of({"brick_wall", "window01", "roof_tiles", "door_dark"}));
    ASSERT_TRUE(window->set_folder(f.path()));
    EXPECT_EQ(window->session().indexer()->last_read(), 1u);
    const QString t = "   ";
    EXPECT_EQ(rows_of(test::tex_list(*window)),
              (QStringList{"7a02.txd" + t + "4/4", "d4c8.txd" + t + "4/4", "0c1f.txd" + t + "2/4",
                           "B311.txd" + t + "2/4", "a9e4.txd" + t + "2/4"}));
    // The store lives in the cache folder, never in the open one.
    EXPECT_EQ(QDir(f.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 7);
    const QString stores = f.path() + "/cache";
    EXPECT_TRUE(names_store_file(path_bytes(f.path()), stores).isEmpty());
    EXPECT_TRUE(names_store_file(path_bytes(f.path()), f.path()).isEmpty());
    EXPECT_FALSE(names_store_file(path_bytes(f.path() + "/m.dff"), stores).isEmpty());
}

TEST_F(WindowTest, ModelWithoutTexturesListsEveryDictionaryByName) {
    TempFolder f;
    write_example_dictionaries(f);
    ModelDesc m;
    m.geometries.push_back(geometry(8, {0, 0}, {untextured()}));
    f.write("plain.dff", rwtest::build_dff(m));
    open(f.path());
    EXPECT_EQ(rows_of(test::tex_list(*window)),
              (QStringList{"0c1f.txd", "7a02.txd", "B311.txd", "a9e4.txd", "d4c8.txd", "e5d0.txd"}));
    EXPECT_EQ(test::tex_header(*window)->text(), "Texture dictionaries  (model wants 0)");
    EXPECT_TRUE(info().endsWith("   |   0c1f.txd: 2 textures, 0/0 matched")) << info().toStdString();
}

TEST_F(WindowTest, DictionaryStepsWrapAndReapplyASingleRow) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m.dff", example_dff());
    open(f.path());
    window->step_texture(-1);
    EXPECT_EQ(window->session().txd_index(), 3);
    EXPECT_EQ(test::tex_list(*window)->currentRow(), 3);
    EXPECT_EQ(window->view()->texdict()->name, "a9e4.txd");
    window->step_texture(+1);
    EXPECT_EQ(window->session().txd_index(), 0);
    EXPECT_EQ(window->view()->texdict()->name, "7a02.txd");

    TempFolder single;
    single.write("m.dff", simple_dff("t"));
    single.write("only.txd", txd_of({"t"}));
    window->set_folder(single.path());
    const TextureDictPtr first = window->view()->texdict();
    ASSERT_TRUE(first);
    window->step_texture(+1);
    EXPECT_EQ(window->session().txd_index(), 0);
    EXPECT_NE(window->view()->texdict(), first);  // parsed and applied anew
    EXPECT_EQ(window->view()->texdict()->name, "only.txd");
}

TEST_F(WindowTest, FolderWithoutDictionariesDrawsUntextured) {
    TempFolder with_txd, without;
    with_txd.write("m.dff", simple_dff("t"));
    with_txd.write("m.txd", txd_of({"t"}));
    without.write("m.dff", simple_dff("t"));
    without.write("n.dff", simple_dff("u"));
    open(with_txd.path());
    ASSERT_TRUE(window->view()->texdict());

    test::status(*window)->clearMessage();
    window->set_folder(without.path());
    EXPECT_EQ(test::status(*window)->currentMessage(), "");  // no indexing message
    EXPECT_EQ(test::tex_list(*window)->count(), 0);
    EXPECT_EQ(test::tex_header(*window)->text(), "Texture dictionaries  (model wants 1)");
    EXPECT_FALSE(window->view()->texdict());
    EXPECT_EQ(window->view()->model(), window->session().model());
    EXPECT_FALSE(info().contains("|")) << info().toStdString();
    const QString before = info();
    window->step_texture(1);
    window->step_texture(-1);
    EXPECT_EQ(info(), before);
    window->step_model(1);
    EXPECT_FALSE(window->view()->texdict());
}

TEST_F(WindowTest, DictionaryActionsWaitWhileTheModelFailed) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("a.dff", example_dff());
    f.write("b.dff", not_rw("not a model"));
    open(f.path());
    window->step_texture(+1);
    ASSERT_EQ(window->session().txd_index(), 1);
    window->step_model(+1);
    ASSERT_FALSE(window->session().model()->error.empty());
    const QString failed = info();
    const QStringList rows = rows_of(test::tex_list(*window));

    window->step_texture(+1);
    window->step_texture(-1);
    test::only_matching(*window)->setChecked(false);
    QListWidget* list = test::tex_list(*window);
    EXPECT_FALSE(list->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);

    EXPECT_EQ(window->session().txd_index(), 1);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    EXPECT_EQ(rows_of(list), rows);
    EXPECT_EQ(info(), failed);
    EXPECT_FALSE(window->view()->model());

    // The next good model ranks with the box as it now stands.
    window->step_model(+1);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(test::tex_list(*window)->count(), 6);
    EXPECT_EQ(window->session().txd_index(), 0);
}

// Shortcuts and small controls.

// Every key of the command table is a live window shortcut that repeats while held.
TEST_F(WindowTest, EveryKeyOfTheCommandTableIsAWindowShortcut) {
    open();
    QStringList keys;
    for (const QShortcut* s : window->findChildren<QShortcut*>()) {
        EXPECT_EQ(s->context(), Qt::WindowShortcut);
        EXPECT_TRUE(s->autoRepeat());
        EXPECT_TRUE(s->isEnabled());
        keys << s->key().toString(QKeySequence::PortableText);
    }
    QStringList want;
    for (const CommandRow& row : COMMANDS)
        if (!row.keys.empty()) want << QString::fromLatin1(row.keys.data(), qsizetype(row.keys.size()));
    keys.sort();
    want.sort();
    EXPECT_EQ(keys, want);
}

// C draws the applied collision with its legend; Shift+C steps to the next candidate; the info
// line says which is applied and what it holds.
TEST_F(WindowTest, CollisionShowsOverTheModelAndStepsThroughCandidates) {
    TempFolder f;
    f.write("kart.dff", rwtest::build_dff(rwtest::vehicle_model(),
                                          {rwtest::col_chunk(rw::C_COLLISION_VEHICLE, rwtest::vehicle_collision("kart"))}));
    f.write("9f.col", rwtest::col_file({rwtest::building_collision("kart", {2, 3, 1})}));
    f.write("plain.dff", example_dff());
    open(f.path());
    ASSERT_EQ(window->session().dff_index(), 0);
    EXPECT_TRUE(window->info().contains("   |   collision: embedded  -  4 spheres, 1 box, ")) << window->info().toStdString();
    EXPECT_GT(window->view()->collision_vertices().first, 0);  // uploaded while hidden
    EXPECT_FALSE(window->view_state().show_collision);
    EXPECT_TRUE(test::collision_legend(*window)->isHidden());

    QTest::keyClick(test::viewport(*window), Qt::Key_C);
    EXPECT_TRUE(window->view_state().show_collision);
    EXPECT_TRUE(test::command_button(*window, Command::Collision)->isChecked());
    ASSERT_FALSE(test::collision_legend(*window)->isHidden());
    EXPECT_TRUE(test::collision_legend(*window)->text().contains("shadow"));

    QTest::keyClick(test::viewport(*window), Qt::Key_C, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->info().contains("9f.col / kart"); }, 10000)) << window->info().toStdString();
    EXPECT_TRUE(window->info().contains("0 spheres, 0 boxes, 10 faces"));
    const QString legend = test::collision_legend(*window)->text();
    for (const char* material : {"material 1<", "material 4<", "material 21<", "material 45<", "material 50"})
        EXPECT_TRUE(legend.contains(material)) << material;
    EXPECT_FALSE(legend.contains("shadow"));
    test::command_button(*window, Command::NextCollision)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->info().contains("collision: embedded"); }, 10000));

    // A model with no collision: nothing in the info line, no legend, the overlay gone.
    window->step_model(+1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().dff_index() == 1 && !window->session().model_pending(); }, 10000));
    EXPECT_FALSE(window->info().contains("collision")) << window->info().toStdString();
    EXPECT_TRUE(test::collision_legend(*window)->isHidden());
    EXPECT_EQ(window->view()->collision_vertices(), std::make_pair(0, 0));
    window->step_collision(+1);
    EXPECT_EQ(window->status_message(), "No other collision for this model");
    QTest::keyClick(test::viewport(*window), Qt::Key_C);
    QTest::keyClick(test::viewport(*window), Qt::Key_C);
    EXPECT_EQ(window->status_message(), "No collision for this model");

    // Shift+C while the next model is still read says nothing of a collision not known yet.
    window->session().set_model_wait(std::chrono::milliseconds(0));
    window->session().model_loader()->hold(true);
    window->step_model(-1);
    ASSERT_TRUE(window->session().model_pending());
    const QString before = window->status_message();
    QTest::keyClick(test::viewport(*window), Qt::Key_C, Qt::ShiftModifier);
    EXPECT_EQ(window->status_message().toStdString(), before.toStdString());
    window->session().model_loader()->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().model_pending(); }, 10000));
    EXPECT_EQ(window->session().dff_index(), 0);
}

TEST_F(WindowTest, ShortcutsFireWhicheverWidgetHasTheFocus) {
    TempFolder f;
    write_example_dictionaries(f);
    f.write("m1.dff", example_dff());
    f.write("m2.dff", example_dff());
    f.write("m3.dff", example_dff());
    open(f.path());

    QWidget* targets[] = {test::model_list(*window), test::tex_list(*window), test::viewport(*window), test::up_combo(*window),
                          test::only_matching(*window)};
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->metaObject()->className());
        target->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), target);

        window->load_model(0);
        QTest::keyClick(target, Qt::Key_D);
        EXPECT_EQ(window->session().dff_index(), 1);
        QTest::keyClick(target, Qt::Key_A);
        QTest::keyClick(target, Qt::Key_A);
        EXPECT_EQ(window->session().dff_index(), 2);

        QTest::keyClick(target, Qt::Key_S);
        EXPECT_EQ(window->session().txd_index(), 1);
        QTest::keyClick(target, Qt::Key_W);
        QTest::keyClick(target, Qt::Key_W);
        EXPECT_EQ(window->session().txd_index(), 3);

        const bool wire = window->view()->wireframe();
        QTest::keyClick(target, Qt::Key_T);
        EXPECT_NE(window->view()->wireframe(), wire);

        const std::pair<Qt::Key, double> views[] = {{Qt::Key_1, 0},  {Qt::Key_2, 180}, {Qt::Key_3, -90},
                                                    {Qt::Key_4, 90}, {Qt::Key_5, 0},   {Qt::Key_6, -35}};
        for (const auto& [key, yaw] : views) {
            set_camera([](Camera& c) { c.yaw = 999; });
            QTest::keyClick(target, key);
            EXPECT_EQ(window->view()->camera().yaw, yaw);
        }
        EXPECT_EQ(window->view()->camera().pitch, 22);

        const double framed = window->view()->camera().distance;
        set_camera([](Camera& c) {
            c.distance = 777;
            c.pan = {1, 2, 3};
        });
        QTest::keyClick(target, Qt::Key_F);
        EXPECT_EQ(window->view()->camera().distance, framed);
        EXPECT_EQ(window->view()->camera().pan, (Vec3{0, 0, 0}));

        // The keys went to the shortcuts, not to the widget.
        EXPECT_EQ(test::up_combo(*window)->currentText(), "Auto");
        EXPECT_TRUE(test::only_matching(*window)->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), target);
    }

    test::model_list(*window)->setFocus();
    QString title;
    with_modal([&] { QTest::keyClick(test::model_list(*window), Qt::Key_O, Qt::ControlModifier); },
               [&](QWidget* modal) { title = modal->windowTitle(); });
    EXPECT_EQ(title, "Choose a folder of DFF and TXD files");
    EXPECT_EQ(window->session().folder(), path_bytes(f.path()));  // cancelled: nothing changed
}

TEST_F(WindowTest, ViewButtonsWorkWithoutAModel) {
    open();
    const std::pair<const char*, double> buttons[] = {{"Front (1)", 0}, {"Back (2)", 180}, {"Left (3)", -90},
                                                      {"Right (4)", 90}, {"Top (5)", 0},    {"Iso (6)", -35}};
    for (const auto& [label, yaw] : buttons) {
        SCOPED_TRACE(label);
        QPushButton* button = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == label) button = b;
        ASSERT_NE(button, nullptr);
        set_camera([](Camera& c) { c.yaw = 999; });
        button->click();
        EXPECT_EQ(window->view()->camera().yaw, yaw);
    }
    EXPECT_EQ(window->view()->camera().pitch, 22);
    set_camera([](Camera& c) { c.distance = 7; });
    QTest::keyClick(test::viewport(*window), Qt::Key_F);  // no model: nothing to frame
    EXPECT_EQ(window->view()->camera().distance, 7);
    test::up_combo(*window)->setCurrentText("Y");
    test::up_combo(*window)->setCurrentText("Auto");
    EXPECT_EQ(window->view()->up_axis(), UpAxis::z);
    EXPECT_EQ(info(), "");
}

TEST_F(WindowTest, UpAxisBoxHoldsAcrossModelsAndNamesTheAxis) {
    TempFolder f;
    // Characters whose skeletons stand along X; any other model would answer Z.
    f.write("long1.dff", rwtest::build_dff(rwtest::skinned_character()));
    f.write("long2.dff", rwtest::build_dff(rwtest::skinned_character()));
    f.write("long3.dff", simple_dff("t", {3, 1, 1}));
    open(f.path());
    EXPECT_EQ(window->view()->up_axis(), UpAxis::x);
    EXPECT_TRUE(info().endsWith("(X-up)")) << info().toStdString();

    test::up_combo(*window)->setCurrentText("Z");
    EXPECT_EQ(window->view()->up_axis(), UpAxis::z);
    EXPECT_TRUE(info().endsWith("(Z-up)")) << info().toStdString();

    window->step_model(1);
    EXPECT_EQ(window->view()->up_axis(), UpAxis::z);
    EXPECT_TRUE(info().startsWith("long2.dff")) << info().toStdString();
    EXPECT_TRUE(info().endsWith("(Z-up)")) << info().toStdString();

    test::up_combo(*window)->setCurrentText("Auto");
    EXPECT_EQ(window->view()->up_axis(), UpAxis::x);
    EXPECT_TRUE(info().endsWith("(X-up)")) << info().toStdString();
    window->step_model(1);
    EXPECT_EQ(window->view()->up_axis(), UpAxis::z);
}

TEST_F(WindowTest, InternalNameBoxFollowsTheModel) {
    TempFolder f;
    ModelDesc named;
    named.frames = {"root", "body_hi", "wheel", "body_hi"};
    named.geometries.push_back(geometry(8, {0}, {textured("t")}));
    named.geometries.push_back(geometry(8, {0}, {textured("t")}));
    named.geometries.push_back(geometry(8, {0}, {textured("t")}));
    named.atomics = {{1, 0}, {2, 1}, {3, 2}};
    f.write("a.dff", rwtest::build_dff(named));
    f.write("b.dff", simple_dff("t"));
    open(f.path());

    QComboBox* box = test::model_name_combo(*window);
    EXPECT_FALSE(box->isHidden());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "body_hi");
    EXPECT_EQ(box->itemText(1), "wheel");
    EXPECT_EQ(box->currentText(), "body_hi");
    EXPECT_FALSE(test::status(*window)->currentMessage().startsWith("DFF name"));

    box->setCurrentIndex(1);
    EXPECT_EQ(test::status(*window)->currentMessage(), "DFF name: wheel");

    window->step_model(1);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->count(), 0);
}

TEST_F(WindowTest, AboutBoxShowsNameVersionAndVendor) {
    open();
    with_modal([&] { window->show_about(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   ASSERT_NE(box, nullptr);
                   EXPECT_EQ(box->windowTitle(), "About Kolvane");
                   EXPECT_EQ(box->textFormat(), Qt::RichText);
                   EXPECT_EQ(box->text(),
                             "<b>Kolvane</b> 1.1<br><span style='color:#8A9099'>Thessary Studios</span>");
                   EXPECT_TRUE(box->informativeText().startsWith(
                       "A viewer for RenderWare DFF models and TXD texture dictionaries.<br><br>"));
                   EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
               });
}

// Textures panel.

rwtest::TextureDesc solid_texture(const std::string& name, rw::Rgba8 colour, int side = 4) {
    rwtest::Buf rgba;
    for (int i = 0; i < side * side; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
    return rwtest::make_texture(name, "8888", rgba, side, side);
}

QRgb icon_centre(const QListWidgetItem* item) {
    const QImage image = item->icon().pixmap(TILE_THUMB, TILE_THUMB).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST_F(WindowTest, TexturesPanelShowsTilesUsedAndMissingAndFollowsTheDictionary) {
    TempFolder f;
    ModelDesc m;
    m.geometries.push_back(
        geometry(8, {0, 1, 2}, {textured("Brick"), textured("<b>glass</b>"), textured("zebra")}));
    f.write("m.dff", rwtest::build_dff(m));
    rwtest::TextureDesc broken = solid_texture("<b>glass</b>", {1, 2, 3, 255});
    broken.depth = 24;
    f.write("a.txd", rwtest::build_txd({solid_texture("brick", {250, 0, 0, 255}), broken,
                                        solid_texture("roof", {0, 0, 250, 255}, 64)}));
    open(f.path());
    TexturesPanel* panel = test::textures_panel(*window);
    EXPECT_TRUE(panel->isHidden());  // nothing is made until it is asked for
    EXPECT_TRUE(panel->tiles().empty());

    QTest::keyClick(test::model_list(*window), Qt::Key_X);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(test::command_button(*window, Command::TexturesPanel)->isChecked());
    EXPECT_EQ(panel->header->text(), "a.txd:  2 textures, 1 broken, 1 missing");
    const QStringList want = {"brick\n4 x 4  8888\na.txd\nused by model", "roof\n64 x 64  8888\na.txd",
                              "<b>glass</b>\nformat: unsupported pixel format (depth 24)\nused by model",
                              "zebra\nmissing"};
    EXPECT_EQ(rows_of(panel->list), want);
    // A name that looks like markup stays text in the tool tip too.
    EXPECT_TRUE(panel->list->item(2)->toolTip().contains("&lt;b&gt;glass&lt;/b&gt;"));

    // Thumbnails come from the decoded pixels, made off the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->making_thumbnails(), 20000);
    EXPECT_EQ(qRed(icon_centre(panel->list->item(0))), 250);
    EXPECT_EQ(qBlue(icon_centre(panel->list->item(1))), 250);

    // Another dictionary on the view: the panel follows it.
    f.write("b.txd", rwtest::build_txd({solid_texture("zebra", {0, 250, 0, 255})}));
    window->set_folder(f.path());
    const int row = int(std::find(window->session().txd_order().begin(), window->session().txd_order().end(), f.file("b.txd")) -
                        window->session().txd_order().begin());
    test::tex_list(*window)->setCurrentRow(row);
    // b.txd lacks "brick", which a.txd lends; a.txd's "glass" does not decode, so it lends nothing.
    EXPECT_EQ(rows_of(panel->list), (QStringList{"zebra\n4 x 4  8888\nb.txd\nused by model",
                                                 "brick\n4 x 4  8888\nfrom a.txd\nused by model",
                                                 "<b>glass</b>\nmissing"}));

    test::command_button(*window, Command::TexturesPanel)->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(test::command_button(*window, Command::TexturesPanel)->isChecked());
    EXPECT_TRUE(panel->tiles().empty());
}

// The chosen dictionary lacks "rim", which another one lends, and the plate, which none holds:
// the panel says where each texture came from and the info line counts them; the Settings
// dialog's boxes turn the chain and the stand-ins off, are stored, and the model follows at once.
TEST_F(WindowTest, TexturesSayWhereTheyCameFromAndSettingsTurnTheChainOff) {
    TempFolder f;
    ModelDesc m;
    m.geometries.push_back(geometry(8, {0, 1, 2, 3},
                                    {textured("body"), textured("glass"), textured("rim"), textured("carplate")}));
    f.write("car.dff", rwtest::build_dff(m));
    f.write("a.txd", rwtest::build_txd({solid_texture("body", {250, 0, 0, 255}), solid_texture("glass", {0, 0, 250, 255})}));
    f.write("b.txd", rwtest::build_txd({solid_texture("rim", {0, 250, 0, 255})}));
    open(f.path());
    QTest::keyClick(test::model_list(*window), Qt::Key_X);
    TexturesPanel* panel = test::textures_panel(*window);
    const QStringList both = {"body\n4 x 4  8888\na.txd\nused by model", "glass\n4 x 4  8888\na.txd\nused by model",
                              "rim\n4 x 4  8888\nfrom b.txd\nused by model"};
    EXPECT_EQ(rows_of(panel->list), both + QStringList{"carplate\n128 x 32  stand-in\nstand-in\nused by model"});
    EXPECT_TRUE(info().contains("a.txd: 2 textures, 2/4 matched, 1 from elsewhere, 1 stand-in")) << info().toStdString();

    std::unique_ptr<QDialog> dialog = window->make_settings_dialog();
    const auto settle = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!window->session().model_pending(), 20000);
        QCoreApplication::processEvents();
    };
    dialog->findChild<QCheckBox*>("borrowTextures")->click();
    settle();
    EXPECT_EQ(store->value("borrowTextures").toString(), "false");
    EXPECT_EQ(rows_of(panel->list), (QStringList{both[0], both[1], "carplate\n128 x 32  stand-in\nstand-in\nused by model",
                                                 "rim\nmissing"}));
    EXPECT_TRUE(info().contains("a.txd: 2 textures, 2/4 matched, 1 stand-in   missing: rim")) << info().toStdString();

    dialog->findChild<QCheckBox*>("standIns")->click();
    settle();
    EXPECT_EQ(rows_of(panel->list), (QStringList{both[0], both[1], "carplate\nmissing", "rim\nmissing"}));

    // Kept for the next run, and the boxes start from what was kept.
    dialog.reset();  // the window owns it too
    window = std::make_unique<MainWindow>(f.path(), store.get());
    EXPECT_FALSE(window->settings().appearance().borrow_textures);
    EXPECT_FALSE(window->make_settings_dialog()->findChild<QCheckBox*>("standIns")->isChecked());
    EXPECT_TRUE(window->make_settings_dialog()->findChild<QCheckBox*>("shine")->isChecked());
}

TEST_F(WindowTest, SavingATextureWritesWhatTheCliWrites) {
    TempFolder f, out;
    f.write("m.dff", simple_dff("leaf"));
    rwtest::Buf rgba = rwtest::test_pattern(8, 4, 7, true);
    f.write("a.txd", rwtest::build_txd({rwtest::make_texture("Leaf", "DXT5", rgba, 8, 4)}));
    open(f.path());
    window->toggle_textures_panel();
    TexturesPanel* panel = test::textures_panel(*window);
    ASSERT_EQ(panel->list->count(), 1);
    // Laid out once the strip is on screen, so the tile has a place to be clicked.
    QTRY_VERIFY(panel->list->visualItemRect(panel->list->item(0)).isValid());

    QProcess cli;
    cli.start(QString::fromUtf8(KOLVANE_BIN_DIR "/kolvane-cli"),
              {"textures", QString::fromStdString(f.file("a.txd")), out.path() + "/cli"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QFile from_cli(out.path() + "/cli/Leaf.png");
    ASSERT_TRUE(from_cli.open(QIODevice::ReadOnly));

    // Double-click, and the dialog offers the name the CLI chose.
    const QString target = out.path() + "/mine.png";
    QString offered;
    const QPoint tile = panel->list->visualItemRect(panel->list->item(0)).center();
    // A double-click counts on the item its press went to, as with a real mouse.
    QTest::mouseClick(panel->list->viewport(), Qt::LeftButton, {}, tile);
    with_modal([&] { QTest::mouseDClick(panel->list->viewport(), Qt::LeftButton, {}, tile); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   ASSERT_NE(dialog, nullptr);
                   offered = dialog->selectedFiles().value(0);
                   dialog->selectFile(target);
                   QMetaObject::invokeMethod(dialog, "accept");
               });
    EXPECT_TRUE(offered.endsWith("/Leaf.png")) << offered.toStdString();
    QFile mine(target);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), from_cli.readAll());
    EXPECT_EQ(test::status(*window)->currentMessage(), "Saved " + target);

    // A folder that is not there: nothing is written and the failure is said.
    EXPECT_FALSE(panel->save_tile(0, path_bytes(out.path() + "/no/such/x.png")));
    EXPECT_FALSE(QFile::exists(out.path() + "/no/such/x.png"));
}

// Drag and drop, and the command line.

void drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();  // the drop is acted on once the drag has ended
}

TEST_F(WindowTest, DroppedFoldersAndFilesOpenAsTheyWould) {
    TempFolder first, second;
    first.write("a.dff", simple_dff("t"));
    second.write("x.dff", simple_dff("t"));
    second.write("y.dff", simple_dff("t"));
    second.write("p.txd", txd_of({"t"}));
    second.write("q.txd", txd_of({"t", "u"}));
    second.write("notes.txt", not_rw("x"));
    open(first.path());

    drop(window.get(), {QUrl::fromLocalFile(second.path())});
    EXPECT_EQ(window->session().folder(), path_bytes(second.path()));
    EXPECT_EQ(window->session().model()->name, "x.dff");

    drop(window.get(), {QUrl::fromLocalFile(first.path() + "/a.dff")});
    EXPECT_EQ(window->session().folder(), path_bytes(first.path()));
    EXPECT_EQ(window->session().model()->name, "a.dff");

    // A model of another folder opens that folder with the model on screen, not the first.
    drop(window.get(), {QUrl::fromLocalFile(second.path() + "/y.dff")});
    EXPECT_EQ(window->session().folder(), path_bytes(second.path()));
    EXPECT_EQ(window->session().model()->name, "y.dff");
    EXPECT_EQ(test::model_list(*window)->currentRow(), 1);

    const std::string applied = window->view_state().texdict->path;
    const std::string other = applied == second.file("p.txd") ? second.file("q.txd") : second.file("p.txd");
    drop(window.get(), {QUrl::fromLocalFile(QString::fromStdString(other))});
    EXPECT_EQ(window->view_state().texdict->path, other);
    EXPECT_EQ(window->session().model()->name, "y.dff");

    drop(window.get(), {QUrl::fromLocalFile(second.path() + "/notes.txt")});
    EXPECT_EQ(test::status(*window)->currentMessage(), "Not a folder, archive, model or dictionary: " + second.path() + "/notes.txt");
    drop(window.get(), {QUrl::fromLocalFile(second.path() + "/gone")});
    EXPECT_EQ(test::status(*window)->currentMessage(), "No such file or folder: " + second.path() + "/gone");
    EXPECT_EQ(window->session().folder(), path_bytes(second.path()));
    EXPECT_EQ(window->session().model()->name, "y.dff");

    // Named on the command line, a model file is opened as its drop would be.
    EXPECT_EQ(choose_start_file({"kolvane", first.path() + "/a.dff"}), first.path() + "/a.dff");
    EXPECT_EQ(choose_start_file({"kolvane", second.path() + "/notes.txt"}), "");
    EXPECT_EQ(choose_start_file({"kolvane", second.path()}), "");
    EXPECT_EQ(choose_start_file({"kolvane"}), "");
}

// Recent folders.

TEST_F(WindowTest, RecentFoldersNewestFirstEightAtMostAndKeptAcrossRuns) {
    std::vector<std::unique_ptr<TempFolder>> folders;
    for (int i = 0; i < 10; ++i) folders.push_back(std::make_unique<TempFolder>());
    open();
    EXPECT_TRUE(test::recent_button(*window)->isHidden());  // nothing opened yet: the toolbar as always
    for (const auto& f : folders) ASSERT_TRUE(window->set_folder(f->path()));
    ASSERT_TRUE(window->set_folder(folders[4]->path()));  // opened again: moves to the front

    QStringList want = {folders[4]->path()};
    for (int i = 9; want.size() < 8; --i) {
        if (i != 4) want << folders[std::size_t(i)]->path();
    }
    EXPECT_EQ(window->settings().recent_folders(), want);

    // A new run reads the same store; a folder that vanished is greyed out, and picking one opens it.
    window.reset();
    const QString gone = want[1];
    folders[9].reset();
    open();
    EXPECT_FALSE(test::recent_button(*window)->isHidden());
    QMenu* menu = test::recent_button(*window)->menu();
    emit menu->aboutToShow();
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) break;
        shown << action->toolTip();
        EXPECT_EQ(action->isEnabled(), action->toolTip() != gone) << action->toolTip().toStdString();
    }
    EXPECT_EQ(shown, want);
    menu->actions().at(2)->trigger();
    EXPECT_EQ(window->session().folder(), path_bytes(want[2]));
    EXPECT_EQ(window->settings().recent_folders().front(), want[2]);
}

// IMG archives.

// What stepping through the open models shows: each model's name, its ranked dictionaries by
// file name with the applied one marked, and the info line.
QStringList walk_models(MainWindow& w) {
    QStringList seen;
    for (std::size_t i = 0; i < w.session().dffs().size(); ++i) {
        if (i > 0) w.step_model(+1);
        seen << QString::fromStdString(w.session().model()->name) + " | " + rows_of(test::tex_list(w)).join(",") + " | " +
                    QString::number(w.session().txd_index()) + " | " + w.info();
    }
    return seen;
}

TEST_F(WindowTest, AnArchiveOpensByDropCommandLineAndDialogAndBrowsesAsItsFiles) {
    TempFolder f, packs;
    f.write("a.dff", example_dff());
    f.write("b.dff", simple_dff("roof_tiles"));
    f.write("C.DFF", simple_dff("grass"));
    write_example_dictionaries(f);
    const std::string v2 = packs.file("pack.img");
    rwtest::write_file(v2, rwtest::build_img_v2(rwtest::img_of_folder(path_bytes(f.path()))));
    const rwtest::ImgPair pair = rwtest::build_img_v1(rwtest::img_of_folder(path_bytes(f.path())));
    rwtest::write_file(packs.file("old.dir"), pair.dir);
    rwtest::write_file(packs.file("old.img"), pair.img);

    open(f.path());
    const QStringList from_folder = walk_models(*window);
    ASSERT_EQ(from_folder.size(), 3);

    // Dropped, a version 2 archive opens as a folder would: same models, same ranking, same steps.
    drop(window.get(), {QUrl::fromLocalFile(QString::fromStdString(v2))});
    EXPECT_EQ(window->session().folder(), v2);
    EXPECT_EQ(window->windowTitle(), "Kolvane  -  " + QDir(packs.path()).dirName() + "/pack.img");
    EXPECT_EQ(test::folder_label(*window)->toolTip(), QString::fromStdString(v2));
    EXPECT_EQ(rows_of(test::model_list(*window)), (QStringList{"C.DFF", "a.dff", "b.dff"}));
    EXPECT_EQ(walk_models(*window), from_folder);

    // Named on the command line: an archive, a version 1 pair by either file, an entry of one.
    for (const std::string& archive : {v2, packs.file("old.img"), packs.file("old.dir")}) {
        SCOPED_TRACE(archive);
        open();
        ASSERT_TRUE(open_from_arguments(*window, {"kolvane", QString::fromStdString(archive)}, "", ""));
        EXPECT_EQ(window->session().folder(), archive);
        EXPECT_EQ(walk_models(*window), from_folder);
    }
    open();
    ASSERT_TRUE(open_from_arguments(*window, {"kolvane", QString::fromStdString(v2 + "/b.dff")}, "", ""));
    EXPECT_EQ(window->session().folder(), v2);
    EXPECT_EQ(window->session().model()->name, "b.dff");
    EXPECT_FALSE(open_from_arguments(*window, {"kolvane", QString::fromStdString(v2 + "/gone.dff")}, "", ""));

    // "Open archive" offers .img files and opens the one picked.
    open(f.path());
    with_modal([&] { window->findChild<QPushButton*>("openArchive")->click(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   ASSERT_NE(dialog, nullptr);
                   EXPECT_EQ(dialog->nameFilters(), QStringList{"IMG archives (*.img)"});
                   dialog->selectFile(QString::fromStdString(v2));
                   QMetaObject::invokeMethod(dialog, "accept");
               });
    EXPECT_EQ(window->session().folder(), v2);
    EXPECT_EQ(window->settings().recent_folders().mid(0, 2), (QStringList{QString::fromStdString(v2), f.path()}));
    emit test::recent_button(*window)->menu()->aboutToShow();
    EXPECT_TRUE(test::recent_button(*window)->menu()->actions().at(0)->isEnabled());

    // An archive that does not read changes nothing.
    packs.write("bad.img", not_rw("VER3 not an archive"));
    with_modal([&] { EXPECT_FALSE(window->set_folder(packs.path() + "/bad.img")); },
               [&](QWidget* modal) { EXPECT_NE(qobject_cast<QMessageBox*>(modal), nullptr); });
    EXPECT_EQ(window->session().folder(), v2);
}

TEST_F(WindowTest, AFolderOfArchivesNamesThemWithoutListingTheirEntries) {
    TempFolder f;
    f.write("a.dff", simple_dff("t"));
    f.write("a.txd", txd_of({"t"}));
    rwtest::write_file(f.file("gta3.img"), rwtest::build_img_v2(rwtest::img_of({{"inside.dff", simple_dff("t")}})));
    open(f.path());
    EXPECT_EQ(rows_of(test::model_list(*window)), QStringList{"a.dff"});
    EXPECT_EQ(window->session().txds(), std::vector<std::string>{f.file("a.txd")});
    EXPECT_EQ(test::status(*window)->currentMessage().toStdString(), archives_line({f.file("gta3.img")}));
    // A folder without archives says nothing of them.
    TempFolder plain;
    plain.write("a.dff", simple_dff("t"));
    window->set_folder(plain.path());
    EXPECT_FALSE(test::status(*window)->currentMessage().contains("archive"));
}

}  // namespace

// A vehicle: P shows its damaged and low-detail parts and hides them again, V cycles the vertex
// colours, and the body colours chosen in Settings paint it, are stored and come back.
TEST_F(WindowTest, VehiclePartsColoursAndPaint) {
    TempFolder f;
    f.write("kart.dff", rwtest::build_dff(rwtest::vehicle_model()));
    open(f.path());
    EXPECT_EQ(window->view()->up_axis(), UpAxis::z);
    const std::size_t shown = window->view()->batches().size();
    ASSERT_GT(shown, 0u);

    QTest::keyClick(test::viewport(*window), Qt::Key_P);
    EXPECT_TRUE(test::command_button(*window, Command::AllParts)->isChecked());
    EXPECT_GT(window->view()->batches().size(), shown);
    test::command_button(*window, Command::AllParts)->click();
    EXPECT_FALSE(test::command_button(*window, Command::AllParts)->isChecked());
    EXPECT_EQ(window->view()->batches().size(), shown);

    EXPECT_EQ(window->view()->state().vertex_colours, VertexColours::off);
    QTest::keyClick(test::viewport(*window), Qt::Key_V);
    EXPECT_EQ(window->view()->state().vertex_colours, VertexColours::day);
    EXPECT_TRUE(test::command_button(*window, Command::VertexColours)->text().startsWith("Colours: day"));
    QTest::keyClick(test::viewport(*window), Qt::Key_V);
    QTest::keyClick(test::viewport(*window), Qt::Key_V);
    EXPECT_EQ(window->view()->state().vertex_colours, VertexColours::off);

    // The roof is the secondary paint: seen from the top, the middle of the view is that colour, lit.
    window->set_body_colours({200, 20, 20, 255}, {10, 30, 220, 255});
    test::viewport(*window)->set_view(ViewName::top);
    const QImage top = test::viewport(*window)->grabFramebuffer();
    const QRgb middle = top.pixel(top.width() / 2, top.height() / 2);
    EXPECT_GT(qBlue(middle), 90) << std::hex << middle;
    EXPECT_LT(qRed(middle), 20) << std::hex << middle;
    EXPECT_LT(qGreen(middle), 40) << std::hex << middle;

    EXPECT_EQ(store->value("bodySecondary").toString(), "10,30,220");
    window.reset();
    open(f.path());
    EXPECT_EQ(window->session().place_options().body.primary, (rw::Rgba8{200, 20, 20, 255}));
    EXPECT_EQ(window->session().place_options().body.secondary, (rw::Rgba8{10, 30, 220, 255}));
}
