// Exporting the highlighted model and the applied dictionary: the name dialog's field rules, the
// replace question, the copies themselves and every way the export can stop. The application
// folder is a temporary directory, never the folder of the test binary, and every modal box is
// answered from a timer as a user would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rw/model.h"
#include "rw/texture_dict.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "rw/collision.h"
#include "fixtures/txd_writer.h"
#include "app/export_controller.h"
#include "app/main_window.h"
#include "app/window_parts.h"
#include "session/paths.h"
#include "app/textures_panel.h"
#include "render/thumbnail_renderer.h"
#include "render/thumbnail_service.h"
#include "session/catalogue.h"
#include "session/thumbnail_cache.h"
#include "session/texture_indexer.h"

namespace {

using namespace kolvane;

// ---- fixtures ------------------------------------------------------------------------------

// One textured triangle; `frame` becomes the model's internal name when given.
rwtest::Buf triangle_dff(const std::string& frame = "") {
    rwtest::ModelDesc m;
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {rwtest::MaterialDesc{{255, 255, 255, 255}, "brick", "", true}};
    m.geometries.push_back(g);
    if (!frame.empty()) {
        m.frames = {frame};
        m.atomics = {{0, 0}};
    }
    return rwtest::build_dff(m);
}

rwtest::Buf brick_txd(std::uint32_t seed) {
    return rwtest::build_txd({rwtest::make_texture("brick", "8888", rwtest::test_pattern(4, 4, seed, false), 4, 4)});
}

bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void set_mtime(const std::string& path, std::time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// ---- answering modal boxes -------------------------------------------------------------------

struct Seen {
    QString title;
    QString text;  // a message box's text; empty for other dialogs
};

using Handler = std::function<void(QWidget*)>;

// Runs `trigger` and hands each modal widget it opens, in order, to the next handler, which
// must close it. A modal beyond the handlers fails the test and is rejected, so nothing hangs.
std::vector<Seen> answer_modals(const std::function<void()>& trigger, std::vector<Handler> handlers) {
    std::vector<Seen> seen;
    QPointer<QWidget> last;
    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last.data() || !modal->isVisible()) return;
        last = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.push_back({modal->windowTitle(), box != nullptr ? box->text() : QString()});
        if (next < handlers.size()) {
            handlers[next++](modal);
            return;
        }
        ADD_FAILURE() << "unexpected modal: " << modal->windowTitle().toStdString() << " / "
                      << seen.back().text.toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    poll.start();
    trigger();
    poll.stop();
    EXPECT_EQ(next, handlers.size()) << "fewer modals than expected";
    return seen;
}

Handler press(QMessageBox::StandardButton which) {
    return [which](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->button(which), nullptr);
        box->button(which)->click();
    };
}

// The export dialog: `edit` may change its fields before OK (or Cancel, when `ok` is false).
Handler name_dialog(std::function<void(QDialog&)> edit = {}, bool ok = true) {
    return [edit, ok](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(qobject_cast<QMessageBox*>(modal), nullptr);
        if (edit) edit(*dialog);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    };
}

Handler name_dialog_typing(const QString& name) {
    return name_dialog([name](QDialog& d) { d.findChild<QLineEdit*>("exportName")->setText(name); });
}

// ---- the window ------------------------------------------------------------------------------

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_settings_dir.isValid());
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(cache.isValid());
        store = std::make_unique<QSettings>(_settings_dir.filePath("kolvane.ini"), QSettings::IniFormat);
        ASSERT_TRUE(documents.isValid());
        ExportController::app_root_override = root.path();
        ExportController::documents_override = documents.path();
        export_dir = path_bytes(root.path()) + "/Export";
    }
    void TearDown() override {
        window.reset();
        store.reset();
        ExportController::app_root_override.clear();
        ExportController::documents_override.clear();
    }

    std::string in_cache(const std::string& name) const { return path_bytes(cache.path()) + "/" + name; }
    std::string exported(const std::string& name) const { return export_dir + "/" + name; }

    MainWindow& open(const QString& folder) {
        window = std::make_unique<MainWindow>(folder, store.get());
        return *window;
    }

    std::vector<Seen> run_export(std::vector<Handler> handlers) {
        return answer_modals([&] { window->export_selected_pair(); }, std::move(handlers));
    }

    QString message() const { return test::status(*window)->currentMessage(); }

    QTemporaryDir root;   // stands for the folder of the program
    QTemporaryDir documents;  // stands for the user's documents folder
    QTemporaryDir cache;  // the folder being browsed
    std::string export_dir;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<MainWindow> window;

private:
    QTemporaryDir _settings_dir;
};

// ---- the name dialog -------------------------------------------------------------------------

TEST_F(ExportTest, NameDialogFieldRules) {
    open(QString());
    const auto dialog = window->exports().make_export_dialog("crane");
    EXPECT_EQ(dialog->windowTitle(), "Export selected pair");
    EXPECT_EQ(dialog->parentWidget(), window.get());
    auto* name = dialog->findChild<QLineEdit*>("exportName");
    auto* same = dialog->findChild<QCheckBox*>("sameName");
    auto* dff = dialog->findChild<QLineEdit*>("dffName");
    auto* txd = dialog->findChild<QLineEdit*>("txdName");
    ASSERT_TRUE(name && same && dff && txd);

    auto* form = dialog->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    const auto label_of = [&](QWidget* field) {
        auto* label = qobject_cast<QLabel*>(form->labelForField(field));
        return label != nullptr ? label->text() : QString();
    };
    EXPECT_EQ(label_of(name), "Name");
    EXPECT_EQ(label_of(same), "");
    EXPECT_EQ(label_of(dff), ".dff name");
    EXPECT_EQ(label_of(txd), ".txd name");
    EXPECT_EQ(same->text(), "Use the same name for both files");
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>()->standardButtons(),
              QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // At start: the default everywhere, the box checked, the two per-file fields disabled.
    EXPECT_TRUE(same->isChecked());
    for (QLineEdit* field : {name, dff, txd}) EXPECT_EQ(field->text(), "crane");
    EXPECT_TRUE(name->isEnabled());
    EXPECT_FALSE(dff->isEnabled());
    EXPECT_FALSE(txd->isEnabled());

    // Checked: every change of Name goes to both.
    name->setText("truck");
    EXPECT_EQ(dff->text(), "truck");
    EXPECT_EQ(txd->text(), "truck");

    // Unchecked: enabled, text kept, edited apart, and Name no longer reaches them.
    same->setChecked(false);
    EXPECT_TRUE(dff->isEnabled());
    EXPECT_TRUE(txd->isEnabled());
    EXPECT_EQ(dff->text(), "truck");
    dff->setText("body");
    txd->setText("paint");
    name->setText("van");
    EXPECT_EQ(dff->text(), "body");
    EXPECT_EQ(txd->text(), "paint");

    // Checked again: disabled, and both take Name's text, losing the edits.
    same->setChecked(true);
    EXPECT_FALSE(dff->isEnabled());
    EXPECT_FALSE(txd->isEnabled());
    EXPECT_EQ(dff->text(), "van");
    EXPECT_EQ(txd->text(), "van");
}

TEST(ExportFileNames, StemsFromTheFieldsWithTheDefaultAsFallback) {
    struct Case {
        const char* what;
        bool same;
        std::string name, dff, txd;
        std::string want_dff, want_txd;
    };
    const Case cases[] = {
        {"one name for both", true, "truck", "x", "y", "truck.dff", "truck.txd"},
        {"a typed extension is dropped", true, "truck.dff", "", "", "truck.dff", "truck.txd"},
        {"blanks and dots only: the default", true, " . .. ", "x", "y", "crane.dff", "crane.txd"},
        {"empty: the default", true, "", "x", "y", "crane.dff", "crane.txd"},
        {"no way out of the folder", true, "../../etc/passwd", "", "", "_.._etc_passwd.dff", "_.._etc_passwd.txd"},
        {"apart", false, "ignored", "body", "paint", "body.dff", "paint.txd"},
        {"apart, one emptied", false, "ignored", "", "paint", "crane.dff", "paint.txd"},
        {"apart, unsafe characters", false, "", "a:b", "c|d?", "a_b.dff", "c_d_.txd"},
        {"cut to fit the file system", true, std::string(300, 'x'), "", "", std::string(251, 'x') + ".dff",
         std::string(251, 'x') + ".txd"},
        {"never cut inside a character", false, "", std::string(250, 'a') + "\xC3\xA9", std::string(250, 'y'),
         std::string(250, 'a') + ".dff", std::string(250, 'y') + ".txd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto names = export_file_names(c.same, c.name, c.dff, c.txd, "crane");
        EXPECT_EQ(names.first, c.want_dff);
        EXPECT_EQ(names.second, c.want_txd);
    }
}

TEST_F(ExportTest, DefaultNameComesFromTheModel) {
    struct Case {
        const char* what;
        std::string file;
        rwtest::Buf bytes;
        QString want;
    };
    const Case cases[] = {
        {"first internal name, made safe", "1a2b.dff", triangle_dff("Big:Crane"), "Big_Crane"},
        {"no internal name: the file's stem", "3c4d.dff", triangle_dff(), "3c4d"},
        {"failed to read: the file's stem", "5e6f.dff", rwtest::Buf{'n', 'o', 'p', 'e'}, "5e6f"},
    };
    rwtest::write_file(in_cache("t.txd"), brick_txd(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rwtest::write_file(in_cache(c.file), c.bytes);
    }
    open(cache.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at = std::find(window->session().dffs().begin(), window->session().dffs().end(), in_cache(c.file));
        ASSERT_NE(at, window->session().dffs().end());
        window->load_model(int(at - window->session().dffs().begin()));
        QString offered;
        run_export({name_dialog([&](QDialog& d) { offered = d.findChild<QLineEdit*>("exportName")->text(); }, false)});
        EXPECT_EQ(offered, c.want);
    }
}

// ---- copying -------------------------------------------------------------------------------

TEST_F(ExportTest, CopiesTheHighlightedPairKeepingBytesTimesAndPermissions) {
    rwtest::write_file(in_cache("a1.dff"), triangle_dff("tower"));
    rwtest::write_file(in_cache("b2.txd"), brick_txd(1));
    rwtest::write_file(in_cache("c3.txd"), brick_txd(2));
    ASSERT_EQ(::chmod(in_cache("a1.dff").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(in_cache("c3.txd").c_str(), 0754), 0);
    set_mtime(in_cache("a1.dff"), 1000000000, 123456789);
    set_mtime(in_cache("c3.txd"), 1100000000, 987654321);
    open(cache.path());
    ASSERT_EQ(window->session().txd_order().size(), 2u);
    // Picked by hand: the export takes the dictionary applied last, not the first ranked.
    const int picked = window->session().txd_order()[0] == in_cache("c3.txd") ? 0 : 1;
    window->apply_texture(picked);

    const auto seen = run_export({name_dialog_typing("  Old Tower.dff ")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Export selected pair");

    const std::pair<std::string, std::string> pairs[] = {{"a1.dff", "Old Tower.dff"}, {"c3.txd", "Old Tower.txd"}};
    for (const auto& [source, copy] : pairs) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(read_bytes(exported(copy)), read_bytes(in_cache(source)));
        const struct stat from = stat_of(in_cache(source)), to = stat_of(exported(copy));
        EXPECT_EQ(to.st_mode & 07777, from.st_mode & 07777);
        EXPECT_EQ(to.st_mtim.tv_sec, from.st_mtim.tv_sec);
        EXPECT_EQ(to.st_mtim.tv_nsec, from.st_mtim.tv_nsec);
    }
    EXPECT_EQ(message(), "Exported Old Tower.dff, Old Tower.txd to " + QDir::toNativeSeparators(root.path() + "/Export"));

    // The pair opens from its new home.
    const rw::Model model(exported("Old Tower.dff"));
    EXPECT_EQ(model.error, "");
    EXPECT_EQ(model.display_names(), std::vector<std::string>{"tower"});
    const rw::TextureDict dict(exported("Old Tower.txd"));
    EXPECT_EQ(dict.error, "");
    ASSERT_EQ(dict.textures.size(), 1u);
    EXPECT_EQ(dict.textures[0].name, "brick");
}

// The collision applied to the model goes along as STEM.col, the entry's own bytes; a model
// without collision gets none (the test above).
TEST_F(ExportTest, TheAppliedCollisionGoesAlongAsAColFile) {
    rwtest::write_file(in_cache("a1.dff"), triangle_dff("tower"));
    rwtest::write_file(in_cache("b2.txd"), brick_txd(1));
    const rwtest::ColDesc tower = rwtest::building_collision("tower", {1, 1, 2});
    rwtest::write_file(in_cache("c3.col"), rwtest::col_file({rwtest::building_collision("shed", {4, 4, 2}), tower}));
    open(cache.path());
    ASSERT_TRUE(window->session().collision() && window->session().collision()->applied());

    ASSERT_EQ(run_export({name_dialog_typing("Tower")}).size(), 1u);
    EXPECT_EQ(message(), "Exported Tower.dff, Tower.txd, Tower.col to " + QDir::toNativeSeparators(root.path() + "/Export"));
    const rwtest::Buf entry = rwtest::col_entry(tower);
    EXPECT_EQ(read_bytes(exported("Tower.col")), std::string(entry.begin(), entry.end()));
    const rw::ColFile col(exported("Tower.col"));
    ASSERT_EQ(col.entries.size(), 1u);
    EXPECT_EQ(col.entries[0].name, "tower");
    EXPECT_EQ(col.entries[0].error, "");

    // A second export asks before replacing all three.
    const auto seen = run_export({name_dialog_typing("Tower"), press(QMessageBox::No)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].text.contains("Tower.col"));
}

// The applied dictionary lacks "glass", which another one lends: with "merge" ticked the one
// .txd written holds both, the lent texture's chunk copied byte for byte; unticked it is the
// applied dictionary's copy.
TEST_F(ExportTest, MergedExportWritesOneDictionaryWithWhatTheChainLends) {
    rwtest::ModelDesc m;
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    g.triangles = {{0, 1, 2, 0}, {1, 3, 2, 1}, {0, 3, 2, 2}, {0, 1, 3, 3}};
    for (const char* name : {"brick", "door", "window", "glass"})
        g.materials.push_back(rwtest::MaterialDesc{{255, 255, 255, 255}, name, "", true});
    m.geometries.push_back(g);
    rwtest::write_file(in_cache("m.dff"), rwtest::build_dff(m));
    const auto texture = [](const char* name, std::uint32_t seed) {
        return rwtest::make_texture(name, "8888", rwtest::test_pattern(4, 4, seed, false), 4, 4);
    };
    rwtest::write_file(in_cache("a.txd"),
                       rwtest::build_txd({texture("brick", 1), texture("door", 2), texture("window", 5)}));
    rwtest::write_file(in_cache("b.txd"), rwtest::build_txd({texture("glass", 3), texture("brick", 4)}));
    open(cache.path());
    ASSERT_EQ(window->session().txd_order().front(), in_cache("a.txd"));

    const auto merge = [](bool on) {
        return name_dialog([on](QDialog& d) {
            d.findChild<QLineEdit*>("exportName")->setText(on ? "merged" : "plain");
            d.findChild<QCheckBox*>("mergeDictionary")->setChecked(on);
        });
    };
    run_export({merge(true)});
    EXPECT_TRUE(message().startsWith("Exported merged.dff, merged.txd (1 borrowed textures merged)")) << message().toStdString();
    const rw::TextureDict merged(exported("merged.txd"));
    ASSERT_EQ(merged.error, "");
    std::vector<std::string> names;
    for (const rw::Texture& t : merged.textures) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"brick", "door", "window", "glass"}));
    const rw::TextureDict lender(in_cache("b.txd"));
    EXPECT_EQ(merged.textures[3].rgba, lender.textures[0].rgba);
    EXPECT_EQ(merged.textures[0].rgba, rw::TextureDict(in_cache("a.txd")).textures[0].rgba);  // the applied one wins

    run_export({merge(false)});
    EXPECT_EQ(read_bytes(exported("plain.txd")), read_bytes(in_cache("a.txd")));
}

TEST_F(ExportTest, ReplaceQuestionNamesTheExistingFiles) {
    rwtest::write_file(in_cache("m.dff"), triangle_dff());
    rwtest::write_file(in_cache("t.txd"), brick_txd(1));
    open(cache.path());
    run_export({name_dialog_typing("pair")});
    ASSERT_TRUE(exists(exported("pair.dff")) && exists(exported("pair.txd")));

    // Both exist: "files", the model's name first; Yes replaces both.
    write_text(exported("pair.dff"), "stale");
    write_text(exported("pair.txd"), "stale");
    auto seen = run_export({name_dialog_typing("pair"), press(QMessageBox::Yes)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Kolvane");
    EXPECT_EQ(seen[1].text, "Replace existing exported files?\npair.dff\npair.txd");
    EXPECT_EQ(read_bytes(exported("pair.dff")), read_bytes(in_cache("m.dff")));
    EXPECT_EQ(read_bytes(exported("pair.txd")), read_bytes(in_cache("t.txd")));

    // One exists: "file" and that name; No copies nothing and says nothing.
    test::status(*window)->clearMessage();
    ASSERT_EQ(std::remove(exported("pair.dff").c_str()), 0);
    write_text(exported("pair.txd"), "stale");
    seen = run_export({name_dialog_typing("pair"), press(QMessageBox::No)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Replace existing exported file?\npair.txd");
    EXPECT_FALSE(exists(exported("pair.dff")));
    EXPECT_EQ(read_bytes(exported("pair.txd")), "stale");
    EXPECT_EQ(message(), "");
}

TEST_F(ExportTest, CancelledDialogCopiesNothingButLeavesTheFolder) {
    rwtest::write_file(in_cache("m.dff"), triangle_dff());
    rwtest::write_file(in_cache("t.txd"), brick_txd(1));
    open(cache.path());
    test::status(*window)->clearMessage();
    ASSERT_FALSE(exists(export_dir));
    run_export({name_dialog({}, false)});
    EXPECT_TRUE(QDir(root.path() + "/Export").exists());
    EXPECT_TRUE(QDir(root.path() + "/Export").isEmpty());
    EXPECT_EQ(message(), "");
}

// ---- failures --------------------------------------------------------------------------------

TEST_F(ExportTest, AskingForAModelThenForADictionary) {
    const auto expect_notice = [&](const QString& text) {
        const auto seen = run_export({press(QMessageBox::Ok)});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Kolvane");
        EXPECT_EQ(seen[0].text, text);
        EXPECT_FALSE(exists(export_dir));
    };
    open(QString());
    expect_notice("Select a model first.");

    // Dictionaries alone: the models are asked for first.
    rwtest::write_file(in_cache("t.txd"), brick_txd(1));
    window->set_folder(cache.path());
    expect_notice("Select a model first.");

    // A model in a folder without dictionaries: nothing is ranked.
    QTemporaryDir other;
    rwtest::write_file(path_bytes(other.path()) + "/m.dff", triangle_dff());
    window->set_folder(other.path());
    ASSERT_TRUE(window->session().txd_order().empty());
    expect_notice("Select a texture dictionary first.");
}

TEST_F(ExportTest, CopyOntoItsOwnSourceWarnsAndLeavesItUnchanged) {
    // The folder being browsed is the Export folder itself, and the name is the model's own.
    ASSERT_TRUE(QDir(root.path()).mkdir("Export"));
    rwtest::write_file(exported("m.dff"), triangle_dff());
    rwtest::write_file(exported("t.txd"), brick_txd(1));
    set_mtime(exported("m.dff"), 1000000000, 5);
    const std::string before = read_bytes(exported("m.dff"));
    open(root.path() + "/Export");
    test::status(*window)->clearMessage();

    const auto seen = run_export({name_dialog(), press(QMessageBox::Yes), press(QMessageBox::Ok)});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, "Replace existing exported file?\nm.dff");
    EXPECT_EQ(seen[2].title, "Kolvane");
    EXPECT_TRUE(seen[2].text.startsWith("Could not export m.dff:\n")) << seen[2].text.toStdString();
    EXPECT_EQ(read_bytes(exported("m.dff")), before);
    EXPECT_EQ(stat_of(exported("m.dff")).st_mtim.tv_nsec, 5);
    // The export ended at the model: the dictionary was not copied and no success was claimed.
    EXPECT_FALSE(exists(exported("m.txd")));
    EXPECT_EQ(message(), "");
}

TEST_F(ExportTest, AFifoDictionaryFailsTheExportWithoutHalfAPair) {
    rwtest::write_file(in_cache("m.dff"), triangle_dff());
    ASSERT_EQ(::mkfifo(in_cache("f.txd").c_str(), 0600), 0);
    open(cache.path());
    ASSERT_EQ(window->session().txd_order(), std::vector<std::string>{in_cache("f.txd")});
    test::status(*window)->clearMessage();

    const auto seen = run_export({name_dialog(), press(QMessageBox::Ok)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].text.startsWith("Could not export m.txd:\n")) << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text.endsWith("is not a regular file")) << seen[1].text.toStdString();
    EXPECT_TRUE(QDir(root.path() + "/Export").isEmpty());  // no model without its dictionary
    EXPECT_EQ(message(), "");
}

TEST_F(ExportTest, ExportFolderThatCannotBeMadeWarnsBeforeTheDialog) {
    write_text(export_dir, "a file in the way");
    rwtest::write_file(in_cache("m.dff"), triangle_dff());
    rwtest::write_file(in_cache("t.txd"), brick_txd(1));
    open(cache.path());
    test::status(*window)->clearMessage();

    const auto seen = run_export({press(QMessageBox::Ok)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Kolvane");
    const QString folder = QDir::toNativeSeparators(root.path() + "/Export");
    EXPECT_TRUE(seen[0].text.startsWith("Could not create the folder " + folder + ":\n")) << seen[0].text.toStdString();
    EXPECT_EQ(read_bytes(export_dir), "a file in the way");
    EXPECT_EQ(message(), "");
}

// ---- where the copies go --------------------------------------------------------------------

TEST(ExportFolder, BesideAWritableProgramOtherwiseInTheDocuments) {
    const struct {
        const char* program;
        bool writable;
        const char* documents;
        const char* want;
    } cases[] = {
        {"/opt/kolvane", true, "/home/u/Documents", "/opt/kolvane/Export"},
        {"/usr/bin", false, "/home/u/Documents", "/home/u/Documents/Kolvane Export"},
        {"/usr/bin", false, "/home/u/Documents/", "/home/u/Documents/Kolvane Export"},
        // No documents folder at all: the folder beside the program, whose making then fails.
        {"/usr/bin", false, "", "/usr/bin/Export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(export_folder_for(c.program, c.writable, c.documents), c.want);
    }
}

// A program folder nobody can write to, whoever runs the tests: it lies under a plain file.
class InstalledExportTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        write_text(path_bytes(root.filePath("file")), "not a folder");
        ExportController::app_root_override = root.filePath("file/bin");
        rwtest::write_file(in_cache("m.dff"), triangle_dff("crane"));
        rwtest::write_file(in_cache("t.txd"), brick_txd(1));
        open(cache.path());
    }
};

TEST_F(InstalledExportTest, CopiesGoToTheDocumentsFolderAndTheMessageSaysWhere) {
    // A documents folder that does not exist yet is made with the export folder.
    ExportController::documents_override = documents.filePath("Documents");
    const QString folder = documents.filePath("Documents/Kolvane Export");
    EXPECT_EQ(ExportController::export_folder(), folder);

    run_export({name_dialog()});
    for (const std::string copy : {"crane.dff", "crane.txd"}) {
        SCOPED_TRACE(copy);
        EXPECT_TRUE(exists(path_bytes(folder) + "/" + copy));
    }
    EXPECT_EQ(message(), "Exported crane.dff, crane.txd to " + QDir::toNativeSeparators(folder));
    EXPECT_FALSE(exists(path_bytes(root.filePath("file/bin"))));
}

TEST_F(InstalledExportTest, DocumentsFolderThatCannotBeMadeWarnsBeforeTheDialog) {
    write_text(path_bytes(documents.filePath("Documents")), "a file where the folder should be");
    ExportController::documents_override = documents.filePath("Documents");
    test::status(*window)->clearMessage();

    const auto seen = run_export({press(QMessageBox::Ok)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Kolvane");
    const QString folder = QDir::toNativeSeparators(documents.filePath("Documents/Kolvane Export"));
    EXPECT_TRUE(seen[0].text.startsWith("Could not create the folder " + folder + ":\n")) << seen[0].text.toStdString();
    EXPECT_EQ(message(), "");
}

}  // namespace

// ---- glTF ------------------------------------------------------------------------------------

class GltfExportTest : public ExportTest {
protected:
    // Runs the button's export, answering its modals, and waits for the worker when it started.
    std::vector<Seen> run_gltf(std::vector<Handler> handlers, bool writes) {
        QSignalSpy done(&window->exports(), &ExportController::gltf_export_finished);
        auto seen = answer_modals([&] { window->export_gltf(); }, std::move(handlers));
        if (writes) {
            EXPECT_TRUE(done.count() > 0 || done.wait(120000));
        }
        return seen;
    }
    static Handler gltf_dialog(const QString& name) {
        return name_dialog([name](QDialog& d) { d.findChild<QLineEdit*>("gltfName")->setText(name); });
    }
};

TEST_F(GltfExportTest, WritesTheModelWithItsDictionaryAndAsksBeforeReplacing) {
    rwtest::write_file(in_cache("a1.dff"), triangle_dff("tower"));
    rwtest::write_file(in_cache("b2.txd"), brick_txd(1));
    open(cache.path());
    bool found = false;
    for (auto* b : window->findChildren<QPushButton*>()) found = found || b->text() == "Export as glTF";
    EXPECT_TRUE(found);

    // The dialog offers the same default name as the pair export.
    std::vector<Seen> seen = run_gltf({name_dialog([](QDialog& d) {
                                          EXPECT_EQ(d.findChild<QLineEdit*>("gltfName")->text(), "tower");
                                          d.findChild<QLineEdit*>("gltfName")->setText(" Old Tower.glb ");
                                      })},
                                      true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Export as glTF");
    const std::string written = read_bytes(exported("Old Tower.glb"));
    ASSERT_GT(written.size(), 20u);
    EXPECT_EQ(written.substr(0, 4), "glTF");
    EXPECT_NE(written.find("\"image/png\""), std::string::npos);  // textured from the applied dictionary
    EXPECT_EQ(message(), "Exported Old Tower.glb to " + QDir::toNativeSeparators(root.path() + "/Export"));

    // Same name again: No keeps the file, Yes replaces it.
    write_text(exported("Old Tower.glb"), "mine");
    seen = run_gltf({gltf_dialog("Old Tower"), press(QMessageBox::No)}, false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Replace existing exported file?\nOld Tower.glb");
    EXPECT_EQ(read_bytes(exported("Old Tower.glb")), "mine");
    run_gltf({gltf_dialog("Old Tower"), press(QMessageBox::Yes)}, true);
    EXPECT_EQ(read_bytes(exported("Old Tower.glb")), written);
}

// The file holds the parts the view shows: a vehicle's damaged and low-detail copies only once
// P shows them.
TEST_F(GltfExportTest, WritesThePartsTheViewShows) {
    rwtest::write_file(in_cache("c3.dff"), rwtest::build_dff(rwtest::vehicle_model()));
    open(cache.path());
    run_gltf({gltf_dialog("shown")}, true);
    window->toggle_all_parts();
    run_gltf({gltf_dialog("every")}, true);
    const auto drawings = [](const std::string& file) {
        std::size_t n = 0;
        for (std::size_t at = file.find("\"mesh\":"); at != std::string::npos; at = file.find("\"mesh\":", at + 1)) ++n;
        return n;
    };
    // The body, the door and the wheel four times; then the low-detail body and damaged door too.
    EXPECT_EQ(drawings(read_bytes(exported("shown.glb"))), 6u);
    EXPECT_EQ(drawings(read_bytes(exported("every.glb"))), 8u);
}

TEST_F(GltfExportTest, AModelThatFailedToReadIsNotExported) {
    rwtest::write_file(in_cache("bad.dff"), {0, 0, 0});
    open(cache.path());
    const auto seen = run_gltf({press(QMessageBox::Ok)}, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("Could not export bad.dff as glTF:\n")) << seen[0].text.toStdString();
    EXPECT_FALSE(exists(export_dir));
}

namespace {

// Closing the window while its background work runs: the index (held in the middle of its
// pass), or the catalogue, the gallery's pictures, the textures panel and a glTF export all at
// once. The window goes at once (the run's timeout catches a hang) and nothing is left touching
// what it owned (the sanitized run catches that).
TEST_F(GltfExportTest, ClosingWhileBackgroundWorkRunsEndsPromptly) {
    // One large textured model under many names, and a dictionary of large textures for it.
    rwtest::write_file(in_cache("m0000.dff"), rwtest::build_dff(rwtest::grid_model(96, 96, 4, "big")));
    for (int i = 1; i < 3000; ++i)
        std::filesystem::create_hard_link(in_cache("m0000.dff"), in_cache("m" + std::to_string(10000 + i) + ".dff"));
    std::vector<rwtest::TextureDesc> textures;
    for (int i = 0; i < 4; ++i)
        textures.push_back(
            rwtest::make_texture("big" + std::to_string(i), "8888", rwtest::test_pattern(1024, 1024, i, false), 1024, 1024));
    const rwtest::Buf txd = rwtest::build_txd(textures);
    rwtest::write_file(in_cache("big.txd"), txd);
    // A FIFO where the model's thumbnail would be kept: opened as a file, it would wait for a
    // writer for ever.
    ThumbnailKey key;
    const std::string dff = read_bytes(in_cache("m0000.dff"));
    key.model_digest = content_digest({reinterpret_cast<const std::uint8_t*>(dff.data()), dff.size()});
    key.dict_digest = content_digest(txd);
    key.size = THUMBNAIL_SIZE;
    const ThumbnailCache thumbnails;
    ASSERT_TRUE(QDir().mkpath(thumbnails.folder()));

    for (const bool index_held : {true, false}) {
        SCOPED_TRACE(index_held ? "while indexing" : "while cataloguing, drawing and exporting");
        window = std::make_unique<MainWindow>(QString(), store.get());
        window->show();
        key.background = window->background_rgb();
        const std::string entry = path_bytes(thumbnails.path_of(key));
        ASSERT_TRUE(is_fifo(entry) || ::mkfifo(entry.c_str(), 0600) == 0);
        if (index_held) {
            window->session().set_index_wait(std::chrono::milliseconds(0));
            window->session().indexer()->hold(true);
        }
        ASSERT_TRUE(window->set_folder(cache.path()));
        window->open_gallery();
        window->toggle_textures_panel();
        if (!index_held) {
            ASSERT_TRUE(window->session().catalogue()->running());
            ASSERT_TRUE(test::textures_panel(*window)->making_thumbnails());
            answer_modals([&] { window->export_gltf(); }, {gltf_dialog("busy")});
            // The gallery asks for its first pictures and the thread starts on them.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->thumbnails()->making().isEmpty(); }, 60000));
        }
        window.reset();
    }
}

}  // namespace
