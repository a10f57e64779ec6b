// The open folder without a window: opening folders and archives, the index that arrives during
// the opening or later, a folder opened while the one before is still indexed or read, the
// ranking and the steps through models and dictionaries.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "core/listing.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "fixtures/txd_writer.h"
#include "session/catalogue.h"
#include "session/folder_session.h"
#include "session/model_loader.h"
#include "session/paths.h"
#include "session/texture_indexer.h"
#include "support.h"

namespace {

using namespace kolvane;
using testsupport::TempFolder;
using std::chrono::hours;
using std::chrono::milliseconds;

rwtest::Buf txd_of(const std::vector<std::string>& names) {
    std::vector<rwtest::TextureDesc> textures;
    for (const std::string& name : names) textures.push_back(rwtest::empty_texture(name, 4));
    return rwtest::build_txd(textures);
}

rwtest::Buf not_rw(const std::string& text) { return rwtest::Buf(text.begin(), text.end()); }

// Three models (the last one no model at all) and four dictionaries (the last one no dictionary):
// m1 wants four names, which b.txd holds all of and a.txd half of.
void write_folder(const TempFolder& f) {
    f.write("m1.dff", testsupport::model_using({"Brick", "window", "roof", "door"}));
    f.write("m2.dff", testsupport::model_using({"grass"}));
    f.write("m3.dff", not_rw("not a model"));
    f.write("a.txd", txd_of({"brick", "WINDOW"}));
    f.write("b.txd", txd_of({"brick", "window", "roof", "door", "sky"}));
    f.write("c.txd", txd_of({"grass"}));
    f.write("d.txd", not_rw("not a dictionary"));
}

std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(rw::file_name_of(path));
    return names;
}

std::vector<std::string> paths_of(const std::vector<RankedDict>& ranked) {
    std::vector<std::string> paths;
    for (const RankedDict& entry : ranked) paths.push_back(entry.path);
    return paths;
}

TEST(FolderSessionTest, OpensAFolderRanksItsDictionariesAndStepsThroughBoth) {
    TempFolder f;
    write_folder(f);
    FolderSession session;
    session.set_index_wait(hours(1));
    session.set_model_wait(hours(1));
    QSignalSpy opened(&session, &FolderSession::opened);
    QSignalSpy arrived(&session, &FolderSession::model_arrived);
    QSignalSpy ranked(&session, &FolderSession::ranking_changed);

    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(session.folder(), path_bytes(f.path()));
    EXPECT_EQ(names_of(session.dffs()), (std::vector<std::string>{"m1.dff", "m2.dff", "m3.dff"}));
    EXPECT_EQ(names_of(session.txds()), (std::vector<std::string>{"a.txd", "b.txd", "c.txd", "d.txd"}));
    EXPECT_FALSE(session.index_pending());
    EXPECT_EQ(session.index()->paths(), session.txds());
    EXPECT_EQ(session.catalogue()->entries().size(), 3u);
    // The first model arrived within the opening.
    EXPECT_EQ(arrived.count(), 1);
    ASSERT_TRUE(session.model());
    EXPECT_EQ(session.model()->name, "m1.dff");
    EXPECT_EQ(session.wanted_textures().size(), 4u);

    EXPECT_EQ(paths_of(session.rank(true)), (std::vector<std::string>{f.file("b.txd"), f.file("a.txd")}));
    EXPECT_EQ(session.txd_order(), (std::vector<std::string>{f.file("b.txd"), f.file("a.txd")}));
    EXPECT_EQ(names_of(paths_of(session.rank(false))), (std::vector<std::string>{"b.txd", "a.txd", "c.txd", "d.txd"}));
    EXPECT_EQ(ranked.count(), 2);

    // Dictionary rows: picked in range only, stepped with wrapping.
    EXPECT_TRUE(session.select_dictionary(1));
    EXPECT_FALSE(session.select_dictionary(4));
    EXPECT_FALSE(session.select_dictionary(-1));
    EXPECT_EQ(session.txd_index(), 1);
    EXPECT_EQ(session.dictionary_step(+1), 2);
    EXPECT_EQ(session.dictionary_step(+3), 0);
    EXPECT_EQ(session.dictionary_step(-2), 3);

    // Asking for a dictionary by path, for a model that read and for one that did not.
    struct Case {
        const char* name;
        std::string path;
        DictionaryAsk answer;
        int row;
    };
    session.rank(true);
    const Case cases[] = {
        {"ranked first", f.file("b.txd"), DictionaryAsk::apply, 0},
        {"ranked second", f.file("a.txd"), DictionaryAsk::apply, 1},
        {"left out of the ranking", f.file("c.txd"), DictionaryAsk::not_ranked, -1},
        {"another folder's", f.file("sub/b.txd"), DictionaryAsk::not_in_folder, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DictionaryAnswer answer = session.ask_dictionary(c.path);
        EXPECT_EQ(answer.kind, c.answer);
        EXPECT_EQ(answer.row, c.row);
    }

    // Models step with wrapping; a model that failed to read holds the ranking as it stood.
    session.step_model(-1);
    EXPECT_EQ(session.dff_index(), 2);
    EXPECT_EQ(session.model()->name, "m3.dff");
    ASSERT_TRUE(session.model_failed());
    EXPECT_TRUE(session.rank(false).empty());
    EXPECT_EQ(session.txd_order().size(), 2u);
    EXPECT_FALSE(session.select_dictionary(0));
    EXPECT_EQ(session.dictionary_step(+1), -1);
    EXPECT_EQ(session.ask_dictionary(f.file("b.txd")).kind, DictionaryAsk::no_model);

    session.step_model(+1);
    EXPECT_EQ(session.dff_index(), 0);
    EXPECT_EQ(session.model()->name, "m1.dff");

    // Every load reads again, even of the same index; out of range, nothing happens.
    const auto before = session.model();
    session.load_model(0);
    EXPECT_NE(session.model(), before);
    const int loads = int(arrived.count());
    session.load_model(3);
    session.load_model(-1);
    EXPECT_EQ(session.dff_index(), 0);
    EXPECT_EQ(arrived.count(), loads);
}

// A load ranks on its worker and reads the best dictionary there; the window takes both while
// the model arrives instead of ranking and reading on its own thread.
TEST(FolderSessionTest, AnArrivingModelBringsItsBestDictionaryRead) {
    TempFolder f;
    write_folder(f);
    FolderSession session;
    session.set_index_wait(hours(1));
    session.set_model_wait(hours(1));
    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    std::vector<std::string> order;
    std::shared_ptr<const rw::TextureDict> first, second;
    QObject::connect(&session, &FolderSession::model_arrived, [&] {
        session.rank(true);
        order = session.txd_order();
        first = session.arrived_dictionary(0);
        second = session.arrived_dictionary(1);
    });
    session.load_model(0);
    EXPECT_EQ(order, (std::vector<std::string>{f.file("b.txd"), f.file("a.txd")}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path, f.file("b.txd"));
    // Only the best is read with the model; once it has arrived nothing more is offered.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(session.arrived_dictionary(0), nullptr);
}

// An index that takes longer than the opening waits arrives afterwards: until then nothing is
// ranked, the catalogue only lists its models, and a dictionary asked for waits for it.
TEST(FolderSessionTest, AnIndexStillBeingBuiltArrivesLaterWithTheDictionaryAskedForMeanwhile) {
    TempFolder f;
    write_folder(f);
    FolderSession session;
    session.set_index_wait(milliseconds(0));
    session.set_model_wait(hours(1));
    session.indexer()->hold(true);
    QSignalSpy ready(&session, &FolderSession::index_ready);

    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    ASSERT_TRUE(session.index_pending());
    EXPECT_EQ(ready.count(), 0);
    ASSERT_TRUE(session.model());
    EXPECT_TRUE(session.rank(true).empty());
    EXPECT_TRUE(session.txd_order().empty());
    EXPECT_EQ(session.dictionary_step(+1), -1);
    EXPECT_EQ(session.catalogue()->entries().size(), 3u);
    EXPECT_EQ(session.catalogue()->done_count(), 0);
    EXPECT_EQ(session.ask_dictionary(f.file("a.txd")).kind, DictionaryAsk::waits);
    EXPECT_EQ(session.take_waiting_dictionary(), "");  // the index is not there yet

    session.indexer()->hold(false);
    ASSERT_TRUE(ready.wait(60000));
    EXPECT_TRUE(ready.takeFirst().at(0).toBool());  // late
    EXPECT_FALSE(session.index_pending());
    EXPECT_EQ(session.index()->size(), 4u);
    EXPECT_EQ(session.take_waiting_dictionary(), f.file("a.txd"));
    EXPECT_EQ(session.take_waiting_dictionary(), "");
    EXPECT_EQ(session.rank(true).size(), 2u);
    // The catalogue reads its models once the index is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.catalogue()->running(); }, 60000));
    EXPECT_EQ(session.catalogue()->entries()[0].dictionary, f.file("b.txd"));
    EXPECT_EQ(session.catalogue()->entries()[1].dictionary, f.file("c.txd"));
}

// A folder opened while the one before is still indexed and its model still read: neither the
// first index nor the first model ever arrives, and a dictionary waiting for them is dropped.
TEST(FolderSessionTest, AFolderOpenedMeanwhileDropsTheIndexAndTheModelOfTheOneBefore) {
    TempFolder first, second;
    write_folder(first);
    second.write("x.dff", testsupport::model_using({"t"}));
    second.write("t.txd", txd_of({"t"}));
    FolderSession session;
    session.set_index_wait(milliseconds(0));
    session.set_model_wait(milliseconds(0));
    session.indexer()->hold(true);
    session.model_loader()->hold(true);
    QSignalSpy ready(&session, &FolderSession::index_ready);
    QSignalSpy arrived(&session, &FolderSession::model_arrived);

    ASSERT_EQ(session.open(path_bytes(first.path())), QString());
    ASSERT_TRUE(session.model_pending());
    EXPECT_EQ(session.ask_dictionary(first.file("a.txd")).kind, DictionaryAsk::waits);
    ASSERT_EQ(session.open(path_bytes(second.path())), QString());
    EXPECT_FALSE(session.model());
    session.indexer()->hold(false);
    session.model_loader()->hold(false);
    ASSERT_TRUE(ready.wait(60000));
    ASSERT_TRUE(!arrived.isEmpty() || arrived.wait(60000));
    // Long enough for a late index or model of the first folder to have come, had it not been
    // dropped.
    EXPECT_FALSE(ready.wait(300));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(session.index()->paths(), std::vector<std::string>{second.file("t.txd")});
    EXPECT_EQ(session.model()->name, "x.dff");
    EXPECT_EQ(session.take_waiting_dictionary(), "");
}

// An archive opens as a folder of its entries, ranked alike; one that does not read, or a
// folder that is not there, changes nothing and says why.
TEST(FolderSessionTest, AnArchiveOpensAsAFolderOfItsEntries) {
    TempFolder f, packs;
    write_folder(f);
    const std::string img = packs.file("pack.img");
    rwtest::write_file(img, rwtest::build_img_v2(rwtest::img_of_folder(path_bytes(f.path()))));
    f.write("gta3.img", rwtest::build_img_v2(rwtest::img_of({{"inside.dff", testsupport::model_using({"t"})}})));
    FolderSession session;
    session.set_index_wait(hours(1));
    session.set_model_wait(hours(1));

    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    // A folder's archives are named, not listed.
    EXPECT_EQ(session.archives(), std::vector<std::string>{f.file("gta3.img")});
    EXPECT_EQ(names_of(session.dffs()), (std::vector<std::string>{"m1.dff", "m2.dff", "m3.dff"}));
    const std::vector<std::string> from_folder = names_of(paths_of(session.rank(false)));

    ASSERT_EQ(session.open(img), QString());
    EXPECT_EQ(session.folder(), img);
    EXPECT_TRUE(session.archives().empty());
    EXPECT_EQ(session.dffs().front(), img + "/m1.dff");
    EXPECT_EQ(names_of(session.dffs()), (std::vector<std::string>{"m1.dff", "m2.dff", "m3.dff"}));
    EXPECT_EQ(names_of(session.txds()), (std::vector<std::string>{"a.txd", "b.txd", "c.txd", "d.txd"}));
    EXPECT_EQ(session.model()->name, "m1.dff");
    EXPECT_EQ(names_of(paths_of(session.rank(false))), from_folder);

    packs.write("bad.img", not_rw("VER3 not an archive"));
    const QString bad = session.open(packs.file("bad.img"));
    EXPECT_TRUE(bad.startsWith("Could not read the archive " + packs.path() + "/bad.img:\n")) << bad.toStdString();
    EXPECT_EQ(session.open(packs.file("gone")), "No such folder:\n" + packs.path() + "/gone");
    EXPECT_EQ(session.folder(), img);
    EXPECT_EQ(session.dffs().size(), 3u);
    EXPECT_EQ(session.model()->name, "m1.dff");
}

}  // namespace

// Collision: a model's own entry first, else the folder's best; stepping reads the next on the
// worker; a collision index that arrives after the model ranks it again.
TEST(FolderSessionTest, TheModelOnShowGetsItsCollisionAndStepsThroughCandidates) {
    TempFolder f;
    // m1's frame "body" names an entry of b.col; m2 carries its own entry and also has one named
    // after it in a.col.
    f.write("m1.dff", testsupport::model_using({"brick"}, "body"));
    rwtest::ModelDesc carrier = rwtest::vehicle_model();
    f.write("m2.dff", rwtest::build_dff(carrier, {rwtest::col_chunk(rw::C_COLLISION_VEHICLE, rwtest::vehicle_collision("kart"))}));
    f.write("a.col", rwtest::col_file({rwtest::building_collision("kart", {2, 4, 1}), rwtest::building_collision("shed", {3, 3, 3})}));
    f.write("b.col", rwtest::col_file({rwtest::building_collision("body", {1, 1, 1})}));
    FolderSession session;
    session.set_index_wait(milliseconds(0));
    session.set_model_wait(hours(1));
    session.indexer()->hold(true);
    QSignalSpy changed(&session, &FolderSession::collision_changed);

    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    EXPECT_EQ(names_of(session.cols()), (std::vector<std::string>{"a.col", "b.col"}));
    // The index is held: m1 has no candidate yet.
    ASSERT_TRUE(session.collision());
    EXPECT_FALSE(session.collision()->applied());
    EXPECT_FALSE(session.step_collision(+1));
    session.indexer()->hold(false);
    ASSERT_TRUE(changed.wait(60000));
    ASSERT_TRUE(session.collision()->applied());
    EXPECT_EQ(session.collision()->source(), "b.col / body");
    ASSERT_TRUE(session.collision()->overlay);
    EXPECT_EQ(session.collision()->entry.faces.size(), 10u);

    session.load_model(1);
    ASSERT_TRUE(session.collision()->applied());
    EXPECT_EQ(session.collision()->source(), "embedded");
    EXPECT_EQ(session.collision()->candidates.at(1).path, f.file("a.col"));
    EXPECT_EQ(session.collision()->entry.spheres.size(), 4u);
    const int before = changed.count();
    ASSERT_TRUE(session.step_collision(+1));
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_EQ(session.collision()->source(), "a.col / kart");
    EXPECT_TRUE(session.collision()->entry.spheres.empty());
    ASSERT_TRUE(session.step_collision(-1));
    EXPECT_EQ(session.collision()->source(), "embedded");

    // A model that does not read has none.
    f.write("m3.dff", not_rw("not a model"));
    ASSERT_EQ(session.open(path_bytes(f.path())), QString());
    session.load_model(2);
    EXPECT_TRUE(session.model_failed());
    EXPECT_FALSE(session.collision());
    EXPECT_FALSE(session.step_collision(+1));
}
