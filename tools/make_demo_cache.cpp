// Writes the demo cache: a few models and their dictionaries under hashed names, the way a game
// client's cache folder looks, so a new user sees textured models at once. Every pixel format
// the reader knows appears in some dictionary, and two dictionaries tie for one model, as gang
// skins do in real caches.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "rw/collision.h"

using namespace rwtest;

namespace {

// ---- pictures -------------------------------------------------------------------------------

struct Picture {
    int w, h;
    Buf rgba;
    Picture(int width, int height) : w(width), h(height), rgba(std::size_t(width) * height * 4, 255) {}
    void set(int x, int y, int r, int g, int b, int a = 255) {
        auto* p = &rgba[(std::size_t(y) * w + x) * 4];
        p[0] = std::uint8_t(std::clamp(r, 0, 255));
        p[1] = std::uint8_t(std::clamp(g, 0, 255));
        p[2] = std::uint8_t(std::clamp(b, 0, 255));
        p[3] = std::uint8_t(std::clamp(a, 0, 255));
    }
};

// Cheap deterministic value noise, enough for grain and grime.
double noise(int x, int y, std::uint32_t seed) {
    std::uint32_t n = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return double((n ^ (n >> 16)) & 0xFFFF) / 65535.0;
}

Picture planks(int size, std::array<int, 3> base, int boards, bool cross) {
    Picture p(size, size);
    const int board = size / boards;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int row = y / board;
            const double grain = 0.5 + 0.5 * std::sin((x + row * 37) * 0.09 + std::sin(y * 0.05) * 3.0);
            double shade = 0.78 + 0.18 * grain + 0.08 * noise(x / 2, y / 2, 7 + row);
            if (y % board < 2) shade *= 0.45;  // the gap between boards
            if (cross && (std::abs(x - y) < size / 14 || std::abs(x + y - size) < size / 14)) shade *= 0.8;
            if (x < size / 20 || x >= size - size / 20 || y < size / 20 || y >= size - size / 20) shade *= 0.7;
            p.set(x, y, int(base[0] * shade), int(base[1] * shade), int(base[2] * shade));
        }
    return p;
}

Picture metal(int size, std::array<int, 3> base, std::uint32_t seed, bool rivets) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double shade = 0.8 + 0.15 * noise(x, y / 4, seed) + 0.1 * std::sin(y * 0.3);
            if (rivets && (x % 32 - 16) * (x % 32 - 16) + (y % 32 - 16) * (y % 32 - 16) < 10) shade = 1.25;
            p.set(x, y, int(base[0] * shade), int(base[1] * shade), int(base[2] * shade));
        }
    return p;
}

// Glass that fades from clear to a bright core: the alpha needs DXT5's smooth ramp.
Picture glass(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = (x - size / 2.0) / size, dy = (y - size / 2.0) / size;
            const double core = std::max(0.0, 1.0 - 2.2 * std::sqrt(dx * dx + dy * dy));
            p.set(x, y, 255, 190 + int(60 * core), 90 + int(120 * core), 90 + int(165 * core));
        }
    return p;
}

// Hard-edged mask, as DXT3's 4-bit alpha keeps it.
Picture grille(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool bar = (x % 16) < 4 || (y % 16) < 4;
            const int v = 70 + int(40 * noise(x, y, 3));
            p.set(x, y, v, v + 5, v + 12, bar ? 255 : 0);
        }
    return p;
}

// Few flat colours, so the palette keeps every one exactly.
Picture sign_face(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool border = x < 6 || y < 6 || x >= size - 6 || y >= size - 6;
            const int ax = x - size / 4, ay = y - size / 2;
            const bool shaft = ax >= 0 && ax < size / 3 && std::abs(ay) < size / 12;
            const bool head = ax >= size / 3 && ax < size / 2 && std::abs(ay) < (size / 2 - ax);
            if (border || shaft || head)
                p.set(x, y, 245, 245, 240);
            else
                p.set(x, y, 20, 92, 170);
        }
    return p;
}

Picture bands(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double shade = 0.7 + 0.3 * std::abs(std::sin(y * std::numbers::pi / size * 3));
            const bool rust = noise(x / 3, y / 3, 11) > 0.8;
            p.set(x, y, int((rust ? 150 : 95) * shade), int((rust ? 80 : 98) * shade), int((rust ? 40 : 104) * shade));
        }
    return p;
}

Picture cloth(int size, std::array<int, 3> base, bool stripes, std::uint32_t seed) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double shade = 0.85 + 0.12 * noise(x, y, seed) + 0.05 * ((x + y) % 2);
            if (stripes && (y / (size / 8)) % 2) shade *= 0.7;
            p.set(x, y, int(base[0] * shade), int(base[1] * shade), int(base[2] * shade));
        }
    return p;
}

TextureDesc texture(const std::string& name, const std::string& layout, const Picture& p) {
    return make_texture(name, layout, p.rgba, p.w, p.h, true);
}

// ---- shapes ---------------------------------------------------------------------------------

// One geometry under construction: shared vertex data and one index list per material.
struct Mesh {
    GeometryDesc g;
    std::vector<std::vector<std::uint32_t>> lists;

    explicit Mesh(std::vector<MaterialDesc> materials) {
        g.materials = std::move(materials);
        g.uv_sets.resize(1);
        lists.resize(g.materials.size());
    }
    std::uint32_t vertex(V3 p, V3 n, V2 uv) {
        g.vertices.push_back(p);
        g.normals.push_back(n);
        g.uv_sets[0].push_back(uv);
        return std::uint32_t(g.vertices.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t material) {
        auto& l = lists[material];
        l.insert(l.end(), {a, b, c});
        // The Struct's list tags everything material 0, as the game's exporter does.
        g.triangles.push_back({std::uint16_t(a), std::uint16_t(b), std::uint16_t(c), 0});
    }
    // A quad p0..p3 counter-clockwise seen from outside, textured over [0, us] x [0, vs].
    void quad(V3 p0, V3 p1, V3 p2, V3 p3, std::uint32_t material, float us = 1, float vs = 1) {
        const V3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const V3 e2{p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
        V3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c /= len;
        const auto a = vertex(p0, n, {0, vs}), b = vertex(p1, n, {us, vs});
        const auto c = vertex(p2, n, {us, 0}), d = vertex(p3, n, {0, 0});
        triangle(a, b, c, material);
        triangle(a, c, d, material);
    }
    // An axis-aligned box from lo to hi; the top and bottom take `cap`, the sides `side`.
    void box(V3 lo, V3 hi, std::uint32_t side, std::uint32_t cap, float tiling = 1) {
        const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, side, tiling, tiling);  // -Y
        quad({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, side, tiling, tiling);  // +Y
        quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, side, tiling, tiling);  // +X
        quad({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, side, tiling, tiling);  // -X
        quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, cap, tiling, tiling);   // top
        quad({x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, cap, tiling, tiling);   // bottom
    }
    // A cylinder round the Z axis at (cx, cy), with flat caps.
    void cylinder(float cx, float cy, float r, float z0, float z1, int segments, std::uint32_t side,
                  std::uint32_t cap, float us = 1) {
        const float tau = 2 * std::numbers::pi_v<float>;
        std::vector<std::uint32_t> lower, upper;
        for (int i = 0; i <= segments; ++i) {
            const float a = tau * float(i) / float(segments);
            const V3 n{std::cos(a), std::sin(a), 0};
            const float u = us * float(i) / float(segments);
            lower.push_back(vertex({cx + r * n[0], cy + r * n[1], z0}, n, {u, 1}));
            upper.push_back(vertex({cx + r * n[0], cy + r * n[1], z1}, n, {u, 0}));
        }
        for (int i = 0; i < segments; ++i) {
            triangle(lower[i], lower[i + 1], upper[i + 1], side);
            triangle(lower[i], upper[i + 1], upper[i], side);
        }
        for (const float z : {z0, z1}) {
            const V3 n{0, 0, z == z1 ? 1.0f : -1.0f};
            const auto centre = vertex({cx, cy, z}, n, {0.5f, 0.5f});
            std::vector<std::uint32_t> rim;
            for (int i = 0; i <= segments; ++i) {
                const float a = tau * float(i) / float(segments);
                rim.push_back(vertex({cx + r * std::cos(a), cy + r * std::sin(a), z}, n,
                                     {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}));
            }
            for (int i = 0; i < segments; ++i) {
                if (z == z1)
                    triangle(centre, rim[i], rim[i + 1], cap);
                else
                    triangle(centre, rim[i + 1], rim[i], cap);
            }
        }
    }
    GeometryDesc done() {
        BinMeshDesc bin;
        for (std::uint32_t m = 0; m < lists.size(); ++m)
            if (!lists[m].empty()) bin.meshes.push_back({m, lists[m]});
        g.bin_mesh = bin;
        return g;
    }
};

MaterialDesc textured(const std::string& name) { return {{255, 255, 255, 255}, name, "", true}; }

ModelDesc single(const std::string& frame, GeometryDesc g) {
    ModelDesc m;
    m.frames = {frame};
    m.geometries = {std::move(g)};
    m.atomics = {{0, 0}};
    return m;
}

ModelDesc crate() {
    Mesh m({textured("crate_side"), textured("Crate_Top")});
    m.box({-0.6f, -0.6f, 0}, {0.6f, 0.6f, 1.2f}, 0, 1);
    return single("wooden_crate", m.done());
}

ModelDesc street_lamp() {
    Mesh pole({textured("metal_dark"), textured("lamp_grille")});
    pole.cylinder(0, 0, 0.09f, 0, 3.6f, 16, 0, 0, 2);
    pole.box({-0.25f, -0.25f, 0}, {0.25f, 0.25f, 0.3f}, 1, 0);
    Mesh head({textured("metal_dark"), textured("lamp_glass")});
    head.box({-0.3f, -0.3f, 3.6f}, {0.3f, 0.3f, 3.65f}, 0, 0);
    head.box({-0.22f, -0.22f, 3.65f}, {0.22f, 0.22f, 4.0f}, 1, 0);
    ModelDesc model;
    model.frames = {"lamp_root", "lamp_pole", "lamp_head"};
    model.geometries = {pole.done(), head.done()};
    model.atomics = {{1, 0}, {2, 1}};
    return model;
}

ModelDesc barrel() {
    Mesh m({textured("barrel_wood"), textured("barrel_band")});
    m.cylinder(0, 0, 0.45f, 0.0f, 0.12f, 24, 1, 0, 3);
    m.cylinder(0, 0, 0.42f, 0.12f, 1.08f, 24, 0, 0, 3);
    m.cylinder(0, 0, 0.45f, 1.08f, 1.2f, 24, 1, 0, 3);
    return single("oil_barrel", m.done());
}

// Modelled Y-up, as some exporters leave it: the viewer's guess turns it upright.
ModelDesc road_sign() {
    Mesh m({textured("sign_face"), textured("metal_dark")});
    m.box({-0.05f, 0, -0.05f}, {0.05f, 2.2f, 0.05f}, 1, 1);
    // The face looks down model -Z, which stands towards the default camera once Y is up.
    m.quad({0.6f, 1.6f, -0.06f}, {-0.6f, 1.6f, -0.06f}, {-0.6f, 2.6f, -0.06f}, {0.6f, 2.6f, -0.06f}, 0);
    m.quad({-0.6f, 1.6f, -0.04f}, {0.6f, 1.6f, -0.04f}, {0.6f, 2.6f, -0.04f}, {-0.6f, 2.6f, -0.04f}, 1);
    return single("sign_arrow", m.done());
}

ModelDesc dummy() {
    Mesh body({textured("shirt"), textured("jeans"), textured("skin")});
    body.box({-0.12f, -0.1f, 0}, {-0.02f, 0.1f, 0.9f}, 1, 1);
    body.box({0.02f, -0.1f, 0}, {0.12f, 0.1f, 0.9f}, 1, 1);
    body.box({-0.2f, -0.12f, 0.9f}, {0.2f, 0.12f, 1.5f}, 0, 0);
    body.box({-0.3f, -0.07f, 0.95f}, {-0.21f, 0.07f, 1.48f}, 2, 2);
    body.box({0.21f, -0.07f, 0.95f}, {0.3f, 0.07f, 1.48f}, 2, 2);
    Mesh head({textured("skin"), MaterialDesc{{40, 30, 25, 255}, "", "", false}});
    head.box({-0.09f, -0.1f, 1.52f}, {0.09f, 0.1f, 1.78f}, 0, 1);
    ModelDesc model;
    model.frames = {"dummy", "body", "head"};
    model.geometries = {body.done(), head.done()};
    model.atomics = {{1, 0}, {2, 1}};
    return model;
}

ModelDesc bench() {
    Mesh m({textured("wood_slats"), textured("metal_dark"),
            MaterialDesc{{200, 200, 210, 120}, "", "", false}});
    for (int i = 0; i < 3; ++i) {
        const float y = -0.3f + 0.16f * float(i);
        m.box({-0.7f, y, 0.45f}, {0.7f, y + 0.12f, 0.5f}, 0, 0);
    }
    // The backrest keeps the bench taller than a third of its length, so it reads as Z-up.
    for (int i = 0; i < 3; ++i) {
        const float z = 0.62f + 0.15f * float(i);
        m.box({-0.7f, 0.2f, z}, {0.7f, 0.26f, z + 0.11f}, 0, 0);
    }
    for (const float x : {-0.6f, 0.6f}) {
        m.box({x - 0.04f, -0.3f, 0}, {x + 0.04f, 0.26f, 0.45f}, 1, 1);
        m.box({x - 0.04f, 0.26f, 0}, {x + 0.04f, 0.32f, 1.08f}, 1, 1);
    }
    // A translucent plaque: material colour alpha, no texture.
    m.quad({-0.3f, -0.31f, 0.3f}, {0.3f, -0.31f, 0.3f}, {0.3f, -0.31f, 0.42f}, {-0.3f, -0.31f, 0.42f}, 2);
    return single("park_bench", m.done());
}

// Hashed names, as a game client stores its downloads.
std::string hashed(const std::string& name, const char* extension) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : name) h = (h ^ c) * 16777619u;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08x%s", h, extension);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_cache OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const auto save = [&](const std::string& name, const char* ext, const Buf& bytes) {
        write_file((out / hashed(name, ext)).string(), bytes);
    };

    save("crate", ".dff", build_dff(crate()));
    save("street_lamp", ".dff", build_dff(street_lamp()));
    save("barrel", ".dff", build_dff(barrel()));
    save("road_sign", ".dff", build_dff(road_sign()));
    save("dummy", ".dff", build_dff(dummy()));
    save("bench", ".dff", build_dff(bench()));
    // Models whose parts hang on frames: a vehicle with wheel dummies, damaged and low-detail
    // copies and placeholder paint; a prelit building; a skinned character in T-pose, stored
    // standing along +X as most real skins are.
    const auto textured = [](ModelDesc m, const std::vector<std::pair<std::size_t, std::string>>& names) {
        // Material k of every geometry takes texture names[k] when one is given for it.
        for (GeometryDesc& g : m.geometries)
            for (const auto& [k, name] : names)
                if (k < g.materials.size()) {
                    g.materials[k].texture = name;
                    g.materials[k].with_texture = true;
                }
        return m;
    };
    ModelDesc kart = vehicle_model();
    // Only the painted panels carry the texture; tyres and lamps keep their colours.
    for (GeometryDesc& g : kart.geometries)
        for (MaterialDesc& m : g.materials)
            if (m.colour == Rgba{60, 255, 0, 255} || m.colour == Rgba{255, 0, 175, 255}) {
                m.texture = "kart_panel";
                m.with_texture = true;
            }
    // The kart carries its collision, as vehicles do; the warehouse's lies in a .col file of its
    // own with the street lamp's, which collides with nothing and pairs by its name alone.
    save("kart", ".dff", build_dff(kart, {col_chunk(rw::C_COLLISION_VEHICLE, vehicle_collision("kart"))}));
    ColDesc lamp;
    lamp.name = "lamp_root";
    save("props", ".col", col_file({building_collision("warehouse", {12, 4, 3}), lamp}));
    save("warehouse", ".dff", build_dff(textured(prelit_building(), {{0, "warehouse_wall"}})));
    save("mannequin", ".dff", build_dff(textured(skinned_character(), {{0, "mannequin_cloth"}})));

    save("crate", ".txd", build_txd({texture("crate_side", "DXT1", planks(256, {176, 124, 70}, 5, true)),
                                     texture("crate_top", "DXT1", planks(256, {160, 112, 62}, 4, false))}));
    save("street_lamp", ".txd", build_txd({texture("metal_dark", "DXT1", metal(128, {80, 84, 92}, 1, false)),
                                           texture("lamp_grille", "DXT3", grille(128)),
                                           texture("lamp_glass", "DXT5", glass(128))}));
    save("barrel", ".txd", build_txd({texture("barrel_wood", "8888", planks(128, {150, 40, 30}, 8, false)),
                                      texture("barrel_band", "1555", bands(64))}));
    save("road_sign", ".txd", build_txd({texture("sign_face", "PAL8", sign_face(128)),
                                         texture("metal_dark", "DXT1", metal(64, {150, 155, 160}, 2, true))}));
    // Two skins of one dummy: same names, other colours; they tie, and the file name decides.
    save("dummy_blue", ".txd", build_txd({texture("shirt", "DXT1", cloth(128, {60, 110, 200}, true, 1)),
                                          texture("jeans", "DXT1", cloth(128, {50, 60, 110}, false, 2)),
                                          texture("skin", "DXT1", cloth(64, {214, 170, 140}, false, 3))}));
    save("dummy_green", ".txd", build_txd({texture("shirt", "DXT1", cloth(128, {70, 160, 70}, false, 4)),
                                           texture("jeans", "DXT1", cloth(128, {90, 80, 60}, false, 5)),
                                           texture("skin", "DXT1", cloth(64, {150, 110, 80}, false, 6))}));
    save("bench", ".txd", build_txd({texture("wood_slats", "8888", planks(128, {190, 150, 90}, 1, false)),
                                     texture("metal_dark", "DXT3", metal(64, {40, 90, 50}, 3, false))}));
    // The kart's panels are grey: the game multiplies its paint into them.
    save("kart", ".txd", build_txd({texture("kart_panel", "DXT1", metal(128, {235, 235, 235}, 4, false))}));
    save("warehouse", ".txd", build_txd({texture("warehouse_wall", "DXT1", planks(256, {200, 196, 188}, 9, false))}));
    save("mannequin", ".txd", build_txd({texture("mannequin_cloth", "DXT1", cloth(128, {120, 90, 160}, true, 7))}));
    return 0;
}
