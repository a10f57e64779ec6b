/*
 * Walks a buffer of back-to-back collision entries and hands them to a callback as ColEntry
 * values. for_each_col_entry reads the FourCC and size, cuts out that entry's span and gives it to
 * an EntryParser. The parser reads the name and id, then follows either the COLL layout, where the
 * tables follow one another, or the COL2 and later layout, where the header gives offsets to them.
 * Failures are recorded in the entry through run_parse, and the entry's length, set before its
 * body is parsed, decides where the walk resumes. read_col_entries and ColFile collect what the
 * walk delivers.
 */
#include "rw/collision.h"

#include <algorithm>
#include <cstring>

#include "rw/files.h"

namespace rw {

namespace {

// Sizes of the tables' items.
constexpr std::uint64_t COLL_SPHERE = 20, COLL_UNUSED = 16, COLL_BOX = 28, COLL_VERTEX = 12, COLL_FACE = 16;
// These must equal what the read loops consume, since _need checks with them before the loops run.
// A COL2 vertex is three 16-bit values (6), a face three 16-bit indices and two bytes (8), a group
// six floats and two 16-bit values (28).
constexpr std::uint64_t COL2_SPHERE = 20, COL2_BOX = 28, COL2_VERTEX = 6, COL2_FACE = 8, COL2_GROUP = 28;
constexpr std::uint32_t COLF_FACE_GROUPS = 8, COLF_SHADOW = 16;

// Needs four readable bytes; the walk checks for a whole 8-byte header before calling it.
ColVersion version_of(const std::uint8_t* fourcc) {
    if (std::memcmp(fourcc, "COLL", 4) == 0) return ColVersion::coll;
    if (std::memcmp(fourcc, "COL2", 4) == 0) return ColVersion::col2;
    if (std::memcmp(fourcc, "COL3", 4) == 0) return ColVersion::col3;
    if (std::memcmp(fourcc, "COL4", 4) == 0) return ColVersion::col4;
    return ColVersion::none;
}

Vec3f vec3(ByteReader& r) {
    Vec3f v;
    for (float& f : v) f = r.f32();
    return v;
}

ColSurface surface(ByteReader& r) {
    ColSurface s;
    s.material = r.u8();
    s.flag = r.u8();
    s.brightness = r.u8();
    s.light = r.u8();
    return s;
}

// Every byte is escaped, printable or not, so the error line stays plain text whatever the file
// holds: "COL9" becomes \x43\x4F\x4C\x39.
std::string fourcc_text(const std::uint8_t* b) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// The parse of one entry over its own bytes (its header included): no table can reach the next.
class EntryParser {
public:
    // The entry is held by reference and filled in place, so it must outlive the parser. Its
    // version must already be set, because parse() picks the layout from it.
    EntryParser(Bytes entry, ColRead read, ColEntry& e) : _data(entry), _read(read), _e(e) {}

    void parse() {
        ByteReader r(_data, COL_HEADER_BYTES);
        const Bytes name = r.bytes(COL_NAME_BYTES);
        // With no zero among the 22 bytes, stop is the end and the name takes them all.
        const auto stop = std::find(name.begin(), name.end(), std::uint8_t(0));
        _e.name.assign(name.begin(), stop);
        _e.model_id = r.u16();
        if (_e.version == ColVersion::coll)
            _coll(r);
        else
            _col2(r);
    }

private:
    // A reader over the entry's bytes at an offset the file gives, counted from the byte after
    // the FourCC; an offset past the entry leaves nothing to read there.
    ByteReader _at(std::uint32_t offset) const { return ByteReader(_data, 4 + std::uint64_t(offset)); }

    // Takes `count` items of `item` bytes from `r`, checked against the entry before anything
    // is allocated for them.
    static void _need(ByteReader& r, std::uint64_t count, std::uint64_t item, const char* what) {
        // Dividing the remaining bytes avoids a product that could overflow. With 50 bytes left
        // and 20-byte items, 50 / 20 gives 2, so a count of 3 is refused.
        if (count > r.remaining() / item)
            throw FormatError(std::to_string(count) + " " + what + " run past the end of the entry");
    }

    // The tables have no offsets: each count stands right after the previous table. Even a read
    // for names must therefore step over the spheres, unused items, boxes and vertices to reach
    // the face count.
    void _coll(ByteReader& r) {
        ColBounds& b = _e.bounds;
        b.radius = r.f32();
        b.centre = vec3(r);
        b.min = vec3(r);
        b.max = vec3(r);
        const bool full = _read == ColRead::full;

        const std::uint32_t spheres = r.u32();
        _need(r, spheres, COLL_SPHERE, "spheres");
        _e.sphere_count = spheres;
        if (full) {
            _e.spheres.resize(spheres);
            for (ColSphere& s : _e.spheres) {
                s.radius = r.f32();
                s.centre = vec3(r);
                s.surface = surface(r);
            }
        } else {
            // The item size is 64-bit, so the product cannot wrap for any 32-bit count.
            r.skip(COLL_SPHERE * spheres);
        }
        const std::uint32_t unused = r.u32();
        _need(r, unused, COLL_UNUSED, "unused items");
        r.skip(COLL_UNUSED * unused);

        const std::uint32_t boxes = r.u32();
        _need(r, boxes, COLL_BOX, "boxes");
        _e.box_count = boxes;
        if (full) {
            _e.boxes.resize(boxes);
            for (ColBox& x : _e.boxes) {
                x.min = vec3(r);
                x.max = vec3(r);
                x.surface = surface(r);
            }
        } else {
            r.skip(COLL_BOX * boxes);
        }

        const std::uint32_t vertices = r.u32();
        _need(r, vertices, COLL_VERTEX, "vertices");
        if (full) {
            _e.vertices.resize(vertices);
            for (Vec3f& v : _e.vertices) v = vec3(r);
        } else {
            r.skip(COLL_VERTEX * vertices);
        }
        const std::uint32_t faces = r.u32();
        _need(r, faces, COLL_FACE, "faces");
        // This is the stated count. The faces table can end up shorter, since faces with an index
        // outside the vertices are dropped below.
        _e.face_count = faces;
        // Faces are the last table read, so a read for names has nothing to skip here, though the
        // check above has still been made.
        if (!full) return;
        _e.faces.reserve(faces);
        for (std::uint32_t i = 0; i < faces; ++i) {
            ColFace f;
            for (std::uint32_t& v : f.v) v = r.u32();
            // All four surface bytes must be consumed to stay aligned with the next face, although
            // a ColFace keeps just two of them.
            const ColSurface s = surface(r);
            f.material = s.material;
            f.light = s.light;
            // The vertex count is stored here: a face past it is left out, as the game cannot draw it.
            if (f.v[0] < vertices && f.v[1] < vertices && f.v[2] < vertices) _e.faces.push_back(f);
        }
    }

    // The bounds come in a different order from COLL: corners, centre, then radius. Fields must be
    // read or skipped strictly in sequence, as the reader's position alone says which one comes
    // next.
    void _col2(ByteReader& r) {
        ColBounds& b = _e.bounds;
        b.min = vec3(r);
        b.max = vec3(r);
        b.centre = vec3(r);
        b.radius = r.f32();
        const std::uint16_t spheres = r.u16();
        const std::uint16_t boxes = r.u16();
        const std::uint16_t faces = r.u16();
        r.skip(2);  // line count (unused by the game), padding
        const std::uint32_t flags = r.u32();
        const std::uint32_t sphere_at = r.u32();
        const std::uint32_t box_at = r.u32();
        r.skip(4);  // lines
        const std::uint32_t vertex_at = r.u32();
        const std::uint32_t face_at = r.u32();
        r.skip(4);  // planes
        // These stay zero for COL2, so the shadow tables are not read for it even when its flags
        // have the shadow bit set.
        std::uint32_t shadow_faces = 0, shadow_vertex_at = 0, shadow_face_at = 0;
        // The comparison relies on ColVersion listing the versions in ascending order.
        if (_e.version >= ColVersion::col3) {
            shadow_faces = r.u32();
            shadow_vertex_at = r.u32();
            shadow_face_at = r.u32();
        }
        if (_e.version == ColVersion::col4) r.skip(4);
        _e.sphere_count = spheres;
        _e.box_count = boxes;
        _e.face_count = faces;
        // A read for names stops before any table offset is used, so a bad offset goes unnoticed
        // here.
        if (_read == ColRead::names) return;

        if (spheres > 0) {
            ByteReader s = _at(sphere_at);
            _need(s, spheres, COL2_SPHERE, "spheres");
            _e.spheres.resize(spheres);
            for (ColSphere& x : _e.spheres) {
                x.centre = vec3(s);
                x.radius = s.f32();
                x.surface = surface(s);
            }
        }
        if (boxes > 0) {
            ByteReader s = _at(box_at);
            _need(s, boxes, COL2_BOX, "boxes");
            _e.boxes.resize(boxes);
            for (ColBox& x : _e.boxes) {
                x.min = vec3(s);
                x.max = vec3(s);
                x.surface = surface(s);
            }
        }
        // The groups are located backwards from the face offset, so they are looked for only when
        // there are faces.
        if ((flags & COLF_FACE_GROUPS) && faces > 0) _face_groups(face_at);
        if (faces > 0) {
            _e.faces = _faces(face_at, faces);
            // The faces must be read first: their indices determine how many vertices to take.
            _e.vertices = _vertices(vertex_at, _e.faces, "vertices");
        }
        if ((flags & COLF_SHADOW) && shadow_faces > 0) {
            _e.shadow_faces = _faces(shadow_face_at, shadow_faces);
            _e.shadow_vertices = _vertices(shadow_vertex_at, _e.shadow_faces, "shadow vertices");
        }
    }

    // Serves both the main and the shadow faces. The 16-bit indices are widened to 32 bits and not
    // range-checked here, because _vertices then sizes its table to cover the largest of them.
    std::vector<ColFace> _faces(std::uint32_t at, std::uint64_t count) const {
        ByteReader s = _at(at);
        _need(s, count, COL2_FACE, "faces");
        std::vector<ColFace> out(count);
        for (ColFace& f : out) {
            for (std::uint32_t& v : f.v) v = s.u16();
            f.material = s.u8();
            f.light = s.u8();
        }
        return out;
    }

    // COL2+ stores no vertex count: the faces use vertices 0 to their largest index, and all of
    // those must lie inside the entry.
    std::vector<Vec3f> _vertices(std::uint32_t at, const std::vector<ColFace>& faces, const char* what) const {
        // Faces (0, 1, 2) and (2, 1, 7) give a count of 8. No faces give 0 and an empty table.
        std::uint64_t count = 0;
        for (const ColFace& f : faces)
            for (std::uint32_t v : f.v) count = std::max<std::uint64_t>(count, std::uint64_t(v) + 1);
        ByteReader s = _at(at);
        _need(s, count, COL2_VERTEX, what);
        std::vector<Vec3f> out(count);
        // Coordinates are signed fixed point with 7 fractional bits: 0xFF00 is -256 as a 16-bit
        // value and becomes -2.0.
        for (Vec3f& v : out)
            for (float& c : v) c = float(std::int16_t(s.u16())) / 128.0f;
        return out;
    }

    // With the flag, the groups sit just before the faces: the groups, then a u32 count.
    void _face_groups(std::uint32_t face_at) {
        // Converts the stored offset to a position in the entry, FourCC included. With face_at
        // 200, the faces start at 204 and the count sits at 200; 3 groups then take 84 bytes and
        // start at 116.
        const std::uint64_t faces = 4 + std::uint64_t(face_at);
        // The count may not overlap the 8 header bytes. This also keeps the unsigned subtractions
        // below from wrapping.
        if (faces < COL_HEADER_BYTES + 4) throw FormatError("the face groups' count lies before the entry");
        ByteReader c(_data, faces - 4);
        const std::uint32_t count = c.u32();
        if (count > (faces - 4 - COL_HEADER_BYTES) / COL2_GROUP)
            throw FormatError(std::to_string(count) + " face groups run past the start of the entry");
        ByteReader s(_data, faces - 4 - COL2_GROUP * count);
        _e.face_groups.resize(count);
        for (ColFaceGroup& g : _e.face_groups) {
            g.min = vec3(s);
            g.max = vec3(s);
            g.first = s.u16();
            g.last = s.u16();
        }
    }

    // Starts at the entry's FourCC, which the offset arithmetic in _at and _face_groups depends
    // on.
    Bytes _data;
    ColRead _read;
    ColEntry& _e;
};

}  // namespace

// The result points to a string literal, so callers need not free or copy it.
const char* col_version_name(ColVersion version) {
    switch (version) {
        case ColVersion::coll: return "COLL";
        case ColVersion::col2: return "COL2";
        case ColVersion::col3: return "COL3";
        case ColVersion::col4: return "COL4";
        case ColVersion::none: break;
    }
    return "";
}

void for_each_col_entry(Bytes data, ColRead read, const std::function<void(std::size_t, ColEntry&&)>& each) {
    std::uint64_t at = 0;
    for (std::size_t index = 0; at < data.size(); ++index) {
        const std::uint64_t left = data.size() - at;
        // Some tools pad a file with zeros after its last entry.
        if (data[at] == 0 && std::all_of(data.begin() + std::ptrdiff_t(at), data.end(), [](std::uint8_t b) { return b == 0; }))
            return;
        ColEntry e;
        e.offset = at;
        // Until the size is known to be good, the entry claims all the bytes left, so a failure in
        // its header also ends the walk.
        e.length = left;
        bool last = false;
        run_parse(e.error, e.error_kind, [&] {
            if (left < COL_HEADER_BYTES)
                throw ReadPastEnd(COL_HEADER_BYTES, at, data.size());
            e.version = version_of(data.data() + at);
            if (e.version == ColVersion::none) {
                last = true;
                throw FormatError("not a collision entry at offset " + std::to_string(at) + " (" +
                                  fourcc_text(data.data() + at) + ")");
            }
            const std::uint64_t size = le32(data.data() + at + 4);
            // The subtraction cannot wrap, since fewer than 8 bytes left has already thrown. With
            // 100 bytes left, a size of 92 fits and 93 fails.
            if (size > left - COL_HEADER_BYTES) {
                last = true;
                throw ReadPastEnd(size, at + COL_HEADER_BYTES, data.size());
            }
            // Set before parsing, so an error inside the tables costs this entry alone and the
            // walk resumes at the next header.
            e.length = COL_HEADER_BYTES + size;
            EntryParser(data.subspan(std::size_t(at), std::size_t(e.length)), read, e).parse();
        });
        // Only the tables are emptied; the version, name, bounds and counts read before the
        // failure stay available.
        if (e.error_kind != KIND_NONE) {
            // A broken entry shows nothing: half its tables would be a different shape.
            e.spheres = {};
            e.boxes = {};
            e.vertices = {};
            e.faces = {};
            e.face_groups = {};
            e.shadow_vertices = {};
            e.shadow_faces = {};
        }
        // Length is at least 8 or all that is left, never zero, so the loop always moves forward.
        // It is read before the entry is moved into the callback.
        at += e.length;
        each(index, std::move(e));
        if (last) return;
    }
}

std::vector<ColEntry> read_col_entries(Bytes data, ColRead read) {
    std::vector<ColEntry> out;
    for_each_col_entry(data, read, [&](std::size_t, ColEntry&& e) { out.push_back(std::move(e)); });
    return out;
}

// The name is taken from the path member, not from p, which has been moved from by then; this
// needs path to be declared before name.
ColFile::ColFile(std::string p, ColRead read) : path(std::move(p)), name(file_name_of(path)) {
    run_parse(error, error_kind, [&] {
        // The buffer lives only inside this lambda. Entries own their strings and tables, so they
        // outlast it.
        const FileBytes bytes = read_file_bytes(path);
        entries = read_col_entries(bytes, read);
    });
}

// Expects the same buffer the entry was read from, as offset counts from its start. The length is
// clamped, so a shorter buffer yields fewer bytes or none.
Bytes col_entry_bytes(Bytes data, const ColEntry& entry) {
    if (entry.offset > data.size()) return {};
    return data.subspan(std::size_t(entry.offset), std::size_t(std::min<std::uint64_t>(entry.length, data.size() - entry.offset)));
}

}  // namespace rw
