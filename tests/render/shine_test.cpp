// Shine against real pixels: an environment-mapped material seen at a grazing angle is brighter
// than the same material without it, more so than seen face-on, and not at all with shine off.
#include <gtest/gtest.h>

#include "offscreen_gl.h"

namespace {

using namespace kolvane;
using test::floor_model;

constexpr int SIDE = 64;

class ShineTest : public test::OffscreenGl {
protected:
    ShineTest() : OffscreenGl(SIDE) {}

    // The grey sum of the pixel at the centre, where the camera looks, from `pitch` degrees above
    // the floor.
    int centre(const rw::Model& model, double pitch) {
        renderer.set_model(&model);
        Camera camera;
        camera.yaw = 30;
        camera.pitch = pitch;
        camera.distance = 3;
        const QImage image = draw(frame_matrices(camera, model_matrix(up_axis_rotation(UpAxis::z)), SIDE, SIDE));
        const QRgb c = image.pixel(SIDE / 2, SIDE / 2);
        return qRed(c) + qGreen(c) + qBlue(c);
    }
};

TEST_F(ShineTest, EnvironmentMapBrightensMostAtGrazingAngles) {
    const rw::Model plain = floor_model(std::nullopt);
    const rw::Model shiny = floor_model(rw::EnvironmentMap{0.5f, false, ""});
    const int grazing_plain = centre(plain, 8), grazing_shiny = centre(shiny, 8);
    const int facing_plain = centre(plain, 80), facing_shiny = centre(shiny, 80);
    ASSERT_GT(grazing_plain, 3 * 60);  // the floor is there, lit
    EXPECT_EQ(facing_plain, grazing_plain);  // a fixed light: the same grey from anywhere
    EXPECT_GE(grazing_shiny - grazing_plain, 3 * 30);
    EXPECT_GT(facing_shiny, facing_plain);
    EXPECT_GT(grazing_shiny - grazing_plain, 2 * (facing_shiny - facing_plain));

    renderer.set_shine(false);
    EXPECT_EQ(centre(shiny, 8), grazing_plain);
}

}  // namespace
