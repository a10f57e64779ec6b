// Collision entries (COLL, COL2, COL3, COL4): a .col file is a run of them back to back, and a
// model may carry one in a Clump Extension chunk. Every count and offset is the file's word, so
// each table is checked against its own entry; a broken entry keeps its error line and the walk
// goes on with the next one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rw/byte_reader.h"
#include "rw/model.h"

namespace rw {

// Clump Extension chunks holding one entry: vehicles, and objects of another multiplayer client.
inline constexpr std::uint32_t C_COLLISION_VEHICLE = 0x0253F2FA;
inline constexpr std::uint32_t C_COLLISION_OBJECT = 0x0253F2FF;

enum class ColVersion : std::uint8_t { none, coll, col2, col3, col4 };
// "COLL", "COL2", "COL3", "COL4"; "" for none.
const char* col_version_name(ColVersion version);

// FourCC and size, then 22 bytes of name and the model id.
inline constexpr std::uint64_t COL_HEADER_BYTES = 8;
inline constexpr std::uint64_t COL_NAME_BYTES = 22;

// Surface bytes of a sphere, a box or a COLL face; COL2+ faces keep material and light only.
struct ColSurface {
    std::uint8_t material = 0, flag = 0, brightness = 0, light = 0;
    bool operator==(const ColSurface&) const = default;
};

struct ColSphere {
    Vec3f centre{0, 0, 0};
    float radius = 0;
    ColSurface surface;
};

struct ColBox {
    Vec3f min{0, 0, 0}, max{0, 0, 0};
    ColSurface surface;
};

struct ColFace {
    std::array<std::uint32_t, 3> v{0, 0, 0};  // index into the entry's vertices (or shadow vertices)
    std::uint8_t material = 0, light = 0;
    bool operator==(const ColFace&) const = default;
};

struct ColFaceGroup {
    Vec3f min{0, 0, 0}, max{0, 0, 0};
    std::uint16_t first = 0, last = 0;  // faces, as stored: the faces present are not checked
};

struct ColBounds {
    Vec3f min{0, 0, 0}, max{0, 0, 0}, centre{0, 0, 0};
    float radius = 0;
};

// How much of an entry to read. `names` stops after the header, the bounds and the counts the
// header holds: what an index keeps. A table broken inside is seen only by a full read.
enum class ColRead { full, names };

struct ColEntry {
    ColVersion version = ColVersion::none;
    std::string name;  // Latin-1, up to the first zero byte of its 22
    std::uint16_t model_id = 0;
    ColBounds bounds;
    // Counts as the header states them; a full read fills the tables below.
    std::uint64_t sphere_count = 0, box_count = 0, face_count = 0;
    std::vector<ColSphere> spheres;
    std::vector<ColBox> boxes;
    std::vector<Vec3f> vertices;
    std::vector<ColFace> faces;
    std::vector<ColFaceGroup> face_groups;
    std::vector<Vec3f> shadow_vertices;
    std::vector<ColFace> shadow_faces;
    // Where the entry lies in the bytes read: its FourCC, and its whole length (header included).
    std::uint64_t offset = 0, length = 0;
    std::string error;
    ErrorKind error_kind = KIND_NONE;

    // Nothing to collide with: decorations that only a name can pair.
    bool empty() const { return sphere_count == 0 && box_count == 0 && face_count == 0; }
};

// Calls `each` with every entry in file order (its index, the entry), until the bytes end, a
// run of zero bytes begins (padding some tools write) or an entry cannot be delimited: a FourCC
// that is no collision's or a size past the end gives one last entry with that error. Nothing
// throws; an entry costs at most a small multiple of its own bytes.
void for_each_col_entry(Bytes data, ColRead read, const std::function<void(std::size_t, ColEntry&&)>& each);
std::vector<ColEntry> read_col_entries(Bytes data, ColRead read = ColRead::full);

// A .col file, read whole; `error` is set (and there are no entries) when it cannot be read.
struct ColFile {
    ColFile() = default;
    explicit ColFile(std::string path, ColRead read = ColRead::full);
    std::string path;
    std::string name;
    std::vector<ColEntry> entries;
    std::string error;
    ErrorKind error_kind = KIND_NONE;
};

// The entry's own bytes inside what it was read from: exported byte for byte, and a valid .col
// file of one entry.
Bytes col_entry_bytes(Bytes data, const ColEntry& entry);

}  // namespace rw
