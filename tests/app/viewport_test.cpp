// The viewport against real pixels: a 200 x 200 widget under a real GL context, its framebuffer
// grabbed after each change. The camera sits face-on to a 2 x 2 square in the XZ plane, so the
// centre pixel and the quadrant centres are covered by known texels and a known normal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QWheelEvent>
#include <QtWidgets/qtestsupport_widgets.h>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/viewport.h"

namespace {

using namespace kolvane;

// The tests address pixels directly, with the centre at (100, 100), so grab() checks that the
// framebuffer really has this size.
constexpr int SIDE = 200;
using Colour = std::array<double, 3>;  // 0..255 per channel

// A 2 x 2 square at y = 0 facing +Y, texture coordinates over the whole texture. Seen from +Y
// with Z up, model -X is screen right and -Z screen bottom, so u = 0 is on the right and v = 0 at
// the bottom.
rw::Geometry square(std::uint32_t material_id = 0) {
    rw::Geometry g;
    g.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    // u grows with X and v with Z: the corner (-1, -1) has (0, 0) and the corner (1, 1) has (1,
    // 1).
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles share the edge from vertex 0 to vertex 2, which the wireframe test follows
    // across the screen. No normals are set, so the square gets flat ones unless a test adds its
    // own.
    g.triangles = {{0, 1, 2, material_id}, {0, 2, 3, material_id}};
    return g;
}

rw::Material material(rw::Rgba8 colour, std::string texture = {}) {
    rw::Material m;
    m.colour = colour;
    m.texture = std::move(texture);
    return m;
}

std::shared_ptr<rw::Model> model_of(std::vector<rw::Geometry> geometries) {
    auto m = std::make_shared<rw::Model>();
    m->name = "test.dff";
    m->geometries = std::move(geometries);
    return m;
}

// The square's triangles use material id 0, which is the only entry in the list.
std::shared_ptr<rw::Model> square_model(rw::Material mat) {
    rw::Geometry g = square();
    g.materials = {std::move(mat)};
    return model_of({g});
}

// A texture of one colour throughout, so linear filtering cannot mix in anything else.
rw::Texture uniform_texture(std::string name, rw::Rgba8 rgba, int side = 2) {
    rw::Texture t;
    t.name = std::move(name);
    t.width = side;
    t.height = side;
    // Each texel is four bytes with alpha last, so the buffer ends up with side * side * 4 bytes,
    // the full size for these dimensions.
    for (int i = 0; i < side * side; ++i) t.rgba.insert(t.rgba.end(), rgba.begin(), rgba.end());
    return t;
}

std::shared_ptr<rw::TextureDict> dict_of(std::vector<rw::Texture> textures) {
    auto d = std::make_shared<rw::TextureDict>();
    d->name = "test.txd";
    d->textures = std::move(textures);
    return d;
}

// The light factor for a surface facing +Y (or -Y: both faces are lit alike).
double square_light() {
    // The length of the light direction (0.4, 0.7, 0.55) is about 0.976. A +Y normal gives 0.7 /
    // 0.976 = 0.717, and 0.717 * 0.55 + 0.45 = 0.844, so a channel of 200 shows as about 169.
    const double l = std::sqrt(0.4 * 0.4 + 0.7 * 0.7 + 0.55 * 0.55);
    return std::abs(0.7 / l) * 0.55 + 0.45;
}

Colour lit(rw::Rgba8 c) {
    const double d = square_light();
    return {c[0] * d, c[1] * d, c[2] * d};
}

// Source-over blending of a lit colour with alpha `a` (0..255) onto the background.
Colour blended(rw::Rgba8 c, Colour background) {
    // Only the colour is lit; alpha is used as stored. For {255, 0, 0, 128} over pure blue, a is
    // 0.502 and the result is about (108, 0, 127).
    const double a = c[3] / 255.0;
    const Colour top = lit(c);
    return {top[0] * a + background[0] * (1 - a), top[1] * a + background[1] * (1 - a),
            top[2] * a + background[2] * (1 - a)};
}

Colour pixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
}

// The default tolerance of two levels absorbs rounding in the shader and framebuffer. Tests pass 0
// where the pixel must be the untouched clear colour.
void expect_colour(const Colour& got, const Colour& want, double tolerance = 2.0) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c << " got (" << got[0] << ", " << got[1]
                                                << ", " << got[2] << ") want (" << want[0] << ", "
                                                << want[1] << ", " << want[2] << ")";
}

// Screen position of the square's quarter lines (u or v = 0.25 and 0.75) seen face-on from 3 units.
int quarter_pixel(bool near_side) {
    // Half the field of view is 25 degrees, so f is about 2.145 and a point 0.5 from the centre at
    // distance 3 lands at 0.357 of the half width. That gives pixel 64 on the near side and 136 on
    // the other.
    const double f = 1.0 / std::tan(25.0 * std::numbers::pi / 180.0);
    const double ndc = f * 0.5 / 3.0;
    return int(std::lround((1.0 + (near_side ? -ndc : ndc)) / 2.0 * SIDE));
}

// The three channels differ so that swapped channels would show, and they are whole numbers
// because SetUp casts them to int.
const Colour BACKGROUND{10, 20, 30};

class ViewportTest : public ::testing::Test {
protected:
    // The widget is set up but not shown, so there is no GL context yet. Tests that need pixels
    // call show_view() first, and one test uses the gap to hand over a model early.
    void SetUp() override {
        view = std::make_unique<Viewport>();
        view->setFixedSize(SIDE, SIDE);
        view->set_background_rgb(int(BACKGROUND[0]), int(BACKGROUND[1]), int(BACKGROUND[2]));
        view->set_camera(Camera{0.0, 0.0, 3.0, {0, 0, 0}, {0, 0, 0}});
    }

    void show_view() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The GL set-up runs when the widget is first shown, so readiness can only be checked
        // after the exposure. The shader program's error text is printed if it failed.
        ASSERT_TRUE(view->is_ready()) << view->program_error();
    }

    QImage grab() {
        // grabFramebuffer renders the scene before reading it back, so a change made just before
        // is in the image without waiting for a repaint.
        QImage image = view->grabFramebuffer();
        EXPECT_EQ(image.size(), QSize(SIDE, SIDE));
        return image;
    }

    Colour centre() { return pixel(grab(), SIDE / 2, SIDE / 2); }

    std::unique_ptr<Viewport> view;
};

TEST_F(ViewportTest, ClearsToBackgroundWithoutModel) {
    // The fixture's view already has a background from SetUp, so the built-in colour needs a
    // second viewport that was never given one.
    Viewport fresh;
    fresh.setFixedSize(SIDE, SIDE);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // The built-in colour works out at 14.0, 15.3 and 18.4 on the 0..255 scale, hence the
    // tolerance of 1 in the check that follows.
    const QImage image = fresh.grabFramebuffer();
    // The built-in clear colour until the window hands one over.
    expect_colour(pixel(image, 0, 0), {0.055 * 255, 0.06 * 255, 0.072 * 255}, 1.0);

    show_view();
    expect_colour(centre(), BACKGROUND, 0);
    view->set_background_rgb(200, 100, 0);
    expect_colour(centre(), {200, 100, 0}, 0);
}

TEST_F(ViewportTest, FlatColouredSquareIsLitByTheFixedLight) {
    show_view();
    const rw::Rgba8 colour{200, 120, 60, 255};
    view->show_model({square_model(material(colour)), nullptr});
    ASSERT_EQ(view->batches().size(), 1u);
    const QImage image = grab();
    expect_colour(pixel(image, SIDE / 2, SIDE / 2), lit(colour));
    // The square spans roughly pixels 28 to 172 in both directions, so this corner lies well
    // outside it.
    expect_colour(pixel(image, 2, 2), BACKGROUND, 0);

    // Stored normals are used as given: one facing straight along the light gives full colour.
    rw::Geometry g = square();
    const double l = std::sqrt(0.4 * 0.4 + 0.7 * 0.7 + 0.55 * 0.55);
    // This is the unit vector of the same light direction as in square_light(). Its product with
    // itself is 1, the factor becomes 0.55 + 0.45 = 1, and the material colour comes out
    // unchanged.
    const rw::Vec3f along{float(0.4 / l), float(0.7 / l), float(0.55 / l)};
    g.normals = {along, along, along, along};
    g.materials = {material(colour)};
    view->show_model({model_of({g}), nullptr});
    expect_colour(centre(), {200, 120, 60});

    // Fewer normals than vertices: ignored, the flat normal lights the square again.
    g.normals.pop_back();
    view->show_model({model_of({g}), nullptr});
    expect_colour(centre(), lit(colour));
}

TEST_F(ViewportTest, TranslucentMaterialBlendsOverBackground) {
    show_view();
    // Red over blue keeps the two contributions in separate channels, so a wrong blend factor
    // shows up in both.
    view->set_background_rgb(0, 0, 255);
    const rw::Rgba8 colour{255, 0, 0, 128};
    view->show_model({square_model(material(colour)), nullptr});
    expect_colour(centre(), blended(colour, {0, 0, 255}));
}

TEST_F(ViewportTest, WireframeDrawsEdgesOnlyInWireColourAndRestoresFill) {
    show_view();
    // A texture that would be discarded everywhere: in wireframe nothing is alpha-tested.
    view->show_model({square_model(material({200, 120, 60, 255}, "glass")),
                     dict_of({uniform_texture("glass", {255, 255, 255, 10})})});
    // show_model takes the complete state, so the test copies the current one and changes only the
    // flag; the model and dictionary stay as they were.
    ViewState wire = view->state();
    wire.wireframe = true;
    view->show_model(wire);
    const QImage image = grab();

    int wire_pixels = 0;
    for (int i = 0; i < SIDE; ++i) {
        const Colour p = pixel(image, i, i);  // the shared diagonal of the two triangles
        // The wire colour is 0.1, 0.1, 0.12 as fractions, which is 25.5, 25.5 and 30.6 out of 255;
        // the tolerance of 1 accepts either rounding.
        if (std::abs(p[0] - 25.5) <= 1 && std::abs(p[1] - 25.5) <= 1 && std::abs(p[2] - 30.6) <= 1)
            ++wire_pixels;
    }
    // The diagonal covers about 143 of the 200 sampled pixels. The lower limit leaves room for
    // differences in how drivers rasterise lines.
    EXPECT_GT(wire_pixels, 100);
    // Inside a triangle, away from every edge: no fill.
    expect_colour(pixel(image, 130, 70), BACKGROUND, 0);

    // GL calls need a current context, and outside the widget's own paint code it has to be made
    // current by hand.
    view->makeCurrent();
    QOpenGLFunctions_3_3_Core gl;
    ASSERT_TRUE(gl.initializeOpenGLFunctions());
    // The query may write two values, one for front and one for back faces, so a single integer
    // would not be enough room.
    GLint mode[2] = {0, 0};
    gl.glGetIntegerv(GL_POLYGON_MODE, mode);
    view->doneCurrent();
    EXPECT_EQ(mode[0], GL_FILL);

    wire.wireframe = false;
    view->show_model(wire);
    expect_colour(pixel(grab(), 130, 70), BACKGROUND, 0);  // every texel is discarded when filled
}

TEST_F(ViewportTest, TextureCoversSquareInStoredRowOrder) {
    show_view();
    // 4 x 4 texels: stored rows 0-1 (v < 0.5) are red | green, rows 2-3 blue | yellow.
    const rw::Rgba8 red{220, 30, 30, 255}, green{30, 220, 30, 255}, blue{30, 30, 220, 255},
        yellow{220, 220, 30, 255};
    rw::Texture t;
    t.name = "quads";
    t.width = 4;
    t.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each colour fills a 2 x 2 block. A sample at u = 0.25 falls at 0.25 * 4 = 1.0, the
            // border between texels 0 and 1, so linear filtering mixes only equal colours.
            const rw::Rgba8& c = y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : yellow);
            t.rgba.insert(t.rgba.end(), c.begin(), c.end());
        }
    // The material colour is replaced by the texel, not multiplied in.
    view->show_model({square_model(material({10, 10, 10, 255}, "quads")), dict_of({t})});
    ASSERT_EQ(view->textures().size(), 1u);

    const QImage image = grab();
    const int low_uv = quarter_pixel(false);  // u or v = 0.25: right of centre, below centre
    // This is pixel 64, left of the centre as x and above it as y, so the pair (high_uv, low_uv)
    // means u = 0.75 and v = 0.25, the green block.
    const int high_uv = quarter_pixel(true);
    expect_colour(pixel(image, low_uv, low_uv), lit(red));
    expect_colour(pixel(image, high_uv, low_uv), lit(green));
    expect_colour(pixel(image, low_uv, high_uv), lit(blue));
    expect_colour(pixel(image, high_uv, high_uv), lit(yellow));
}

TEST_F(ViewportTest, TextureAlphaBelowThresholdIsDiscarded) {
    show_view();
    struct Case {
        int alpha;
        bool drawn;
    };
    // 38 / 255 is 0.149 and 39 / 255 is 0.153, so the two neighbouring values pin the cut-off
    // between them. The third case checks a fully opaque texel.
    for (const Case c : {Case{38, false}, Case{39, true}, Case{255, true}}) {
        SCOPED_TRACE(c.alpha);
        const rw::Rgba8 texel{200, 100, 50, std::uint8_t(c.alpha)};
        // The material is pure green, so it would stand out if the texture were not used.
        view->show_model({square_model(material({0, 255, 0, 255}, "leaf")),
                         dict_of({uniform_texture("leaf", texel)})});
        // Even at alpha 39 the drawn pixel differs clearly from the background: red is about 168.9
        // * 0.153 + 10 * 0.847 = 34 against 10, far more than the tolerance.
        expect_colour(centre(), c.drawn ? blended(texel, BACKGROUND) : BACKGROUND, c.drawn ? 2 : 0);
    }
}

TEST_F(ViewportTest, TextureLookupByLowerCasedName) {
    show_view();
    // Each possible source has its own colour: the material itself, the first texture or the
    // second. The centre pixel therefore tells which one was used.
    const rw::Rgba8 own{200, 40, 40, 255}, first{40, 200, 40, 255}, second{40, 40, 200, 255};
    struct Case {
        const char* name;
        const char* material_texture;
        std::vector<rw::Texture> textures;
        std::string dict_error;
        Colour want;
        std::size_t textures_alive;
    };
    // In the Latin-1 case the first byte must be lowered from 0xC9 to 0xE9, which lowering ASCII
    // letters alone would miss. Two names that fall together leave one live texture, and a
    // dictionary with an error uploads none even though its texture is intact.
    const Case cases[] = {
        {"names differ in case", "Wall", {uniform_texture("WALL", first)}, "", lit(first), 1},
        {"Latin-1 capitals", "\xC9TAGE", {uniform_texture("\xE9tage", first)}, "", lit(first), 1},
        {"later duplicate replaces earlier",
         "Road",
         {uniform_texture("road", first), uniform_texture("ROAD", second)},
         "",
         lit(second),
         1},
        {"name not in dictionary", "brick", {uniform_texture("wall", first)}, "", lit(own), 1},
        {"dictionary with error", "wall", {uniform_texture("wall", first)}, "ReadError: cut short", lit(own), 0},
        {"texture bytes shorter than its size", "wall", {[&] {
             // A 2 x 2 texture needs 16 bytes and this one has 15. It is skipped and the square
             // falls back to the material colour.
             rw::Texture t = uniform_texture("wall", first);
             t.rgba.resize(t.rgba.size() - 1);
             return t;
         }()},
         "", lit(own), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dict = dict_of(c.textures);
        dict->error = c.dict_error;
        view->show_model({square_model(material(own, c.material_texture)), dict});
        EXPECT_EQ(view->textures().size(), c.textures_alive);
        expect_colour(centre(), c.want);
    }
}

TEST_F(ViewportTest, GeometriesWithoutDrawableTrianglesYieldNoBatch) {
    show_view();
    const rw::Rgba8 colour{90, 160, 220, 255};
    rw::Geometry bad_indices = square();
    // Valid indices are 0 to 3. The 4 is just past the end and the 7 well past it, placed last in
    // one triangle and first in the other, so the check has to cover more than one corner.
    bad_indices.triangles = {{0, 1, 4, 0}, {7, 2, 3, 0}};
    rw::Geometry no_triangles = square();
    no_triangles.triangles.clear();
    rw::Geometry no_vertices = square();
    // The triangles are kept, so here every index points at a vertex that does not exist.
    no_vertices.vertices.clear();
    rw::Geometry good = square();
    good.materials = {material(colour)};

    struct Case {
        const char* name;
        std::vector<rw::Geometry> geometries;
        std::string error;
        std::size_t batches;
        Colour want;
    };
    const Case cases[] = {
        {"every index out of range", {bad_indices}, "", 0, BACKGROUND},
        {"empty ones beside a good one", {bad_indices, no_triangles, no_vertices, good}, "", 1, lit(colour)},
        {"model with an error", {good}, "ReadError: cut short", 0, BACKGROUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model_of(c.geometries);
        // The geometry itself is good in the error case; the error text alone keeps the model from
        // being drawn.
        m->error = c.error;
        view->show_model({m, nullptr});
        EXPECT_EQ(view->batches().size(), c.batches);
        expect_colour(centre(), c.want, c.batches ? 2 : 0);
    }
}

// The grouping itself is the core's (batches_test); the view uploads exactly what it builds.
TEST_F(ViewportTest, BatchesFollowFirstAppearanceOfMaterialIds) {
    show_view();
    rw::Geometry g = square();
    // The ids appear in the order 2, 0, 2, 5, which makes three batches for 2, 0 and 5 with 6, 3
    // and 3 indices. Material 1 is not used by any triangle and gets no batch, while id 5 lies
    // beyond the four materials and still gets one.
    g.triangles = {{0, 1, 2, 2}, {0, 2, 3, 0}, {0, 1, 3, 2}, {1, 2, 3, 5}};
    g.materials = {material({255, 0, 0, 255}), material({1, 2, 3, 4}, "x"), material({0, 51, 255, 102}, "Brick\xC0"),
                   material({9, 9, 9, 9})};
    const auto model = model_of({g});
    view->show_model({model, nullptr});

    const auto& batches = view->batches();
    // The expected batches come from the same function the view builds on, so this test stays
    // valid if the grouping rules change, apart from the fixed count of three.
    const auto built = build_batches(*model);
    ASSERT_EQ(batches.size(), built.size());
    ASSERT_EQ(batches.size(), 3u);
    for (std::size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batches[i].count, int(built[i].indices.size()));
        EXPECT_EQ(batches[i].tex_name, built[i].tex_name);
        EXPECT_EQ(batches[i].colour, built[i].colour);
    }
}

TEST_F(ViewportTest, ModelHandedOverBeforeShowIsBuiltOnInitialisation) {
    const rw::Rgba8 first{250, 0, 0, 255}, last{0, 0, 250, 255};
    // Two models are handed over while no GL context exists. Only the latest state counts, so the
    // first must leave no trace once the view is shown.
    view->show_model({square_model(material(first)), nullptr});
    view->show_model({square_model(material(last, "tint")), dict_of({uniform_texture("TINT", last)})});
    // Nothing can be uploaded before the context exists, so the batches stay empty until
    // show_view().
    EXPECT_FALSE(view->is_ready());
    EXPECT_TRUE(view->batches().empty());

    show_view();
    EXPECT_EQ(view->batches().size(), 1u);
    EXPECT_EQ(view->textures().size(), 1u);
    expect_colour(centre(), lit(last));
}

TEST_F(ViewportTest, NoModelReleasesEveryGpuObject) {
    show_view();
    // No material uses "roof", yet it is uploaded as well: the view puts up the whole dictionary
    // and not just the names the model asks for.
    view->show_model({square_model(material({200, 200, 200, 255}, "wall")),
                     dict_of({uniform_texture("wall", {1, 2, 3, 255}), uniform_texture("roof", {4, 5, 6, 255})})});
    ASSERT_EQ(view->batches().size(), 1u);
    ASSERT_EQ(view->textures().size(), 2u);
    // The batch is copied because the view's own list is emptied below, and the GL names are
    // needed afterwards to ask whether the objects still exist.
    const DrawBatch batch = view->batches()[0];
    std::vector<GLuint> textures;
    for (const auto& entry : view->textures()) textures.push_back(entry.second);

    // An empty state has neither model nor dictionary, so everything uploaded for the previous one
    // has to go.
    view->show_model({});
    EXPECT_TRUE(view->batches().empty());
    EXPECT_EQ(view->textures().size(), 0u);
    expect_colour(centre(), BACKGROUND, 0);

    view->makeCurrent();
    QOpenGLFunctions_3_3_Core gl;
    ASSERT_TRUE(gl.initializeOpenGLFunctions());
    // The glIs... functions return false for a name that has been deleted, which makes them a
    // direct test of the release. They need the current context set above.
    EXPECT_FALSE(gl.glIsVertexArray(batch.vao));
    EXPECT_FALSE(gl.glIsBuffer(batch.vbo));
    for (GLuint t : textures) EXPECT_FALSE(gl.glIsTexture(t));
    view->doneCurrent();
}

// Returns 0 for a missing name. GL never hands out 0 for a generated texture, so the callers can
// tell absent from present.
GLuint texture_name(const Viewport& view, const std::string& name) {
    const auto found = view.textures().find(name);
    return found == view.textures().end() ? 0 : found->second;
}

// Over the viewport's staging threshold: four textures of 1,024 x 1,024 (16 MB).
std::shared_ptr<rw::TextureDict> large_dict(rw::Rgba8 colour) {
    std::vector<rw::Texture> textures;
    for (const char* name : {"wall", "roof", "door", "sill"}) textures.push_back(uniform_texture(name, colour, 1024));
    return dict_of(std::move(textures));
}

TEST_F(ViewportTest, LargeDictionaryGoesUpOverSeveralTurnsAndShowsWhole) {
    // Checks the premise of the test: if the threshold were raised above the 16,777,216 bytes of
    // this dictionary, the upload would no longer be staged and the checks below would lose their
    // meaning.
    ASSERT_GT(4u * 1024 * 1024 * 4, Viewport::STAGED_UPLOAD_BYTES);
    show_view();
    const rw::Rgba8 before{200, 40, 40, 255}, first{40, 200, 40, 255}, second{40, 40, 200, 255};
    view->show_model({square_model(material(before)), nullptr});
    expect_colour(centre(), lit(before));

    // A second large dictionary handed over while the first is still going up replaces it.
    view->show_model({square_model(material({0, 0, 0, 255}, "wall")), large_dict(first)});
    ASSERT_TRUE(view->textures_pending());
    // textures() does not show a partly uploaded set; it stays empty while the upload is pending.
    EXPECT_TRUE(view->textures().empty());
    const auto newest = large_dict(second);
    view->show_model({square_model(material({0, 0, 0, 255}, "wall")), newest});
    // Until every texture is there the picture before stays.
    expect_colour(centre(), lit(before));

    int turns = 0;
    // The upload continues from the event loop, so each pass lets it advance. The limit of 1000
    // turns an upload that never finishes into a failed check and not an endless loop.
    while (view->textures_pending() && turns < 1000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_GT(turns, 1);
    EXPECT_FALSE(view->textures_pending());
    EXPECT_EQ(view->textures().size(), 4u);
    // Green here would mean that the replaced dictionary had got through; only the blue of the
    // newest one is right.
    expect_colour(centre(), lit(second));
}

TEST_F(ViewportTest, TexturesOfTheSameSizeAreFilledAgainNotMadeAnew) {
    show_view();
    const rw::Rgba8 first{220, 60, 60, 255}, second{60, 60, 220, 255};
    view->show_model({square_model(material({0, 0, 0, 255}, "wall")), dict_of({uniform_texture("wall", first, 64)})});
    // At 64 x 64 the dictionary is far below the staging threshold, so its texture is up as soon
    // as show_model returns and its GL name can be read at once.
    const GLuint before = texture_name(*view, "wall");
    ASSERT_NE(before, 0u);
    expect_colour(centre(), lit(first));

    view->show_model({square_model(material({0, 0, 0, 255}, "roof")), dict_of({uniform_texture("roof", second, 64)})});
    // The same GL name now stands under a different key. Reuse depends on the size and not on the
    // texture's name.
    EXPECT_EQ(texture_name(*view, "roof"), before);
    expect_colour(centre(), lit(second));

    // Another size gets a texture of its own.
    view->show_model({square_model(material({0, 0, 0, 255}, "wall")), dict_of({uniform_texture("wall", first, 32)})});
    EXPECT_NE(texture_name(*view, "wall"), before);
    expect_colour(centre(), lit(first));
}

// Mouse and wheel: the widget turns events into calls of the camera functions.
class ViewportInputTest : public ::testing::Test {
protected:
    // As in Qt's own events, `button` is the one that caused the event and `held` is the state
    // after it. A press therefore includes its button in `held`, a release leaves it out and a
    // move has no button. sendEvent delivers at once, so the camera can be checked on the next
    // line.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void press(QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        mouse(QEvent::MouseButtonPress, at, button, held);
    }
    void move(QPointF at, Qt::MouseButtons held) { mouse(QEvent::MouseMove, at, Qt::NoButton, held); }
    void release(QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        mouse(QEvent::MouseButtonRelease, at, button, held);
    }
    void wheel(QPoint angle) {
        // Only the angle delta is filled in; the pixel delta stays empty, as with an ordinary
        // notched wheel.
        QWheelEvent event({50, 50}, view.mapToGlobal(QPointF(50, 50)), {}, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    }
    // Angles and distance are compared within a few units in the last place, centre and pan
    // exactly.
    static void expect_same(const Camera& got, const Camera& want) {
        EXPECT_DOUBLE_EQ(got.yaw, want.yaw);
        EXPECT_DOUBLE_EQ(got.pitch, want.pitch);
        EXPECT_DOUBLE_EQ(got.distance, want.distance);
        EXPECT_EQ(got.centre, want.centre);
        EXPECT_EQ(got.pan, want.pan);
    }

    // Each test gets a new viewport with the default camera: yaw 145, pitch 12, distance 5. It is
    // not shown in these tests, since camera changes need no GL context.
    Viewport view;
};

TEST_F(ViewportInputTest, LeftDragOrbitsWithSubPixelSteps) {
    const Camera start = view.camera();
    press({10.5, 10.0}, Qt::LeftButton, Qt::LeftButton);
    move({20.75, 12.5}, Qt::LeftButton);
    Camera want = start;
    // The expected camera comes from the same function the widget calls, with the deltas 20.75 -
    // 10.5 = 10.25 and 12.5 - 10.0 = 2.5. This checks the event handling and not the orbit
    // formula.
    orbit_camera(want, 10.25, 2.5);
    expect_same(view.camera(), want);
    // Orbiting turns 0.4 degrees per pixel, so 10.25 pixels make 4.1. Positions cut to whole
    // pixels would give 10 pixels and 4.0 degrees.
    EXPECT_NEAR(view.camera().yaw, 145.0 - 4.1, 1e-9);

    // Both buttons held: still an orbit, never a pan.
    move({22.75, 12.5}, Qt::LeftButton | Qt::RightButton);
    // Each step is measured from the previous move and not from the press: 22.75 - 20.75 = 2.
    orbit_camera(want, 2.0, 0.0);
    expect_same(view.camera(), want);
}

TEST_F(ViewportInputTest, RightDragPansAndMiddleDragMovesNothing) {
    press({0, 0}, Qt::RightButton, Qt::RightButton);
    move({-6.5, 3.0}, Qt::RightButton);
    Camera want;
    pan_camera(want, -6.5, 3.0);
    expect_same(view.camera(), want);
    // Without this the comparison above would also pass if neither side had moved.
    EXPECT_NE(view.camera().pan, (Vec3{0, 0, 0}));
    release({-6.5, 3.0}, Qt::RightButton, Qt::NoButton);

    press({0, 0}, Qt::MiddleButton, Qt::MiddleButton);
    move({40, 40}, Qt::MiddleButton);
    expect_same(view.camera(), want);
}

TEST_F(ViewportInputTest, ReleasingAnyButtonEndsTheDrag) {
    const Camera start = view.camera();
    move({30, 30}, Qt::LeftButton);  // no press seen: no drag
    expect_same(view.camera(), start);

    press({0, 0}, Qt::LeftButton, Qt::LeftButton);
    press({0, 0}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    // The left button is still held after this release, yet the drag is over. The following move
    // must not start it again without a new press.
    release({0, 0}, Qt::RightButton, Qt::LeftButton);
    move({50, 50}, Qt::LeftButton);
    expect_same(view.camera(), start);
}

TEST_F(ViewportInputTest, WheelStepsUseTheVerticalDeltaOnly) {
    wheel({0, 120});
    EXPECT_NEAR(view.camera().distance, 5.0 * 0.88, 1e-12);
    wheel({0, 1});  // one step whatever the size
    EXPECT_NEAR(view.camera().distance, 5.0 * 0.88 * 0.88, 1e-12);
    // A sideways scroll has a vertical delta of 0, which does not count as a step in, so the
    // distance grows by 1.14: 5.0 goes to 4.4, 3.872 and then about 4.414.
    wheel({120, 0});
    EXPECT_NEAR(view.camera().distance, 5.0 * 0.88 * 0.88 * 1.14, 1e-12);
}

TEST_F(ViewportInputTest, ViewsFramingAndUpAxis) {
    EXPECT_DOUBLE_EQ(view.camera().yaw, 145.0);
    EXPECT_DOUBLE_EQ(view.camera().pitch, 12.0);
    view.set_view(ViewName::top);
    EXPECT_DOUBLE_EQ(view.camera().yaw, 0.0);
    // The top view stops at 88 degrees, just short of looking straight down.
    EXPECT_DOUBLE_EQ(view.camera().pitch, 88.0);

    const Camera before = view.camera();
    view.frame_model();  // no model: nothing moves
    expect_same(view.camera(), before);

    // A pedestrian lying along X, offset from the origin, shown X-up.
    rw::Geometry g;
    g.vertices = {{1.0f, 2.0f, 3.0f}, {2.8f, 2.6f, 3.4f}};
    g.triangles = {{0, 1, 1, 0}};
    view.show_model({model_of({g}), nullptr});
    Camera panned = view.camera();
    // The pan is set to something other than zero so that the check for zero at the end proves
    // that framing clears it.
    panned.pan = {1, 2, 3};
    view.set_camera(panned);
    // The same model is handed over again with only the up axis changed; the third member of the
    // state carries it.
    view.show_model({view.model(), nullptr, UpAxis::x});
    view.frame_model();
    EXPECT_EQ(view.up_axis(), UpAxis::x);
    // The expected camera starts from the one saved before the pan, so a match also shows that
    // framing left nothing of the pan behind.
    Camera want = before;
    frame_camera(want, view.model()->bounds(), up_axis_rotation(UpAxis::x));
    expect_same(view.camera(), want);
    EXPECT_EQ(view.camera().pan, (Vec3{0, 0, 0}));
    // The vertices have Z 3.0 and 3.4, so the centre is at 3.2, and the X-up rotation carries it
    // to -3.2 on world X. The tolerance covers the float coordinates.
    EXPECT_NEAR(view.camera().centre[0], -3.2f, 1e-5);  // the model's Z centre ends up on world -X
}

}  // namespace
