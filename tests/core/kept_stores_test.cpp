/*
 * Exercises a store of facts read from model and collision files, so that unchanged files need not
 * be read again. A store is encoded, decoded and damaged on purpose; then model_keys and col_keys
 * run with and without kept records to see when they go back to the file. The last test covers how
 * store files are named and placed, and saves and loads one.
 */
#include "core/kept_stores.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/temp_files.h"

namespace kolvane {
namespace {

// Holds a full model record, one with only an error, and a collision record with a broken entry
// beside a default one, so that both set and default fields go through the encoder.
PairingStore sample_store() {
    PairingStore s;
    KeptModel m;
    m.stamp.size = 1234;
    m.stamp.modified_s = 99;
    m.error = "";
    m.wanted = {"brick", "glass"};
    m.keys.names = {{"shop01", NAME_OWN}, {"plane001", NAME_TOOL}};
    m.keys.box = std::make_pair(std::array<float, 3>{-1, -2, 0}, std::array<float, 3>{1, 2, std::nanf("")});
    m.geometry_read = true;
    ColSummary e;
    e.name = "kart";
    e.max = {1, 1, 1};
    e.faces = 7;
    m.embedded = {e};
    s.models["/c/a.dff"] = m;
    KeptModel failed;
    failed.error = "format: no GeometryList";
    s.models["/c/b.dff"] = failed;
    KeptCol c;
    c.stamp.offset = 2048;
    // The model above already holds its own copy of e, so this marks just the collision record's
    // entry.
    e.broken = true;
    c.entries = {e, ColSummary{}};
    s.cols["/c/x.img/y.col"] = c;
    return s;
}

TEST(KeptStores, PairingStoreRoundTripsAndDamageGivesNothing) {
    const PairingStore s = sample_store();
    const std::string bytes = encode_pairing_store(s);
    const PairingStore back = decode_pairing_store(bytes);
    ASSERT_EQ(back.models.size(), 2u);
    ASSERT_EQ(back.cols.size(), 1u);
    EXPECT_EQ(back.cols.at("/c/x.img/y.col"), s.cols.at("/c/x.img/y.col"));
    EXPECT_EQ(back.models.at("/c/b.dff"), s.models.at("/c/b.dff"));
    // Compared field by field, since the NaN in the box is unequal even to itself and a comparison
    // that included the box would fail.
    const KeptModel& m = back.models.at("/c/a.dff");
    EXPECT_EQ(m.wanted, s.models.at("/c/a.dff").wanted);
    EXPECT_EQ(m.keys.names, s.models.at("/c/a.dff").keys.names);
    EXPECT_TRUE(std::isnan(m.keys.box->second[2]));  // bits kept, NaN included
    EXPECT_EQ(m.embedded, s.models.at("/c/a.dff").embedded);

    // Any byte changed, or the file cut anywhere, and nothing is trusted.
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        std::string bad = bytes;
        // Flipping one bit changes the byte whatever its value. The same offset then serves as a
        // cut length, starting with the empty string.
        bad[at] = char(bad[at] ^ 0x20);
        EXPECT_TRUE(decode_pairing_store(bad).models.empty()) << at;
        EXPECT_TRUE(decode_pairing_store(bytes.substr(0, at)).models.empty()) << at;
    }
}

TEST(KeptStores, AModelIsReadOnlyWhenItsStampOrTheReadWantedChanged) {
    rwtest::TempFolder tmp("kolvane-kept");
    const std::string path = (tmp.path / "m.dff").string();
    rwtest::write_file(path, rwtest::build_dff(rwtest::vehicle_model()));
    // Ten seconds ahead, so that the file just written already counts as settled; a check further
    // down passes the real time and expects the opposite.
    const std::int64_t later = seconds_now() + 10;

    const Keyed<KeptModel> first = model_keys(path, nullptr, false, later);
    EXPECT_TRUE(first.read);
    EXPECT_TRUE(first.settled);
    EXPECT_FALSE(first.kept.keys.box.has_value());

    // A kept record under the file's stamp is taken as it is: nothing is read.
    PairingStore known;
    KeptModel marked = first.kept;
    // A marker in place of the names read from the file: finding it in the result shows that the
    // record was used.
    marked.wanted = {"only_from_the_store"};
    known.models[path] = marked;
    const Keyed<KeptModel> kept = model_keys(path, &known, false, later);
    EXPECT_FALSE(kept.read);
    EXPECT_EQ(kept.kept.wanted, marked.wanted);
    // Its box was never read: asked for, the model is read whole.
    const Keyed<KeptModel> whole = model_keys(path, &known, true, later);
    EXPECT_TRUE(whole.read);
    EXPECT_TRUE(whole.kept.keys.box.has_value());
    // Another stamp: read again.
    known.models[path].stamp.size += 1;
    // The size is changed in the record, not in the file, which is enough to make the two stamps
    // differ.
    EXPECT_TRUE(model_keys(path, &known, false, later).read);
    // Just written: read, but not to be kept.
    EXPECT_FALSE(model_keys(path, nullptr, false, seconds_now()).settled);

    const std::string col = (tmp.path / "c.col").string();
    rwtest::write_file(col, rwtest::col_file({rwtest::vehicle_collision("kart")}));
    const Keyed<KeptCol> c = col_keys(col, nullptr, later);
    ASSERT_EQ(c.kept.entries.size(), 1u);
    EXPECT_EQ(c.kept.entries[0].name, "kart");
    PairingStore with_col;
    with_col.cols[col] = c.kept;
    EXPECT_FALSE(col_keys(col, &with_col, later).read);
}

TEST(KeptStores, StoresAreNamedPerFolderAndNeverInsideIt) {
    rwtest::TempFolder tmp("kolvane-kept");
    const std::string folder = (tmp.path / "cache").string();
    // Appending 2 gives a sibling path that starts with the whole folder path, so the naming here
    // and the containment checks below must tell the two apart.
    EXPECT_NE(kept_store_file("/s", folder, KEYS_SUFFIX), kept_store_file("/s", folder + "2", KEYS_SUFFIX));
    EXPECT_TRUE(kept_store_file("/s", folder, KEYS_SUFFIX).ends_with(".keys"));
    EXPECT_TRUE(store_lies_in(folder, folder));
    EXPECT_TRUE(store_lies_in(folder + "/not/made/yet", folder));
    EXPECT_FALSE(store_lies_in(folder + "2/keys", folder));
    EXPECT_FALSE(store_lies_in((tmp.path / "elsewhere").string(), folder));

    // Saved and loaded back through the store files' rules.
    const std::string file = kept_store_file((tmp.path / "stores").string(), folder, KEYS_SUFFIX);
    save_pairing_store(file, sample_store());
    EXPECT_EQ(load_pairing_store(file).models.size(), 2u);
    EXPECT_TRUE(load_pairing_store(file + "-missing").models.empty());
}

}  // namespace
}  // namespace kolvane
