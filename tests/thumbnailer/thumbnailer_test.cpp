// Runs the built kolvane-thumbnailer on one file, as a file manager would: a model textured from
// the best dictionary of its folder, a dictionary as a contact sheet, and the ways it refuses.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "support.h"

using namespace rwtest;

namespace {

struct Outcome {
    // Stays -1 when the run never finishes. The exit codes the tests expect are 0, 1 and 2, so
    // such a run cannot pass for any of them.
    int code = -1;
    std::string err;
};

using testsupport::drawing_environment;
using testsupport::solid;

// Blocks until the process ends and collects its exit code and standard error. The default
// environment is the one for drawing; the headless check passes its own.
Outcome run_thumbnailer(const QStringList& args, const QProcessEnvironment& env = drawing_environment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(KOLVANE_BIN_DIR "/kolvane-thumbnailer"), args);
    Outcome r;
    // Waits up to 120 seconds. The call also returns false when the program could not be started,
    // so a missing binary ends here too.
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "kolvane-thumbnailer did not finish";
        return r;
    }
    // After a crash the exit code means nothing, so the way the process ended is checked
    // separately.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    r.code = p.exitCode();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// Builds a model of one triangle with texture coordinates and a single white material. The texture
// name is the only link between the model and a dictionary.
Buf textured_model(const std::string& texture) {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.uv_sets = {{{0, 0}, {1, 0}, {0, 1}}};
    g.materials = {{{255, 255, 255, 255}, texture, ""}};
    g.triangles = {{0, 1, 2, 0}};
    ModelDesc m;
    m.frames = {"crate"};
    m.geometries = {g};
    m.atomics = {{0, 0}};
    return build_dff(m);
}

// Gives each test its own temporary folder, deleted together with the fixture object.
class Thumbnailer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path(const QString& name) const { return tmp.filePath(name); }
    void write(const QString& name, const Buf& bytes) const {
        // Creates the folders in between, so a name such as "in/m.dff" works in an empty
        // directory.
        std::filesystem::create_directories(std::filesystem::path(path(name).toStdString()).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before the thumbnailer starts.
        std::ofstream(path(name).toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    QTemporaryDir tmp;
};

// Takes a plain function pointer, so a lambda passed here must not capture anything. An image
// without pixels gives false.
bool any_pixel(const QImage& image, bool (*test)(const QColor&)) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) return true;
    return false;
}

}  // namespace

TEST_F(Thumbnailer, ModelIsTexturedWithTheBestDictionaryOfItsFolder) {
    // The material asks for "wood". The folder holds a blue "stone" dictionary and a red "wood"
    // one, so the colour of the triangle tells which was used.
    write("in/m.dff", textured_model("wood"));
    write("in/other.txd", build_txd({make_texture("stone", "8888", solid(2, 2, {20, 20, 220, 255}), 2, 2)}));
    write("in/wood.txd", build_txd({make_texture("wood", "8888", solid(2, 2, {220, 30, 20, 255}), 2, 2)}));
    const Outcome r = run_thumbnailer({"-s", "48", path("in/m.dff"), path("out.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const QImage image(path("out.png"));
    ASSERT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(14, 15, 18));  // the view's background
    // The ratio tolerates darkening by shading: the red texel has 220 against 4 * 20 = 80. The
    // background (14, 15, 18) fails the limit of 60, and plain white fails the ratio.
    EXPECT_TRUE(any_pixel(image, [](const QColor& c) { return c.red() > 60 && c.red() > 4 * c.blue(); }));
    EXPECT_FALSE(any_pixel(image, [](const QColor& c) { return c.blue() > 60 && c.blue() > 4 * c.red(); }));
}

TEST_F(Thumbnailer, DictionaryIsAContactSheetOnACheckerboard) {
    // A red opaque texture and a half-transparent green one: two halves of the sheet.
    write("d.txd", build_txd({make_texture("a", "8888", solid(4, 4, {255, 0, 0, 255}), 4, 4),
                              make_texture("b", "8888", solid(4, 4, {0, 255, 0, 0}), 4, 4)}));
    const Outcome r = run_thumbnailer({"-s", "64", path("d.txd"), path("sheet.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const QImage sheet(path("sheet.png"));
    ASSERT_EQ(sheet.size(), QSize(64, 64));
    // With two textures on 64 pixels each gets 32 columns; (16, 32) is the middle of the left one.
    EXPECT_EQ(sheet.pixelColor(16, 32), QColor(255, 0, 0));
    // The transparent texture lets the checkerboard through: both greys show in its half.
    EXPECT_EQ(sheet.pixelColor(32 + 2, 32 + 2), QColor(0x99, 0x99, 0x99));
    // Eight pixels right of the previous sample the other grey shows. The texture's alpha is 0, so
    // both greys must come through unmixed.
    EXPECT_EQ(sheet.pixelColor(32 + 10, 32 + 2), QColor(0x66, 0x66, 0x66));
}

TEST_F(Thumbnailer, RefusesWhatItCannotDraw) {
    write("bad.dff", Buf{1, 2, 3});
    write("empty.txd", build_txd({}));
    struct Case {
        const char* name;
        QStringList args;
        int code;
    };
    // Exit code 2 stands for a command line that cannot be used, 1 for a proper one whose file
    // cannot be drawn.
    const Case cases[] = {
        {"no arguments", {}, 2},
        {"size not a number", {"-s", "big", path("bad.dff"), path("x.png")}, 2},
        {"one path only", {"-s", "64", path("bad.dff")}, 2},
        {"a model that does not read", {"-s", "64", path("bad.dff"), path("x.png")}, 1},
        {"a dictionary without textures", {"-s", "64", path("empty.txd"), path("x.png")}, 1},
        {"no such file", {"-s", "64", path("none.dff"), path("x.png")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_thumbnailer(c.args).code, c.code);
    }
    // The cases that name an output all name x.png, so one check covers them. It comes before the
    // headless run, which names the same file.
    EXPECT_FALSE(QFile::exists(path("x.png")));

    // Without a display Qt would abort; the helper says why instead.
    QProcessEnvironment bare = drawing_environment();
    // QT_QPA_PLATFORM goes too, since it could select a platform that needs no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) bare.remove(name);
    // A readable model, so the exit code 1 below cannot come from its content; the error text must
    // name the display.
    write("m.dff", textured_model("wood"));
    const Outcome headless = run_thumbnailer({"-s", "64", path("m.dff"), path("x.png")}, bare);
    EXPECT_EQ(headless.code, 1);
    EXPECT_NE(headless.err.find("display"), std::string::npos) << headless.err;
}
