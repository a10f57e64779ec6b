// Models, textures and a second glTF reader for the gltf tests.
#pragma once

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gltf/glb.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane {

inline rw::Material material(rw::Rgba8 colour, std::string texture = "") {
    rw::Material m;
    m.colour = colour;
    m.texture = std::move(texture);
    return m;
}

// A unit square in the z = 0 plane, two triangles of material 0, with normals and coordinates.
inline rw::Geometry square(std::string name = "square") {
    rw::Geometry g;
    g.name = std::move(name);
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    g.materials = {material({255, 255, 255, 255})};
    return g;
}

inline rw::Texture texture(std::string name, int width, int height, std::uint8_t alpha) {
    rw::Texture t;
    t.name = std::move(name);
    t.width = width;
    t.height = height;
    for (int i = 0; i < width * height; ++i)
        t.rgba.insert(t.rgba.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), alpha});
    return t;
}

// The file read back by an independent loader; fails the test on any error or warning. With
// KOLVANE_GLB_DUMP naming a folder, the file is also kept there under `name` for the validator.
inline tinygltf::Model load(const Glb& glb, const std::string& name) {
    if (const char* dump = std::getenv("KOLVANE_GLB_DUMP")) {
        std::ofstream(std::string(dump) + "/" + name + ".glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(glb.bytes.data()), std::streamsize(glb.bytes.size()));
    }
    tinygltf::Model out;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&out, &error, &warning, glb.bytes.data(),
                                            static_cast<unsigned>(glb.bytes.size())))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(warning, "");
    return out;
}

template <class T>
std::vector<T> read_accessor(const tinygltf::Model& m, int index, std::size_t components) {
    const tinygltf::Accessor& a = m.accessors.at(std::size_t(index));
    const tinygltf::BufferView& view = m.bufferViews.at(std::size_t(a.bufferView));
    EXPECT_EQ(view.byteStride, 0u);
    const auto& data = m.buffers.at(std::size_t(view.buffer)).data;
    std::vector<T> out(a.count * components);
    EXPECT_LE(view.byteOffset + a.byteOffset + out.size() * sizeof(T), data.size());
    std::memcpy(out.data(), data.data() + view.byteOffset + a.byteOffset, out.size() * sizeof(T));
    return out;
}

inline std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int index) {
    if (m.accessors.at(std::size_t(index)).componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        const auto shorts = read_accessor<std::uint16_t>(m, index, 1);
        return {shorts.begin(), shorts.end()};
    }
    EXPECT_EQ(m.accessors.at(std::size_t(index)).componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    return read_accessor<std::uint32_t>(m, index, 1);
}

}  // namespace kolvane
