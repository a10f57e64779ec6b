// Writes the seed inputs of the fuzz targets: small valid DFF models and TXD dictionaries of
// every kind the readers know, so the fuzzers start deep inside the formats.
#include <cstdio>
#include <filesystem>
#include <string>

#include "rw/chunk.h"
#include "rw/model.h"
#include "core/name_store.h"
#include "fixtures/col_writer.h"
#include "rw/collision.h"
#include "fixtures/dff_writer.h"
#include "fixtures/img_writer.h"
#include "fixtures/txd_writer.h"

using namespace rwtest;

namespace {

GeometryDesc small_geometry() {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.uv_sets = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    g.colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 9}};
    g.triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
    g.materials = {{{200, 100, 50, 255}, "Wall", "wall_a", true}, {{255, 255, 255, 255}, "", "", false}};
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const auto put = [&](const std::string& name, const Buf& b) { write_file((dir / name).string(), b); };

    put("triangle.dff", build_dff({{"body"}, {}, {small_geometry()}, {{0, 0}}}));
    put("grid_strips.dff", build_dff(grid_model(4, 3, 2)));

    GeometryDesc list = small_geometry();
    list.bin_mesh = BinMeshDesc{false, {{0, {0, 1, 2}}, {1, {1, 3, 2}}}, {}, {}};
    GeometryDesc native = list;
    native.native = true;
    GeometryDesc old = small_geometry();
    old.library_id = 0x310;
    GeometryDesc three_sets = small_geometry();
    three_sets.uv_sets.push_back(three_sets.uv_sets[0]);
    three_sets.uv_sets.push_back(three_sets.uv_sets[0]);
    put("bin_mesh_list.dff", build_dff({{"a", "b"}, {}, {list}, {{1, 0}}}));
    put("native.dff", build_dff({{"n"}, {}, {native}, {{0, 0}}}));
    put("old_version.dff", build_dff({{"old"}, {}, {old}, {{0, 0}}}));
    put("three_uv_sets.dff", build_dff({{"uv"}, {}, {three_sets}, {{0, 0}}}));
    // Shine: an environment map with its texture, the vehicle reflection and the specular level.
    GeometryDesc shiny = small_geometry();
    shiny.material_plugins = {{environment_map_plugin(0.5f, true, "vehicleenvmap128"), reflection_plugin(),
                               specular_plugin(0.8f)}};
    put("shiny.dff", build_dff({{"paint"}, {}, {shiny}, {{0, 0}}}));
    put("many.dff", build_dff({{"root", "", "wheel", "wheel"}, 6u, {small_geometry(), list, old},
                               {{0, 0}, {2, 1}, {3, 2}, {1, 2}, {9, 0}}}));
    // Frames with matrices, HAnim bones, a Skin PLG and night colours.
    put("vehicle.dff", build_dff(vehicle_model()));
    {
        ColDesc coll = vehicle_collision("coll"), col2 = building_collision("col2", {4, 4, 3}), col4 = coll;
        coll.fourcc = "COLL";
        col2.fourcc = "COL2";
        col2.face_groups = {{{-2, -2, 0}, {2, 2, 3}, 0, 9}};
        col4.fourcc = "COL4";
        put("entries.col", col_file({coll, col2, vehicle_collision("col3"), col4, ColDesc{}}));
        put("embedded_collision.dff", build_dff(vehicle_model(), {col_chunk(rw::C_COLLISION_VEHICLE, vehicle_collision("kart"))}));
    }
    put("skinned.dff", build_dff(skinned_character()));
    put("prelit.dff", build_dff(prelit_building()));
    put("uv_anim_first.dff", cat({chunk(rw::C_UVANIMDICT, chunk(rw::C_STRUCT, Buf(4))),
                                  build_dff({{"x"}, {}, {small_geometry()}, {{0, 0}}})}));

    const Buf pixels = test_pattern(8, 8, 7, true);
    std::vector<TextureDesc> all;
    for (const char* layout : {"DXT1", "DXT3", "DXT5", "8888", "1555", "PAL8"}) {
        TextureDesc t = make_texture(std::string("tex_") + layout, layout, pixels, 8, 8);
        put(std::string("one_") + layout + ".txd", build_txd({t}));
        all.push_back(t);
    }
    put("all_layouts.txd", build_txd(all));
    put("mips.txd", build_txd({make_texture("mipped", "DXT1", test_pattern(16, 16, 3, false), 16, 16, true)}));
    // Larger than the name scan's first read of a file, so its later reads are reached too.
    put("realistic.txd", realistic_txd({.textures = 6, .target_bytes = 12000, .seed = 2}));

    // Hostile files: a few bytes that claim gigabytes of pixels or billions of frames. Each once
    // stopped a fuzz run on its time limit; seeded, every run starts by checking they are cheap.
    std::vector<TextureDesc> empties;
    for (int i = 0; i < 16; ++i) {
        empties.push_back(empty_texture("big" + std::to_string(i)));
        if (i == 2) put("three_4096_empty.txd", build_txd(empties));
    }
    put("many_4096_empty.txd", build_txd(empties));
    put("frames_claimed.dff", build_dff({{"body", "wheel"}, 64u << 20, {small_geometry()}, {{0, 0}, {1, 0}}}));
    // IMG archives of both versions, with a duplicate name and a name that fills its 24 bytes.
    ImgDesc img = img_of({{"triangle.dff", build_dff({{"body"}, {}, {small_geometry()}, {{0, 0}}})},
                          {"abcdefghijklmnopqrst.txd", build_txd({all.front()})},
                          {"triangle.dff", Buf(40, 1)}});
    put("archive.img", build_img_v2(img));
    put("archive.dir", build_img_v1(img).dir);
    // A store of kept dictionary names, for the store's own fuzzer.
    kolvane::NameStore store;
    store.entries["/cache/a.txd"] = {kolvane::FileStamp{1200, 7, 42, 1700000000, 5, 1700000001, 6}, {"brick", "sky"}};
    store.entries["/cache/b.txd"] = {kolvane::FileStamp{}, {}};
    // The fuzzer walks the entries past the header and its checksum.
    const std::string stored = kolvane::encode_name_store(store).substr(8 + 4 + 64);
    put("names.store", Buf(stored.begin(), stored.end()));
    return 0;
}
