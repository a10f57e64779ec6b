// Runs the built kolvane-cli on fixtures written to a temporary folder and checks its JSON
// Lines, exit codes and the files it writes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "core/kept_stores.h"
#include "rw/chunk.h"
#include "rw/collision.h"
#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace rwtest;

namespace {

// Builder functions turn small descriptions into file bytes, Cli::write puts them under a
// temporary folder that belongs to one test, and run_cli starts the tool as a child process and
// brings back its exit code and both streams. Where a line is fully known, tests compare it as raw
// text, which also pins key order and number spelling; where its wording varies, parse turns it
// into an object first. The derived fixtures run Cli::SetUp before filling their own input
// folders. Calls that use the default environment share one cache folder for the whole process.
struct CliResult {
    // Stays -1 when the child never finished, a value no expectation here accepts, so a hang or a
    // failed start cannot pass for a real exit code.
    int code = -1;
    std::string out;
    std::string err;
    // Splits on line feeds and drops them, so "a\nb\n" gives two entries and empty output gives
    // none. The vector is built anew at each call: a reference taken from lines()[0] dies with its
    // statement, so a line needed for longer has to be copied.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) v.push_back(line);
        return v;
    }
};

// `rank` keeps what it read in the user's cache folder: here one of the test run's own.
QProcessEnvironment test_environment() {
    // Static, so the folder is created at the first call, serves the calls after it, and is
    // removed when the process ends. A test that must begin with an empty cache builds an
    // environment of its own, as the last collision test does.
    static const QTemporaryDir cache;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changed in a copy that goes to the child alone; the test process keeps its own environment.
    env.insert("XDG_CACHE_HOME", cache.path());
    return env;
}

// Blocks until the child ends. The arguments go over as a list without a shell, so spaces, an
// empty string or a bare "--" arrive exactly as written. The default environment is evaluated at
// each call that leaves it out.
CliResult run_cli(const std::vector<std::string>& args, const QProcessEnvironment& env = test_environment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // The path is joined by literal concatenation, so the macro has to expand to a string literal.
    p.setProgram(QString::fromUtf8(KOLVANE_BIN_DIR "/kolvane-cli"));
    QStringList list;
    // Arguments must be valid UTF-8, because other bytes would be replaced during this conversion.
    // A file whose name is not UTF-8 is therefore reached through its folder, not named on the
    // command line.
    for (const auto& a : args) list << QString::fromUtf8(a);
    p.setArguments(list);
    p.start();
    CliResult r;
    // False after two minutes, and also when the program could not be started. ADD_FAILURE is used
    // because the fatal ASSERT macros need a function that returns void. Returning here destroys
    // the QProcess, which kills a child that is still running.
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "kolvane-cli did not finish";
        return r;
    }
    // Read after the end: while waiting, QProcess keeps collecting both streams, so a child with
    // much to print does not stall on a full pipe.
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    // A crash or a sanitizer report is never an answer.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << r.err;
    r.code = p.exitCode();
    return r;
}

// Both checks are non-fatal, so malformed text marks the test as failed and still returns an empty
// object. Lookups in it give empty strings, zeros and false instead of crashing. The object does
// not keep key order; tests that care about order compare the raw line.
QJsonObject parse(const std::string& line) {
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(doc.isObject()) << line;
    return doc.object();
}

// Gives lower-case hex, the spelling the tool prints. An empty buffer is valid input and gives the
// digest of zero bytes.
std::string sha256(const Buf& b) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so comparing it with known content fails as an ordinary mismatch and not with an exception.
std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using testsupport::drawing_environment;
using testsupport::solid;

// Makes one 1x1 texture per name, in the given order and with the same pixel throughout. It suits
// tests that look at names; those that compare pixels build their own textures. Repeated names are
// kept, which the ranking fixture uses.
Buf names_txd(const std::vector<std::string>& names) {
    std::vector<TextureDesc> natives;
    for (const auto& n : names) natives.push_back(make_texture(n, "8888", solid(1, 1, {1, 2, 3, 4}), 1, 1));
    return build_txd(natives);
}

// GoogleTest builds a new fixture object for each test, so tmp is a new folder each time and tests
// cannot see one another's files.
class Cli : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to build
    // paths from an invalid folder.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // std::filesystem removes names that are not UTF-8, which QDir cannot spell.
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw from TearDown on a file system error. It
        // runs before the destructor of tmp, which then finds nothing left to remove.
        fs::remove_all(tmp.path().toStdString(), ec);
    }
    // Joins text and touches no disk, so it serves equally for inputs, for outputs still to be
    // made and for files that are meant to be missing. The name may hold subfolders and raw bytes.
    std::string path(const std::string& name) const { return tmp.path().toStdString() + "/" + name; }
    // Creates the parent folders first, so "f/a.txd" works in an empty tmp, and returns the full
    // path ready to be used as an argument.
    std::string write(const std::string& name, const Buf& bytes) const {
        fs::create_directories(fs::path(path(name)).parent_path());
        write_file(path(name), bytes);
        return path(name);
    }
    QTemporaryDir tmp;
};

TEST_F(Cli, ModelLineHasExactKeysValuesAndDigests) {
    GeometryDesc g;
    // 0.1f has no exact binary value: widened to double it prints as 0.10000000149011612, and half
    // of it as 0.05000000074505806. A tool that rounded its output would differ from the expected
    // line here.
    g.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 0.1f, 1}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}};
    g.uv_sets = {{{0, 0}, {1, 0}, {0.25f, 1}}};
    g.colours = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    g.triangles = {{0, 1, 2, 0}};
    // The one triangle uses material 0, so "wanted" holds just "brick_wall", lower-cased. The
    // second material is still listed and counted, and the mask name is not among the wanted ones.
    g.materials = {{{10, 20, 30, 255}, "Brick_Wall", "Brick_Mask"}, {{1, 1, 1, 1}, "Unused", ""}};
    ModelDesc m;
    m.frames = {"box"};
    m.geometries = {g};
    m.atomics = {{0, 0}};
    const std::string file = write("box.dff", build_dff(m));

    // The digests' byte layout, built independently of the tool.
    Buf pos, nrm, uv, col, tri;
    // Coordinates follow one another with no header or padding: three vertices of three floats
    // make 36 bytes. Normals are laid out in the same way, and texture coordinates with two floats
    // per vertex.
    for (const auto& v : g.vertices)
        for (float x : v) putf(pos, x);
    for (const auto& v : g.normals)
        for (float x : v) putf(nrm, x);
    for (const auto& t : g.uv_sets[0])
        for (float x : t) putf(uv, x);
    for (const auto& c : g.colours) col.insert(col.end(), c.begin(), c.end());
    // Three corner indices and then the material index, each as 32 bits, so one triangle takes 16
    // bytes.
    for (std::uint32_t v : {0u, 1u, 2u, 0u}) put32(tri, v);

    const CliResult r = run_cli({"model", file});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines().size(), 1u);
    // The radius of 1 is half the longest side, 2. Half the box's diagonal would be about 1.12, so
    // this value tells the two apart.
    const std::string expected =
        R"({"name":"box.dff","error":"","stats":[1,3,1,2],)"
        R"("bounds":{"min":[0,0,0],"max":[2,0.10000000149011612,1],"centre":[1,0.05000000074505806,0.5],"radius":1},)"
        R"("up_axis_guess":"Z","frame_names":["box"],"atomic_names":["box"],"display_names":["box"],)"
        R"("frames":[{"name":"box","parent":-1,"position":[0,0,0]}],"atomics":[{"frame":0,"geometry":0,"shown":true}],)"
        R"("wanted":["brick_wall"],"geometries":[{"name":"box","vertices":3,"normals":3,"uvs":3,"colours":3,)"
        R"("triangles":1,"materials":[{"colour":[10,20,30,255],"texture":"Brick_Wall","mask":"Brick_Mask"},)"
        R"({"colour":[1,1,1,1],"texture":"Unused","mask":""}],)"
        R"("positions_sha256":")" + sha256(pos) + R"(","normals_sha256":")" + sha256(nrm) +
        R"(","uvs_sha256":")" + sha256(uv) + R"(","colours_sha256":")" + sha256(col) +
        R"(","triangles_sha256":")" + sha256(tri) + R"("}],"collision":[]})";
    EXPECT_EQ(r.lines()[0], expected);

    // The printed real reads back as exactly the float widened to double.
    const QJsonObject o = parse(r.lines()[0]);
    const std::string line = r.lines()[0];
    // The searched text is nine characters long, so adding 9 lands on the first digit of the
    // second number. from_chars then stops by itself at the comma after it.
    const auto at = line.find("\"max\":[2,") + 9;
    double back = 0;
    std::from_chars(line.data() + at, line.data() + line.size(), back);
    EXPECT_EQ(back, double(0.1f));
    EXPECT_EQ(o["bounds"].toObject()["max"].toArray()[1].toDouble(), double(0.1f));
}

TEST_F(Cli, Latin1TextBecomesUtf8) {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The bytes are Latin-1: 0xC9 is É and 0xE9 is é. Neither name is valid UTF-8, so copying the
    // bytes through unchanged would fail the parse below.
    g.materials = {{{255, 255, 255, 255}, "CAF\xC9", "m\xE9"}};
    g.triangles = {{0, 1, 2, 0}};
    ModelDesc m;
    m.frames = {"\xC9t\xE9"};
    m.geometries = {g};
    m.atomics = {{0, 0}};
    const std::string dff = write("latin.dff", build_dff(m));
    const std::string txd = write("latin.txd", names_txd({"\xE9", "Gr\xFC" "n"}));

    const CliResult r = run_cli({"model", dff});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject o = parse(r.lines().at(0));
    EXPECT_EQ(o["frame_names"].toArray()[0].toString(), QString::fromUtf8("Été"));
    const QJsonObject mat = o["geometries"].toArray()[0].toObject()["materials"].toArray()[0].toObject();
    EXPECT_EQ(mat["texture"].toString(), QString::fromUtf8("CAFÉ"));
    EXPECT_EQ(mat["mask"].toString(), QString::fromUtf8("mé"));
    // É lower-cases to é by the Latin-1 rule.
    EXPECT_EQ(o["wanted"].toArray()[0].toString(), QString::fromUtf8("café"));
    EXPECT_NE(r.out.find("\"Été\""), std::string::npos);  // raw UTF-8, not \u escapes

    const CliResult t = run_cli({"txd", txd});
    ASSERT_EQ(t.code, 0) << t.err;
    EXPECT_NE(t.out.find(R"("names":["é","Grün"])"), std::string::npos) << t.out;
}

// The six names become five because "Zeta" and "zeta" fold together. Folding has to come before
// sorting: an upper-case Z (0x5A) would land before "_" (0x5F), while z (0x7A) lands after
// "alpha". One literal is split after \xC0 because the b that follows would otherwise be read as
// another hex digit.
TEST_F(Cli, WantedNamesAreSortedByCodePoint) {
    // Latin-1 letters sort after every ASCII name, never before them as signed bytes would.
    const std::string dff =
        write("w.dff", testsupport::model_using({"\xE9t\xE9", "Zeta", "\xC0" "b", "_under", "alpha", "zeta"}, "w"));
    const CliResult r = run_cli({"model", dff});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.lines().at(0).find(R"("wanted":["_under","alpha","zeta","àb","été"])"), std::string::npos)
        << r.lines()[0];
}

TEST_F(Cli, TxdLineListsNamesAndDecodedTextures) {
    // Two pixels wide and one high, so swapped dimensions would show in the line. The digest
    // covers the 8 decoded RGBA bytes.
    const Buf red = solid(2, 1, {255, 0, 0, 255});
    std::vector<TextureDesc> natives = {make_texture("Grass", "8888", red, 2, 1), make_texture("Broken", "8888", red, 2, 1)};
    natives[0].mask = "GrassA";
    // Set after the builder has run, so the rest of the texture stays well formed. Its name
    // appears in "names", it has no entry in "textures", and the dictionary's error stays empty.
    natives[1].width = 0;  // named in the index, skipped by the full reader
    const std::string txd = write("d.txd", build_txd(natives));

    const CliResult r = run_cli({"txd", txd});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.lines().at(0), R"({"name":"d.txd","error":"","names":["Grass","Broken"],"textures":[)"
                               R"({"name":"Grass","mask":"GrassA","width":2,"height":1,"rgba_sha256":")" +
                                   sha256(red) + R"("}]})");
}

TEST_F(Cli, UnreadableFilesAreReportedAsDataWithExitZero) {
    const std::string txd = write("t.txd", names_txd({"a"}));
    const std::string empty = write("empty.dff", {});
    const std::string cut = write("cut.dff", truncate(testsupport::model_using({"a"}, "x"), 40));
    // One file of the wrong kind, one empty, one cut short and one missing. Four lines from one
    // call also show that a failure does not stop the files after it.
    const CliResult r = run_cli({"model", txd, empty, cut, path("missing.dff")});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines().size(), 4u);
    for (const auto& line : r.lines()) {
        SCOPED_TRACE(line);
        const QJsonObject o = parse(line);
        EXPECT_FALSE(o["error"].toString().isEmpty());
        // A failed model prints the same keys as a good one, with fixed defaults: zero counts,
        // radius 1 and Z as the up axis. A reader of the lines therefore needs no separate shape
        // for errors.
        EXPECT_EQ(o["stats"].toArray(), QJsonArray({0, 0, 0, 0}));
        EXPECT_EQ(o["bounds"].toObject()["radius"].toDouble(), 1.0);
        EXPECT_EQ(o["up_axis_guess"].toString(), "Z");
        EXPECT_TRUE(o["wanted"].toArray().isEmpty());
    }
    EXPECT_TRUE(parse(r.lines()[0])["error"].toString().endsWith("not a DFF (first chunk is not a Clump)"));
    EXPECT_EQ(parse(r.lines()[1])["name"].toString(), "empty.dff");

    const CliResult t = run_cli({"txd", path("empty.dff"), path("missing.txd")});
    ASSERT_EQ(t.code, 0) << t.err;
    ASSERT_EQ(t.lines().size(), 2u);
    EXPECT_TRUE(parse(t.lines()[0])["error"].toString().endsWith("not a TXD"));
    EXPECT_FALSE(parse(t.lines()[1])["error"].toString().isEmpty());

    // A dictionary with an error writes nothing and still exits 0.
    const CliResult x = run_cli({"textures", empty, path("png")});
    EXPECT_EQ(x.code, 0) << x.err;
    // This line has just a name and an error, and the error has to match what the txd command said
    // about the same file, so the text is taken from there and not spelled out twice.
    EXPECT_EQ(x.lines(), std::vector<std::string>{R"({"name":"empty.dff","error":")" +
                                                  parse(t.lines()[0])["error"].toString().toStdString() + "\"}"});
}

TEST_F(Cli, AFailedModelReportsTheWantedNamesOfWhatItRead) {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.materials = {{{255, 255, 255, 255}, "Kerb", ""}};
    g.triangles = {{0, 1, 2, 0}};
    // A geometry chunk that holds a material list and no Struct. It stands second in the list, so
    // the first geometry has been read, with its "Kerb" material, by the time the reader fails.
    const Buf no_struct = chunk(rw::C_GEOMETRY, material_list_chunk({{}}));
    write("f/half.dff", clump_chunk({frame_list_chunk({"a"}), geometry_list_chunk({geometry_chunk(g), no_struct})}));
    write("f/kerb.txd", names_txd({"kerb"}));

    const QJsonObject o = parse(run_cli({"model", path("f/half.dff")}).lines().at(0));
    EXPECT_EQ(o["error"].toString(), "format: geometry without a Struct");
    EXPECT_EQ(o["wanted"].toArray(), QJsonArray({"kerb"}));
    // The ranking stays empty although kerb.txd holds the one wanted name: a model with an error
    // is not ranked, while its count of wanted names is still given.
    const CliResult r = run_cli({"rank", path("f")});
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              R"({"model":"half.dff","error":"format: geometry without a Struct","wanted":1,"ranking":[],"borrowed":[],"collision":[]})");
}

TEST_F(Cli, NonFiniteRealsAndBadUtf8StillGiveValidJson) {
    GeometryDesc g;
    // JSON has no infinity, so each bound it reaches must print as null: the maximum's x, the
    // centre's x and the radius. The minimum is made of finite values and keeps its numbers.
    g.vertices = {{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, {0, 1, 0}};
    g.triangles = {{0, 1, 2, 0}};  // bounds take only the vertices a triangle uses
    ModelDesc m;
    m.geometries = {g};
    write("dir/inf.dff", build_dff(m));
    write("dir/\xFF\xFE.dff", build_dff(m));  // a file name that is not UTF-8

    const CliResult r = run_cli({"model", path("dir/inf.dff")});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject b = parse(r.lines().at(0))["bounds"].toObject();
    EXPECT_TRUE(b["max"].toArray()[0].isNull());
    EXPECT_TRUE(b["centre"].toArray()[0].isNull());
    EXPECT_TRUE(b["radius"].isNull());
    EXPECT_EQ(b["min"].toArray()[1].toDouble(), 0.0);
    // No normals: the digest of nothing.
    EXPECT_EQ(parse(r.lines()[0])["geometries"].toArray()[0].toObject()["normals_sha256"].toString(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The folder listing hands the tool the raw file name. Each of the two bad bytes becomes one
    // U+FFFD, EF BF BD in UTF-8. That character sorts after "i", so inf.dff has the first line.
    const CliResult k = run_cli({"rank", path("dir")});
    ASSERT_EQ(k.code, 0) << k.err;
    ASSERT_EQ(k.lines().size(), 2u);
    EXPECT_EQ(k.lines()[0], R"({"model":"inf.dff","error":"","wanted":0,"ranking":[],"borrowed":[],"collision":[]})");
    EXPECT_EQ(k.lines()[1], R"({"model":")"
                            "\xEF\xBF\xBD\xEF\xBF\xBD"
                            R"(.dff","error":"","wanted":0,"ranking":[],"borrowed":[],"collision":[]})");
}

TEST_F(Cli, UsageErrorsExitTwoWithTextOnStderr) {
    // Covers a missing command, an unknown one, too few and too many arguments, an unknown option,
    // and options that other commands accept. Most of the named files do not exist, so exit code 2
    // also shows that the arguments are judged before a file is looked for.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"model"},
        {"txd"},
        {"textures", "only-one"},
        {"textures", "a", "b", "c"},
        {"rank"},
        {"rank", "a", "b"},
        {"rank", ".", "--bogus"},
        {"model", "x.dff", "--all"},
        {"export-pairs", "a"},
        {"export-pairs", "a", "b", "--all"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.code, 2);
        // Standard output is kept for result lines, so a program reading it receives nothing when
        // the call itself was wrong.
        EXPECT_TRUE(r.out.empty());
        // rfind with a start of 0 can match at position 0 alone, which makes it a test for a
        // prefix.
        EXPECT_EQ(r.err.rfind("kolvane-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: kolvane-cli"), std::string::npos);
    }
    // Help that was asked for is a result: it goes to standard output with exit code 0, also when
    // it follows a command.
    for (const auto& help : std::vector<std::vector<std::string>>{{"--help"}, {"rank", "--help"}}) {
        const CliResult h = run_cli(help);
        EXPECT_EQ(h.code, 0);
        EXPECT_EQ(h.out.rfind("Usage: kolvane-cli", 0), 0u);
        EXPECT_TRUE(h.err.empty());
    }
    // After "--" a name that looks like an option is a file.
    const CliResult f = run_cli({"model", "--", "--all"});
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(parse(f.lines().at(0))["name"].toString(), "--all");

    // Exit code 1 stands apart from 2: the call was well formed, but the folder it depends on
    // cannot be opened. A single unreadable file within a command is reported in its line with
    // exit code 0.
    const CliResult nf = run_cli({"rank", path("no-such-folder")});
    EXPECT_EQ(nf.code, 1);
    EXPECT_NE(nf.err.find("no such folder"), std::string::npos);
}

TEST_F(Cli, TexturesWritesPngsWithSafeDistinctNames) {
    // Four different pixels, two with partial alpha (128 and 40), so swapped channels, swapped
    // rows or multiplied alpha would all change the bytes.
    const Buf grass = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    std::vector<TextureDesc> natives = {
        make_texture("Grass", "8888", grass, 2, 2),
        make_texture("grass", "8888", solid(1, 1, {1, 2, 3, 4}), 1, 1),  // same file on Windows and macOS
        make_texture("Grass", "8888", solid(1, 1, {5, 6, 7, 8}), 1, 1),
        make_texture("a/b:c", "8888", solid(1, 1, {0, 0, 0, 255}), 1, 1),
        make_texture("con", "8888", solid(1, 1, {0, 0, 0, 255}), 1, 1),
        make_texture("...", "8888", solid(1, 1, {0, 0, 0, 255}), 1, 1),
        make_texture("caf\xE9", "8888", solid(1, 1, {0, 0, 0, 255}), 1, 1),
        make_texture("gone", "8888", solid(1, 1, {0, 0, 0, 255}), 1, 1),
    };
    // The eighth texture has no height and is skipped, so eight descriptions give seven lines and
    // seven files.
    natives.back().height = 0;
    const std::string txd = write("t.txd", build_txd(natives));
    const std::string out_dir = path("out/deep/png");

    const CliResult r = run_cli({"textures", txd, out_dir});
    ASSERT_EQ(r.code, 0) << r.err;
    // Clashes are found without regard to case, so the three grass textures share one count:
    // plain, (2), (3), each in its own spelling. Slash and colon become underscores, "con" gets a
    // prefix because Windows reserves it as a device name, and a name of dots alone falls back to
    // "texture".
    const std::vector<std::string> expected = {
        R"({"texture":"Grass","file":"Grass.png","width":2,"height":2})",
        R"({"texture":"grass","file":"grass (2).png","width":1,"height":1})",
        R"({"texture":"Grass","file":"Grass (3).png","width":1,"height":1})",
        R"({"texture":"a/b:c","file":"a_b_c.png","width":1,"height":1})",
        R"({"texture":"con","file":"_con.png","width":1,"height":1})",
        R"({"texture":"...","file":"texture.png","width":1,"height":1})",
        R"({"texture":"café","file":"café.png","width":1,"height":1})",
    };
    EXPECT_EQ(r.lines(), expected);

    const QImage img(QString::fromStdString(out_dir + "/Grass.png"));
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), QSize(2, 2));
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
    // Goes row by row, since QImage addresses its pixels by scan line. A row here is 2 pixels of 4
    // bytes, which is why row y starts at byte 8 * y of the source.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(0, std::memcmp(rgba.constScanLine(y), grass.data() + 8 * y, 8)) << "row " << y;
    const QImage third(QString::fromStdString(out_dir + "/Grass (3).png"));
    EXPECT_EQ(third.pixelColor(0, 0), QColor(5, 6, 7, 8));
    EXPECT_FALSE(QImage(QString::fromUtf8(out_dir + "/café.png")).isNull());

    // A second run replaces its own earlier files rather than piling up numbers.
    const CliResult again = run_cli({"textures", txd, out_dir});
    EXPECT_EQ(again.lines(), expected);
    // Counts the directory itself, so it would also catch a leftover file that the printed lines
    // do not mention.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator{}), 7);
}

// The worked example of the ranking: six dictionaries, a model wanting four names.
class CliRank : public Cli {
protected:
    // The model wants brick_wall, window01, roof_tiles and door_dark. 0c1f.txd holds 2 of them,
    // 7a02.txd 4 beside an unwanted "sky", B311.txd 2, a9e4.txd 2 and d4c8.txd none. The spellings
    // differ in case on purpose, because matching ignores it.
    void SetUp() override {
        Cli::SetUp();
        write("f/0c1f.txd", names_txd({"Brick_Wall", "window01"}));
        write("f/7a02.txd", names_txd({"brick_wall", "roof_tiles", "window01", "door_dark", "sky"}));
        write("f/B311.txd", names_txd({"roof_tiles", "BRICK_WALL"}));
        // The repeated name counts once, so this dictionary has 2 hits and not 3. Counting
        // textures instead of distinct names would lift it above its ties.
        write("f/a9e4.txd", names_txd({"window01", "roof_tiles", "roof_tiles"}));
        write("f/d4c8.txd", names_txd({"grass"}));
        // A model under a .txd name. It still takes part as a dictionary with 0 hits, since the
        // extension decides what is listed.
        write("f/e5d0.txd", testsupport::model_using({}, "not a dictionary"));

        GeometryDesc g1, g2;
        g1.vertices = g2.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        g1.materials = {{{255, 255, 255, 255}, "Brick_Wall", ""},
                        {{255, 255, 255, 255}, "window01", ""},
                        {{255, 255, 255, 255}, "", "", false},
                        {{255, 255, 255, 255}, "trim_gold", ""}};
        // The third triangle uses the material without a texture, and the fourth points at
        // material 7 of a list of four; neither adds a wanted name. No triangle uses material 3,
        // so "trim_gold" is not wanted either.
        g1.triangles = {{0, 1, 2, 0}, {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 1, 2, 7}};
        g2.materials = {{{255, 255, 255, 255}, "roof_tiles", ""}, {{255, 255, 255, 255}, "DOOR_dark", ""}};
        g2.triangles = {{0, 1, 2, 0}, {0, 1, 2, 1}};
        ModelDesc m;
        m.frames = {"house"};
        m.geometries = {g1, g2};
        m.atomics = {{0, 0}, {0, 1}};
        write("f/m1.dff", build_dff(m));
        write("f/m2.dff", testsupport::model_using({}, "plain"));  // uses no textured material
        write("f/zz.dff", {1, 2, 3});
    }
};

TEST_F(CliRank, RanksAsTheWindowDoes) {
    const CliResult r = run_cli({"rank", path("f")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The three ties at 2 follow the byte order of their names, which puts "B311" before "a9e4".
    // Dictionaries with no hits are left out for m1, but m2 wants nothing, so they are all listed
    // with 0. The message for zz.dff is fetched from the model command, so both commands must word
    // it alike.
    const std::vector<std::string> expected = {
        R"({"model":"m1.dff","error":"","wanted":4,"ranking":[["7a02.txd",4],["0c1f.txd",2],["B311.txd",2],["a9e4.txd",2]],"borrowed":[],"collision":[]})",
        R"({"model":"m2.dff","error":"","wanted":0,"ranking":[["0c1f.txd",0],["7a02.txd",0],["B311.txd",0],["a9e4.txd",0],["d4c8.txd",0],["e5d0.txd",0]],"borrowed":[],"collision":[]})",
        R"({"model":"zz.dff","error":")" + parse(run_cli({"model", path("f/zz.dff")}).lines().at(0))["error"]
                                               .toString()
                                               .toStdString() +
            R"(","wanted":0,"ranking":[],"borrowed":[],"collision":[]})",
    };
    EXPECT_EQ(r.lines(), expected);

    // The folder is taken the way the window opens it: relative, with "." and "..".
    const CliResult all = run_cli({"rank", "--all", path("f/../f/./")});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(all.lines().at(0),
              R"({"model":"m1.dff","error":"","wanted":4,"ranking":[["7a02.txd",4],["0c1f.txd",2],["B311.txd",2],)"
              R"(["a9e4.txd",2],["d4c8.txd",0],["e5d0.txd",0]],"borrowed":[],"collision":[]})");
}

// An archive of the folder's files, of either version, answers every command as the folder does.
TEST_F(CliRank, AnArchiveGivesWhatTheSameFilesInAFolderGive) {
    // One description feeds both archive versions, so they hold the same entries. The archives are
    // written beside the folder "f" and not into it, which keeps them out of the folder's own
    // results.
    const ImgDesc desc = img_of_folder(path("f"));
    write("v2.img", build_img_v2(desc));
    const ImgPair pair = build_img_v1(desc);
    write("v1.img", pair.img);
    write("v1.dir", pair.dir);
    std::vector<std::string> loose, dicts;
    // Everything that is not a model counts as a dictionary, which holds for this folder because
    // it has just .dff and .txd files.
    for (const ImgEntryDesc& e : desc.entries) (e.name.ends_with(".dff") ? loose : dicts).push_back(e.name);

    // An entry is addressed like a file inside a folder: "v2.img/m1.dff".
    const auto with = [&](const std::string& source, const std::vector<std::string>& names) {
        std::vector<std::string> args;
        for (const auto& n : names) args.push_back(source + "/" + n);
        return args;
    };
    const auto command = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), name);
        return run_cli(args);
    };
    for (const std::string& archive : {path("v2.img"), path("v1.img"), path("v1.dir")}) {
        SCOPED_TRACE(archive);
        // The .dir half can be given to rank and export-pairs, but entries are addressed through
        // the .img. Four characters are cut and ".img" is added, so "v1.dir" becomes "v1.img" and
        // an .img path stays as it was.
        const std::string img = archive.substr(0, archive.size() - 4) + ".img";
        for (const char* rank : {"", "--all"}) {
            std::vector<std::string> a = {"rank", archive}, b = {"rank", path("f")};
            // The empty string stands for a run without the option and must not be passed on, as
            // it would count as an argument.
            if (*rank) a.push_back(rank), b.push_back(rank);
            const CliResult from_archive = run_cli(a), from_folder = run_cli(b);
            ASSERT_EQ(from_archive.code, 0) << from_archive.err;
            EXPECT_EQ(from_archive.out, from_folder.out);
        }
        EXPECT_EQ(command("model", with(img, loose)).out, command("model", with(path("f"), loose)).out);
        EXPECT_EQ(command("txd", with(img, dicts)).out, command("txd", with(path("f"), dicts)).out);

        // The archive's name becomes part of the output folder's, so each export starts in an
        // empty folder. Files from an earlier round would change the stems to numbered ones, and
        // the printed lines would no longer agree.
        const std::string out = path("out-" + fs::path(archive).filename().string());
        const CliResult exported = run_cli({"export-pairs", archive, out});
        EXPECT_EQ(exported.out, run_cli({"export-pairs", path("f"), out + "-loose"}).out);
        // A copy is its entry: the file, then the zeros that fill its last sector.
        for (const auto& [copy, file] : {std::pair{"/house.dff", "f/m1.dff"}, {"/house.txd", "f/7a02.txd"}}) {
            std::string entry = read_all(path(file));
            // Rounds up to whole sectors: 1 byte grows to one SECTOR, while a size that is already
            // a multiple stays the same. The pair is m1.dff with 7a02.txd, its best dictionary,
            // and the stem is the frame name "house".
            entry.resize((entry.size() + SECTOR - 1) / SECTOR * SECTOR, '\0');
            EXPECT_EQ(read_all(out + copy), entry) << copy;
        }
    }

    // What an archive cannot give is said like a file that cannot be read.
    const QJsonObject missing = parse(run_cli({"model", path("v2.img/none.dff")}).lines().at(0));
    EXPECT_TRUE(missing["error"].toString().startsWith("io: cannot open ")) << missing["error"].toString().toStdString();
    // A hundred bytes that do not form an archive. As the source of the whole command it ends in
    // exit code 1, unlike the missing entry above, which is reported in its own line.
    write("bad.img", Buf(100, 1));
    const CliResult bad = run_cli({"rank", path("bad.img")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("not an IMG archive"), std::string::npos) << bad.err;
    EXPECT_EQ(run_cli({"rank", path("none.img")}).code, 1);
}

class CliExport : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        dict = names_txd({"crane_tex"});
        crane = testsupport::model_using({"crane_tex"}, "Big Crane");
        // An empty frame name, so the export has to fall back on the file's own name and the stem
        // becomes "1a2b".
        plain = testsupport::model_using({"crane_tex"}, "");
        write("in/a.dff", crane);
        write("in/b.dff", testsupport::model_using({"crane_tex"}, "big crane"));  // same stem on a case-blind disk
        write("in/1a2b.dff", plain);
        write("in/bad.dff", {0, 0, 0});
        write("in/crane.txd", dict);
        write("in/other.txd", names_txd({"grass"}));
        // Old times and unusual permissions, so that keeping them shows.
        for (const char* f : {"in/a.dff", "in/crane.txd"}) {
            // Has to follow the writes, since writing a file sets a new modification time. The
            // conversion is needed because std::filesystem keeps times on its own clock and not on
            // the system one.
            fs::last_write_time(path(f), std::chrono::file_clock::from_sys(
                                             std::chrono::sys_seconds(std::chrono::seconds(1'000'000'000))));
            fs::permissions(path(f), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
    }
    // Gives one entry per line, in order, so positions still match the models. Skipped ones get a
    // prefix that keeps their reason from being mistaken for a stem.
    std::vector<std::string> stems(const CliResult& r) const {
        std::vector<std::string> v;
        for (const auto& line : r.lines()) {
            const QJsonObject o = parse(line);
            v.push_back(o.contains("stem") ? o["stem"].toString().toStdString()
                                           : "skipped: " + o["skipped"].toString().toStdString());
        }
        return v;
    }
    Buf dict, crane, plain;
};

TEST_F(CliExport, CopiesNumberedPairsAndNeverOverwritesWithoutTheFlag) {
    // Just the .txd of this stem is taken, yet both files of the pair must move on to "1a2b (2)":
    // a stem is free when none of the files to be written exists.
    write("out/1a2b.txd", {'k', 'e', 'e', 'p'});
    const CliResult r = run_cli({"export-pairs", path("in"), path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines().size(), 4u);
    EXPECT_EQ(r.lines()[0], R"j({"model":"1a2b.dff","dictionary":"crane.txd","hits":1,"wanted":1,"stem":"1a2b (2)"})j");
    EXPECT_EQ(r.lines()[1], R"j({"model":"a.dff","dictionary":"crane.txd","hits":1,"wanted":1,"stem":"Big Crane"})j");
    // No such file was there before. The number comes from this same run, which has already given
    // out "Big Crane" and compares stems without regard to case.
    EXPECT_EQ(r.lines()[2], R"j({"model":"b.dff","dictionary":"crane.txd","hits":1,"wanted":1,"stem":"big crane (2)"})j");
    const QJsonObject bad = parse(r.lines()[3]);
    EXPECT_EQ(bad["model"].toString(), "bad.dff");
    EXPECT_TRUE(bad["skipped"].toString().endsWith("not a DFF (first chunk is not a Clump)"));

    EXPECT_EQ(read_all(path("out/1a2b.txd")), "keep");
    EXPECT_EQ(read_all(path("out/1a2b (2).dff")), std::string(plain.begin(), plain.end()));
    EXPECT_EQ(read_all(path("out/Big Crane.dff")), std::string(crane.begin(), crane.end()));
    EXPECT_EQ(read_all(path("out/Big Crane.txd")), std::string(dict.begin(), dict.end()));
    for (const char* f : {"Big Crane.dff", "Big Crane.txd"}) {
        SCOPED_TRACE(f);
        const fs::path from = path(std::string("in/") + (std::string(f).ends_with(".dff") ? "a.dff" : "crane.txd"));
        EXPECT_EQ(fs::last_write_time(path(std::string("out/") + f)), fs::last_write_time(from));
        EXPECT_EQ(fs::status(path(std::string("out/") + f)).permissions(), fs::status(from).permissions());
    }

    // A second run leaves the first run's files alone. The disk is asked in its own case rules,
    // so on a case-sensitive one "big crane" is free again.
    const CliResult again = run_cli({"export-pairs", path("in"), path("out")});
    // 1a2b.txd and the pair "1a2b (2)" exist, so the next free number is 3. "Big Crane" exists and
    // moves to 2. Nothing on disk is spelled "big crane", and this run has not given that stem
    // out, so b.dff gets it without a number.
    EXPECT_EQ(stems(again), (std::vector<std::string>{"1a2b (3)", "Big Crane (2)", "big crane",
                                                      "skipped: " + bad["skipped"].toString().toStdString()}));

    // With the flag the plain stems come back and replace what is there.
    const CliResult over = run_cli({"export-pairs", path("in"), path("out"), "--overwrite"});
    ASSERT_EQ(over.code, 0) << over.err;
    EXPECT_EQ(stems(over)[0], "1a2b");
    EXPECT_EQ(stems(over)[1], "Big Crane");
    // The flag lifts the check against files on disk but not the one against stems of the same
    // run; otherwise b.dff would replace the copy of a.dff on a case-blind disk.
    EXPECT_EQ(stems(over)[2], "big crane (2)");
    EXPECT_EQ(read_all(path("out/1a2b.txd")), std::string(dict.begin(), dict.end()));
}

TEST_F(CliExport, NeverReplacesTheFolderOwnFiles) {
    // Exporting into the folder itself: 1a2b.dff would land on its own source.
    const CliResult r = run_cli({"export-pairs", path("in"), path("in"), "--overwrite"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stems(r)[0], "1a2b (2)");
    EXPECT_EQ(read_all(path("in/1a2b.dff")), std::string(plain.begin(), plain.end()));
    EXPECT_EQ(read_all(path("in/crane.txd")), std::string(dict.begin(), dict.end()));
}

TEST_F(CliExport, AFailedDictionaryCopyTakesTheModelCopyBack) {
    fs::create_directories(path("out/Big Crane.txd"));  // a folder no file copy can replace
    const CliResult r = run_cli({"export-pairs", path("in"), path("out"), "--overwrite"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject a = parse(r.lines().at(1));
    EXPECT_EQ(a["model"].toString(), "a.dff");
    EXPECT_TRUE(a["skipped"].toString().startsWith("copy failed: ")) << r.lines()[1];
    // The model was copied before the dictionary failed, so it has to be removed again: a pair is
    // written whole or not at all.
    EXPECT_FALSE(fs::exists(path("out/Big Crane.dff")));
    // The failed pair keeps its stem for the rest of the run, so the next model still gets a
    // number.
    EXPECT_EQ(stems(r)[2], "big crane (2)");
}

TEST_F(CliExport, FolderWithoutDictionariesSkipsEveryModel) {
    write("solo/x.dff", crane);
    const CliResult r = run_cli({"export-pairs", path("solo"), path("solo-out")});
    ASSERT_EQ(r.code, 0) << r.err;
    // This wording is for a folder that holds no dictionary. One that holds some, but none with a
    // hit, gives "no matching dictionary". The output folder is created in either case.
    EXPECT_EQ(r.lines(), std::vector<std::string>{R"({"model":"x.dff","skipped":"no dictionary"})"});
    EXPECT_TRUE(fs::is_directory(path("solo-out")));
    EXPECT_TRUE(fs::is_empty(path("solo-out")));
}

TEST_F(CliExport, HostileNamesEndInAPairOrAReportNeverALoop) {
    // Frame names as a cache file may hold them: the stem must still make legal file names.
    struct Case {
        std::string file, frame;
    };
    // The first three test length and the last one characters. Names are Latin-1, where é is one
    // byte, but files are named in UTF-8, where it takes two, so a limit has to count bytes after
    // the conversion.
    const Case cases[] = {
        {"e9.dff", std::string(200, '\xE9')},  // 400 bytes once in UTF-8
        {"a250.dff", std::string(250, 'a')},
        {"b249.dff", std::string(249, 'b')},
        {"csi.dff", "\x9B" "2J\x7F"},          // C1 and DEL controls
    };
    for (const auto& c : cases) write("long/" + c.file, testsupport::model_using({"crane_tex"}, c.frame));
    write("long/crane.txd", dict);

    // The second run finds the first run's files and must add " (2)" to names that may already be
    // at their longest.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const CliResult r = run_cli({"export-pairs", path("long"), path("long-out")});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(r.lines().size(), 4u) << r.out;
        for (const auto& line : r.lines()) {
            SCOPED_TRACE(line);
            const QJsonObject o = parse(line);
            ASSERT_TRUE(o.contains("stem"));
            const std::string stem = o["stem"].toString().toStdString();
            // Four bytes go to the extension and 255 is the usual limit for a file name. 250
            // letters fit at first, 254 in total, but with " (2)" they would need 258, so the name
            // has to be shortened before the number is added.
            EXPECT_LE(stem.size() + 4, 255u);
            // Exactly one number is expected per run: cutting the names must not make two of them
            // clash in the first run, nor lead past (2) in the second.
            EXPECT_EQ(stem.ends_with(" (2)"), run == 2);
            EXPECT_EQ(read_all(path("long-out/" + stem + ".txd")), std::string(dict.begin(), dict.end()));
            EXPECT_TRUE(fs::is_regular_file(path("long-out/" + stem + ".dff")));
        }
    }
    // The controls reach the line escaped, and the file name as the characters they are.
    const std::string csi = run_cli({"model", path("long/csi.dff")}).lines().at(0);
    EXPECT_NE(csi.find(R"("frame_names":["\u009b2J\u007f"])"), std::string::npos) << csi;
    // The frame's byte 0x9B is the character U+009B, which is C2 9B in UTF-8. The literal is split
    // because the digit 2 would be read as part of the hex escape.
    EXPECT_TRUE(fs::exists(path("long-out/\xC2\x9B" "2J\x7F.dff")));
}

TEST_F(CliExport, AFifoNamedLikeADictionaryFailsThatPairAlone) {
    write("fifo/m.dff", testsupport::model_using({"crane_tex"}, "m"));
    // Opening a FIFO for reading blocks until something writes to it, and nothing does here. The
    // tool must therefore look at the file's type first; if it did not, run_cli would end in its
    // timeout.
    ASSERT_EQ(::mkfifo(path("fifo/a.txd").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("fifo/z.dff").c_str(), 0600), 0);
    // The FIFO offers no names and so has no hits. Without this option the pair would be skipped
    // as unmatched and the copy would not be tried.
    const CliResult r = run_cli({"export-pairs", path("fifo"), path("fifo-out"), "--include-unmatched"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines().size(), 2u) << r.out;
    const QJsonObject m = parse(r.lines()[0]);
    EXPECT_EQ(m["model"].toString(), "m.dff");
    EXPECT_TRUE(m["skipped"].toString().startsWith("copy failed: ")) << r.lines()[0];
    EXPECT_TRUE(m["skipped"].toString().endsWith("is not a regular file")) << r.lines()[0];
    EXPECT_EQ(parse(r.lines()[1])["model"].toString(), "z.dff");
    EXPECT_TRUE(parse(r.lines()[1]).contains("skipped"));
    EXPECT_TRUE(fs::is_empty(path("fifo-out")));  // no model without its dictionary
}

TEST_F(CliExport, ADictionaryWithoutHitsIsNoPairUnlessAskedFor) {
    write("grass/g.dff", testsupport::model_using({"grass"}, "lawn"));
    write("grass/plain.dff", testsupport::model_using({}, "bare"));
    write("grass/crane.txd", dict);
    // g.dff wants a name that crane.txd lacks, and plain.dff wants nothing. Both come to 0 hits,
    // which by default makes no pair, so the output folder stays empty and the second call below
    // gets plain stems.
    const CliResult r = run_cli({"export-pairs", path("grass"), path("grass-out")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.lines(), (std::vector<std::string>{R"({"model":"g.dff","skipped":"no matching dictionary"})",
                                                    R"({"model":"plain.dff","skipped":"no matching dictionary"})"}));
    EXPECT_TRUE(fs::is_empty(path("grass-out")));

    const CliResult all = run_cli({"export-pairs", path("grass"), path("grass-out"), "--include-unmatched"});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(all.lines(), (std::vector<std::string>{
                               R"({"model":"g.dff","dictionary":"crane.txd","hits":0,"wanted":1,"stem":"lawn"})",
                               R"({"model":"plain.dff","dictionary":"crane.txd","hits":0,"wanted":0,"stem":"bare"})"}));
}

TEST_F(CliExport, ANewRunClearsTheDebrisOfAKilledOne) {
    // What a run killed while copying leaves: its temporaries. Other files stay.
    write("out/.kolvane-copy-Xy12Zq", crane);
    // A leftover is recognised by its prefix and a tail of six characters, as in both of these.
    // "notes.txt" has the same prefix but a longer tail, so it is kept as someone's own file.
    write("out/.kolvane-copy-000000", {'h', 'a', 'l', 'f'});
    write("out/.kolvane-copy-notes.txt", {'m', 'i', 'n', 'e'});
    const CliResult r = run_cli({"export-pairs", path("in"), path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stems(r)[1], "Big Crane");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(path("out"))) left.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. After sorting, upper-case names come before
    // lower-case ones. The full list also shows that this run left no temporary of its own.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".kolvane-copy-notes.txt", "1a2b.dff", "1a2b.txd", "Big Crane.dff",
                                              "Big Crane.txd", "big crane (2).dff", "big crane (2).txd"}));
}

// ---- glTF ------------------------------------------------------------------------------------

bool is_glb(const std::string& bytes) { return bytes.size() > 20 && bytes.compare(0, 4, "glTF") == 0; }

TEST_F(CliExport, GlbFormatsNumberEveryFileOfAPairTogether) {
    // A .glb already there takes the name for the copies too: one stem names the whole pair.
    write("out/Big Crane.glb", {'o', 'l', 'd'});
    // "both" writes the two copies and the .glb. The existing file clashes with the .glb alone,
    // yet all three move to "(2)", because they are numbered together.
    const CliResult r = run_cli({"export-pairs", path("in"), path("out"), "--format", "both"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stems(r)[1], "Big Crane (2)");
    const QJsonObject line = parse(r.lines()[1]);
    EXPECT_EQ(line["glb"].toString(), "Big Crane (2).glb");
    EXPECT_EQ(line["triangles"].toInt(), 1);
    EXPECT_EQ(line["textures"].toInt(), 1);
    for (const char* f : {"Big Crane (2).dff", "Big Crane (2).txd", "Big Crane (2).glb"}) EXPECT_TRUE(fs::exists(path(std::string("out/") + f))) << f;
    EXPECT_EQ(read_all(path("out/Big Crane.glb")), "old");
    EXPECT_TRUE(is_glb(read_all(path("out/Big Crane (2).glb"))));

    // Goes to a new folder, so the stems start without numbers. This format writes no .dff or
    // .txd, which the complete listing below confirms.
    const CliResult only = run_cli({"export-pairs", path("in"), path("glb"), "--format", "glb"});
    ASSERT_EQ(only.code, 0) << only.err;
    EXPECT_EQ(stems(only)[1], "Big Crane");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path("glb"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1a2b.glb", "Big Crane.glb", "big crane (2).glb"}));

    const CliResult bad = run_cli({"export-pairs", path("in"), path("x"), "--format", "fbx"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("unknown format 'fbx'"), std::string::npos) << bad.err;
    // The format is checked before anything is created, so a wrong word leaves no empty output
    // folder behind.
    EXPECT_FALSE(fs::exists(path("x")));
}

// Models built side by side give the files and lines one thread gives, in the same order; a
// vehicle's hidden parts come only with --all-parts, in export-pairs and gltf alike.
TEST_F(CliExport, GlbFilesAreTheSameOnAnyNumberOfThreads) {
    write("in/kart.dff", rwtest::build_dff(rwtest::vehicle_model()));
    write("in/man.dff", rwtest::build_dff(rwtest::skinned_character()));
    // Maps file names to whole contents, so comparing two maps checks both the set of files and
    // their bytes, whatever order the directory gives them in.
    const auto files_of = [&](const std::string& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(path(folder)))
            out[e.path().filename().string()] = read_all(e.path().string());
        return out;
    };
    // The unmatched models have to be included because the kart and the character need not share a
    // texture with the dictionaries here. The runs differ in their thread count and in their
    // output folder.
    const CliResult one = run_cli({"export-pairs", path("in"), path("one"), "--format", "glb", "--include-unmatched", "-j", "1"});
    const CliResult three = run_cli({"export-pairs", path("in"), path("three"), "--format", "glb", "--include-unmatched", "-j", "3"});
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(three.code, 0) << three.err;
    EXPECT_EQ(one.lines(), three.lines());
    // Six models give six lines, but bad.dff is skipped, so five files are written.
    EXPECT_EQ(one.lines().size(), 6u);
    const auto written = files_of("one");
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written, files_of("three"));

    // Returns -1 when no line has the stem. With that value on both sides the kart's check still
    // fails, because it expects a difference of 24.
    const auto triangles_of = [](const CliResult& r, const std::string& stem) {
        for (const auto& line : r.lines())
            if (parse(line)["stem"].toString().toStdString() == stem) return parse(line)["triangles"].toInt();
        return -1;
    };
    const CliResult all = run_cli({"export-pairs", path("in"), path("all"), "--format", "glb", "--include-unmatched", "--all-parts"});
    ASSERT_EQ(all.code, 0) << all.err;
    // The low-detail body and the damaged door: 12 triangles each.
    EXPECT_EQ(triangles_of(all, "kart"), triangles_of(one, "kart") + 24);
    EXPECT_EQ(triangles_of(all, "Big Crane"), triangles_of(one, "Big Crane"));

    const CliResult shown = run_cli({"gltf", path("in/kart.dff"), path("shown.glb")});
    const CliResult every = run_cli({"gltf", path("in/kart.dff"), path("every.glb"), "--all-parts"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    ASSERT_EQ(every.code, 0) << every.err;
    EXPECT_EQ(parse(every.lines().at(0))["triangles"].toInt(), parse(shown.lines().at(0))["triangles"].toInt() + 24);
}

// A model whose textures are spread over three dictionaries: the best holds three of its names,
// the next ones lend the rest in rank order, and the best keeps the name it shares with them.
class CliChain : public Cli {
protected:
    // The car wants six names. a.txd holds three of them, b.txd two (rim and tyre), c.txd two
    // (plate and tyre), and none holds "chrome". "rim" is in both a and b, and "tyre" in both b
    // and c, with different colours, so the pixels show which dictionary a texture came from.
    void SetUp() override {
        Cli::SetUp();
        const auto tex = [](const std::string& name, rwtest::Rgba c) { return make_texture(name, "8888", solid(2, 2, c), 2, 2); };
        write("c/car.dff", testsupport::model_using({"body", "rim", "light", "tyre", "plate", "chrome"}, "car"));
        write("c/a.txd", build_txd({tex("Body", {200, 0, 0, 255}), tex("Rim", {0, 200, 0, 255}), tex("light", {9, 9, 9, 255})}));
        write("c/b.txd", build_txd({tex("rim", {0, 0, 200, 255}), tex("TYRE", {30, 30, 30, 255})}));
        // c.txd's plate declares more pixel data than it holds: no merge may copy it.
        TextureDesc plate = tex("plate", {250, 250, 250, 255});
        // Changes the declared size alone and leaves the payload as it was, so the entry claims 64
        // bytes more than it has.
        plate.size = std::uint32_t(plate.payload.size() + 64);
        write("c/c.txd", build_txd({plate, tex("tyre", {255, 255, 255, 255})}));
    }
};

TEST_F(CliChain, NamesTheBestLacksComeFromTheNextInRankOrder) {
    const CliResult rank = run_cli({"rank", path("c")});
    ASSERT_EQ(rank.code, 0) << rank.err;
    // "rim" is not borrowed because a.txd has it. "tyre" comes from b.txd, which is ranked before
    // c.txd, and "plate" from c.txd, the one dictionary with it. "chrome" is found nowhere and is
    // left out.
    EXPECT_EQ(rank.lines().at(0),
              R"({"model":"car.dff","error":"","wanted":6,"ranking":[["a.txd",3],["b.txd",2],["c.txd",2]],)"
              R"("borrowed":[["plate","c.txd"],["tyre","b.txd"]],"collision":[]})");

    const CliResult merged = run_cli({"export-pairs", path("c"), path("out"), "--merge-dictionary"});
    ASSERT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(merged.lines().at(0),
              R"({"model":"car.dff","dictionary":"a.txd","hits":3,"wanted":6,"stem":"car","borrowed":[["tyre","b.txd"]]})");
    // Read back whole: the best's three textures as they were, the borrowed one as b.txd has it.
    const QJsonObject back = parse(run_cli({"txd", path("out/car.txd")}).lines().at(0));
    const QJsonObject a = parse(run_cli({"txd", path("c/a.txd")}).lines().at(0));
    const QJsonObject b = parse(run_cli({"txd", path("c/b.txd")}).lines().at(0));
    EXPECT_EQ(back["error"].toString(), "");
    const QJsonArray textures = back["textures"].toArray();
    ASSERT_EQ(textures.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textures[i], a["textures"].toArray()[i]);
    // Index 1 in b.txd is "TYRE". Comparing the whole object checks its name, size and pixel
    // digest, and shows that b's version was taken and not c's.
    EXPECT_EQ(textures[3], b["textures"].toArray()[1]);
    EXPECT_EQ(back["names"].toArray().size(), 4);
    EXPECT_EQ(read_all(path("out/car.dff")), read_all(path("c/car.dff")));

    // Without the flag the dictionary is copied as it is; without the chain nothing is borrowed.
    const CliResult plain = run_cli({"export-pairs", path("c"), path("plain")});
    EXPECT_EQ(read_all(path("plain/car.txd")), read_all(path("c/a.txd")));
    const CliResult own = run_cli({"export-pairs", path("c"), path("own"), "--merge-dictionary", "--no-borrow"});
    EXPECT_EQ(parse(own.lines().at(0))["borrowed"].toArray().size(), 0);
    EXPECT_EQ(read_all(path("own/car.txd")), read_all(path("c/a.txd")));

    // A .glb takes every texture the chain lends, the plate decoded as far as c.txd holds it.
    const auto textures_of = [&](const std::vector<std::string>& args) {
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return parse(r.lines().at(0))["textures"].toInt();
    };
    // Six wanted names less "chrome" make 5. Without borrowing, the 3 of a.txd remain. Starting
    // from b.txd also gives 5: the dictionary named comes first, and the others in the folder
    // supply what it lacks.
    EXPECT_EQ(textures_of({"gltf", path("c/car.dff"), path("c/a.txd"), path("chained.glb")}), 5);
    EXPECT_EQ(textures_of({"gltf", path("c/car.dff"), path("c/a.txd"), path("own.glb"), "--no-borrow"}), 3);
    EXPECT_EQ(textures_of({"gltf", path("c/car.dff"), path("c/b.txd"), path("b.glb")}), 5);
    const CliResult glb = run_cli({"export-pairs", path("c"), path("glb"), "--format", "glb"});
    EXPECT_EQ(parse(glb.lines().at(0))["textures"].toInt(), 5);
}

// A dictionary that cannot take more textures (its count is at the most a file can say) is no
// pair, and the line says why; nothing of it is written.
TEST_F(CliChain, AMergeThatCannotBeMadeSkipsThePair) {
    const std::string stored = read_all(path("c/a.txd"));
    Buf a(stored.begin(), stored.end());
    // Two chunk headers of 12 bytes come first, so the texture count is the 16-bit number at
    // offset 24. Both bytes at 0xFF make it 65535. Writing the file back under its name replaces
    // the one from SetUp.
    a[24] = a[25] = 0xFF;
    write("c/a.txd", a);
    const CliResult r = run_cli({"export-pairs", path("c"), path("out"), "--merge-dictionary"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.lines().at(0), R"({"model":"car.dff","skipped":"cannot add textures to a.txd"})");
    EXPECT_FALSE(fs::exists(path("out/car.txd")));
    EXPECT_FALSE(fs::exists(path("out/car.dff")));
}

TEST_F(Cli, GltfWritesOneFileOrSaysWhy) {
    const std::string model = write("m.dff", testsupport::model_using({"crane_tex"}, "Big Crane"));
    const std::string dict = write("t.txd", names_txd({"CRANE_TEX"}));
    const std::string broken = write("broken.txd", {1, 2, 3});
    const std::string bad_model = write("bad.dff", {0, 0, 0});
    fs::create_directories(path("folder.glb"));
    // One row per way a call can end. Its paths are built from the files above, so those have to
    // be written before the table.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string key;  // the line's telling key: "textures", "skipped" or "error"
        int textures;
        std::string out;  // the file that must exist afterwards, or must not
        bool written;
    };
    const Case cases[] = {
        {"textured", {model, dict, path("a.glb")}, 0, "textures", 1, "a.glb", true},
        {"without a dictionary", {model, path("b.glb")}, 0, "textures", 0, "b.glb", true},
        {"dictionary that fails to read: untextured", {model, broken, path("c.glb")}, 0, "dictionary_error", 0, "c.glb", true},
        {"model that fails to read", {bad_model, dict, path("d.glb")}, 1, "skipped", 0, "d.glb", false},
        {"folder that is not there", {model, dict, path("nowhere/e.glb")}, 1, "error", 0, "nowhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"gltf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        ASSERT_EQ(r.lines().size(), 1u) << r.out;
        const QJsonObject line = parse(r.lines()[0]);
        // The key tells the outcomes apart. A dictionary that cannot be read costs the textures
        // but not the model, so that case exits with 0. A model that cannot be read, or an output
        // folder that is missing, exits with 1.
        EXPECT_TRUE(line.contains(QString::fromStdString(c.key))) << r.out;
        if (c.key == "textures") {
            EXPECT_EQ(line["textures"].toInt(), c.textures);
        }
        EXPECT_EQ(fs::exists(path(c.out)), c.written);
        if (c.written) {
            EXPECT_TRUE(is_glb(read_all(path(c.out))));
        }
    }
    // The output name is taken by a folder. The command has to fail and leave the folder in place.
    const CliResult folder = run_cli({"gltf", model, path("folder.glb")});
    EXPECT_EQ(folder.code, 1);
    EXPECT_TRUE(fs::is_directory(path("folder.glb")));
    // Nothing but the outputs and the inputs: no temporary is left behind by any case.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path().toStdString())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.glb", "b.glb", "bad.dff", "broken.txd", "c.glb", "folder.glb", "m.dff", "t.txd"}));
}

}  // namespace

TEST_F(Cli, ThumbnailsDrawEveryModelUnderItsExportName) {
    write("in/a.dff", testsupport::model_using({"wood"}, "crate"));
    write("in/b.dff", testsupport::model_using({"wood"}, "Crate"));
    write("in/c.dff", Buf{1, 2, 3});
    write("in/wood.txd", build_txd({make_texture("wood", "8888", solid(2, 2, {220, 30, 20, 255}), 2, 2)}));
    // Drawing needs an environment of its own, so the default one is replaced. A size of 40 keeps
    // the image small enough to look at every pixel below.
    const CliResult r = run_cli({"thumbnails", path("in"), path("out"), "--size", "40"}, drawing_environment());
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"model":"a.dff","dictionary":"wood.txd","file":"crate.png","width":40,"height":40})");
    EXPECT_EQ(lines[1], R"({"model":"b.dff","dictionary":"wood.txd","file":"Crate (2).png","width":40,"height":40})");
    EXPECT_EQ(parse(lines[2])["model"].toString(), "c.dff");
    EXPECT_FALSE(parse(lines[2])["error"].toString().isEmpty());

    const QImage image(QString::fromStdString(path("out/crate.png")));
    ASSERT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(14, 15, 18));  // the view's background
    bool textured = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Shading may darken the texture, so the test looks at proportion: red 220 to green 30
            // is about 7 to 1, and at half brightness 110 to 15 is the same. The background, 14 to
            // 15, fails both conditions. One matching pixel is enough.
            textured = textured || (c.red() > 60 && c.red() > 4 * c.green());
        }
    EXPECT_TRUE(textured);
    EXPECT_FALSE(fs::exists(path("out/c.png")));

    // A number just too small, one just too large, a word and an empty value are all wrong usage,
    // exit code 2, and not a failed drawing.
    for (const char* size : {"15", "1025", "big", ""}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(run_cli({"thumbnails", path("in"), path("out"), "--size", size}).code, 2);
    }

    // Without a display Qt would abort; the command says why instead.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) bare.remove(name);
    const CliResult headless = run_cli({"thumbnails", path("in"), path("out2")}, bare);
    EXPECT_EQ(headless.code, 1);
    EXPECT_NE(headless.err.find("display"), std::string::npos) << headless.err;
}

namespace {

// A folder of hashed names: a shop whose entry sits in a file with another building's, a kart
// carrying its own collision, and a lamp post whose entry is empty.
class CliCollision : public Cli {
protected:
    // Models are reported in file name order: shop, kart, lamp post. The warehouse stands before
    // the shop in its file and is half a unit lower, so neither position nor size alone leads to
    // the right entry. The second file has an upper-case extension, which must be found as well.
    void SetUp() override {
        Cli::SetUp();
        ModelDesc shop;
        shop.frames = {"shop01"};
        shop.geometries = {box_geometry({8, 6, 4}, {0, 0, 2}, {{{255, 255, 255, 255}, "shopwall", ""}})};
        shop.atomics = {{0, 0}};
        write("f/0c1f.dff", build_dff(shop));
        write("f/5e7a.dff", build_dff(vehicle_model(), {col_chunk(rw::C_COLLISION_VEHICLE, vehicle_collision("kart"))}));
        write("f/9b20.dff", testsupport::model_using({"lamp"}, "lamppost"));
        write("f/d00d.txd", names_txd({"shopwall", "lamp"}));
        ColDesc lamp;
        lamp.name = "lamppost";
        ColDesc broken = building_collision("bank", {20, 20, 10});
        entries = col_file({building_collision("warehouse", {8, 6, 3.5f}), building_collision("shop01", {8, 6, 4})});
        // The count and the offset are changed in the finished bytes, so the rest of the entry
        // stays well formed and its name can still be read. It stands last in the file, after the
        // valid lamp post.
        Buf cut = col_entry(broken);
        cut[COL_AT_SPHERES] = 0xFF;  // 255 spheres where there are none
        cut[COL_AT_SPHERE_OFFSET] = 8;
        second = cat({col_entry(lamp), cut});
        write("f/a1.col", entries);
        write("f/b2.COL", second);
    }
    // Both files' bytes stay available to the tests; the export test cuts its expected .col out of
    // the first.
    Buf entries, second;
};

TEST_F(CliCollision, ColPrintsEveryEntryAndABrokenOneAlone) {
    const CliResult r = run_cli({"col", path("f/a1.col"), path("f/b2.COL"), path("f/missing.col")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Two entries, two entries, and one line for the file that is missing. The broken entry still
    // has its own line, with its name and an error.
    ASSERT_EQ(r.lines().size(), 5u);
    const QJsonObject shop = parse(r.lines()[1]);
    EXPECT_EQ(shop["file"].toString(), "a1.col");
    EXPECT_EQ(shop["entry"].toInt(), 1);
    EXPECT_EQ(shop["version"].toString(), "COL3");
    EXPECT_EQ(shop["name"].toString(), "shop01");
    EXPECT_EQ(shop["faces"].toInt(), 10);
    EXPECT_EQ(shop["vertices"].toInt(), 8);
    EXPECT_EQ(shop["spheres"].toInt(), 0);
    EXPECT_EQ(shop["bounds"].toObject()["max"].toArray()[2].toDouble(), 4.0);
    EXPECT_EQ(shop["materials"].toArray(), (QJsonArray{1, 4, 21, 45, 50}));
    EXPECT_EQ(shop["error"].toString(), "");
    // The digest's byte layout, made here: the faces as u32 a, b, c, then material and light.
    Buf faces;
    // Three 32-bit indices and two single bytes make 14 bytes per face, 140 for the ten faces. The
    // light byte is 255 throughout. Binding the loop to a member of the temporary keeps the whole
    // temporary alive until the loop ends.
    for (const ColFaceDesc& f : building_collision("", {8, 6, 4}).faces) {
        for (std::uint32_t v : {f.a, f.b, f.c}) put32(faces, v);
        faces.push_back(f.material);
        faces.push_back(255);
    }
    EXPECT_EQ(shop["faces_sha256"].toString().toStdString(), sha256(faces));

    EXPECT_EQ(parse(r.lines()[2])["name"].toString(), "lamppost");
    const QJsonObject broken = parse(r.lines()[3]);
    EXPECT_EQ(broken["name"].toString(), "bank");
    EXPECT_TRUE(broken["error"].toString().startsWith("format: 255 spheres")) << broken["error"].toString().toStdString();
    const QJsonObject missing = parse(r.lines()[4]);
    // No entry was reached, so the number is null: 0 would point at the first entry of a file.
    EXPECT_TRUE(missing["entry"].isNull());
    EXPECT_TRUE(missing["error"].toString().startsWith("io: cannot open"));
}

TEST_F(CliCollision, ModelRankAndExportTakeTheCollisionAlong) {
    const QJsonArray carried = parse(run_cli({"model", path("f/5e7a.dff")}).lines().at(0))["collision"].toArray();
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried[0].toObject()["name"].toString(), "kart");
    EXPECT_EQ(carried[0].toObject()["spheres"].toInt(), 4);

    const CliResult r = run_cli({"rank", path("f")});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.lines().size(), 3u);
    // Takes the best candidate of a line, a pair of source and entry name. The source is the .col
    // file's name, or "embedded" when the model carries the collision itself.
    const auto first = [&](int line) { return parse(r.lines()[std::size_t(line)])["collision"].toArray().at(0).toArray(); };
    // The shop by its name and box; its box-alike warehouse after it.
    EXPECT_EQ(first(0).at(0).toString(), "a1.col");
    EXPECT_EQ(first(0).at(1).toString(), "shop01");
    EXPECT_EQ(parse(r.lines()[0])["collision"].toArray().at(1).toArray().at(1).toString(), "warehouse");
    EXPECT_EQ(first(1).at(0).toString(), "embedded");
    EXPECT_EQ(first(1).at(1).toString(), "kart");
    EXPECT_EQ(first(2).at(1).toString(), "lamppost");  // empty: its name alone pairs it

    // The kart uses no texture: exported only with its dictionary of no hits.
    const CliResult e = run_cli({"export-pairs", path("f"), path("out"), "--include-unmatched"});
    ASSERT_EQ(e.code, 0) << e.err;
    const QJsonObject shop = parse(e.lines().at(0));
    EXPECT_EQ(shop["col"].toString(), "shop01.col");
    EXPECT_EQ(shop["collision"].toArray(), (QJsonArray{"a1.col", "shop01"}));
    // Byte for byte the entry: a .col file of one.
    const std::vector<rw::ColEntry> in_file = rw::read_col_entries(entries);
    // The shop is the last entry of its file, so it runs from its offset to the end of the buffer.
    // A further entry added after it in SetUp would make this range too long.
    const std::string want(entries.begin() + std::ptrdiff_t(in_file[1].offset), entries.end());
    EXPECT_EQ(read_all(path("out/shop01.col")), want);
    // The kart's collision sits inside a chunk in the model; the exported file has to hold the
    // bare entry without that wrapping.
    const Buf kart = col_entry(vehicle_collision("kart"));
    EXPECT_EQ(read_all(path("out/kart.col")), std::string(kart.begin(), kart.end()));
    EXPECT_TRUE(fs::exists(path("out/lamppost.col")));

    const CliResult none = run_cli({"export-pairs", path("f"), path("bare"), "--no-collision"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_FALSE(parse(none.lines().at(0)).contains("col"));
    for (const auto& f : fs::directory_iterator(path("bare"))) EXPECT_NE(f.path().extension(), ".col");

    // A .glb takes the same first candidate along as a node of its own.
    for (const auto& [model, candidate] : {std::pair{"f/5e7a.dff", QJsonArray{"embedded", "kart"}},
                                           {"f/0c1f.dff", QJsonArray{"a1.col", "shop01"}}}) {
        // Writes into the folder the export above created, since gltf does not make one. Later
        // calls replace the same x.glb.
        const CliResult g = run_cli({"gltf", path(model), path("out/x.glb"), "--collision"});
        ASSERT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(parse(g.lines().at(0))["collision"].toArray(), candidate);
    }
    EXPECT_FALSE(parse(run_cli({"gltf", path("f/0c1f.dff"), path("out/x.glb")}).lines().at(0)).contains("collision"));

    // A second ranking takes what the first kept (once the files' stamps have settled) and
    // ranks the same.
    QTemporaryDir cache;
    // A cache of its own, so the store found below can have come from these runs alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", cache.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(run_cli({"rank", path("f")}, env).out, r.out);
    const fs::path keys = cache.path().toStdString() + "/Thessary Studios/Kolvane/pairing-keys";
    ASSERT_TRUE(fs::exists(keys));
    const std::string kept = read_all(fs::directory_iterator(keys)->path());
    const kolvane::PairingStore store = kolvane::decode_pairing_store(kept);
    // The three models and both .col files were kept, the upper-case .COL among them. The run
    // after this one can use the store and must still print the same lines.
    EXPECT_EQ(store.models.size(), 3u);
    EXPECT_EQ(store.cols.size(), 2u);
    EXPECT_EQ(run_cli({"rank", path("f")}, env).out, r.out);

    // An archive's .col entries take part as the files do.
    write("f.img", build_img_v2(img_of_folder(path("f"))));
    // The archive is made from the whole folder, collision files included, and its ranking has to
    // equal the folder's character for character.
    const CliResult archived = run_cli({"rank", path("f.img")});
    EXPECT_EQ(archived.out, r.out);
}

}  // namespace
