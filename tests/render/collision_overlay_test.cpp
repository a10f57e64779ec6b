// The collision overlay against real pixels: drawn over a model where the entry's faces and box
// lie, in the faces' material colour, and nowhere else; hidden, or gone, it leaves the model's
// picture as it was.
#include <gtest/gtest.h>

#include <QRect>

#include "core/collision_view.h"
#include "offscreen_gl.h"

namespace {

using namespace kolvane;
using test::floor_model;

constexpr int SIDE = 96;

// On the floor's right half a quad of material 1 (blue), on its left a box of material 5.
rw::ColEntry entry() {
    rw::ColEntry e;
    e.vertices = {{0.4f, -0.25f, 0.05f}, {0.9f, -0.25f, 0.05f}, {0.9f, 0.25f, 0.05f}, {0.4f, 0.25f, 0.05f}};
    e.faces = {{{0, 1, 2}, 1, 0}, {{0, 2, 3}, 1, 0}};
    e.boxes = {{{-0.9f, -0.25f, 0}, {-0.4f, 0.25f, 0.5f}, {5, 0, 0, 0}}};
    return e;
}

class CollisionOverlayTest : public test::OffscreenGl {
protected:
    CollisionOverlayTest() : OffscreenGl(SIDE) {
        camera.yaw = 0;
        camera.pitch = 89;  // from above: X and Y lie flat on the screen
        camera.distance = 3;
        matrices = frame_matrices(camera, model_matrix(up_axis_rotation(UpAxis::z)), SIDE, SIDE);
    }

    QImage draw() { return OffscreenGl::draw(matrices); }

    // Where a world point lands in the picture, rows from the top.
    QPoint pixel(float x, float y, float z) const {
        const float in[4] = {x, y, z, 1};
        float clip[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) clip[r] += matrices.mvp[std::size_t(r)][std::size_t(c)] * in[c];
        return {int((clip[0] / clip[3] + 1) / 2 * SIDE), int((1 - clip[1] / clip[3]) / 2 * SIDE)};
    }
    // The pixels a world box covers, grown by two for rounding and line width.
    QRect covered(rw::Vec3f lo, rw::Vec3f hi) const {
        QRect r;
        for (int k = 0; k < 8; ++k) {
            const QPoint p = pixel(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]);
            r = r.united(QRect(p, QSize(1, 1)));
        }
        return r.adjusted(-2, -2, 2, 2);
    }

    Camera camera;
    FrameMatrices matrices;
};

TEST_F(CollisionOverlayTest, DrawsWhereTheCollisionLiesAndNowhereElse) {
    const rw::Model model = floor_model();
    renderer.set_model(&model);
    const QImage plain = draw();
    const CollisionOverlay overlay = build_overlay(entry());
    renderer.set_collision(&overlay);
    EXPECT_EQ(renderer.collision_vertices(), std::make_pair(6, 24));
    EXPECT_EQ(draw(), plain);  // uploaded, not yet shown
    renderer.set_collision_visible(true);
    const QImage shown = draw();

    const QRect quad = covered({0.4f, -0.25f, 0.05f}, {0.9f, 0.25f, 0.05f});
    const QRect box = covered({-0.9f, -0.25f, 0}, {-0.4f, 0.25f, 0.5f});
    ASSERT_TRUE(QRect(0, 0, SIDE, SIDE).contains(quad) && QRect(0, 0, SIDE, SIDE).contains(box));
    ASSERT_FALSE(quad.intersects(box));
    // The quad's middle turns blue over the grey floor.
    const QPoint middle = quad.center();
    const QRgb before = plain.pixel(middle), after = shown.pixel(middle);
    EXPECT_GT(qRed(before), 40);
    EXPECT_GT(qBlue(after), qRed(after) + 40);
    EXPECT_GT(qBlue(after), qBlue(before));
    // Some of the box's edges are drawn, its inside is not filled.
    int edges = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) edges += shown.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(edges, 20);
    EXPECT_EQ(shown.pixel(box.center()), plain.pixel(box.center()));
    // Nothing changes anywhere else.
    int elsewhere = 0;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            if (!quad.contains(x, y) && !box.contains(x, y)) elsewhere += shown.pixel(x, y) != plain.pixel(x, y);
    EXPECT_EQ(elsewhere, 0);

    // Gone: the model's picture again, and an overlay without a model still draws.
    renderer.set_collision(nullptr);
    EXPECT_EQ(draw(), plain);
    renderer.set_model(nullptr);
    renderer.set_collision(&overlay);
    const QImage alone = draw();
    EXPECT_GT(qBlue(alone.pixel(middle)), 60);
    EXPECT_EQ(qBlue(alone.pixel(2, 2)), 0);
}

}  // namespace
