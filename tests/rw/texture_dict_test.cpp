#include "rw/texture_dict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "rw/chunk.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"

using namespace rw;
using namespace rwtest;

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary directory, removed afterwards.
struct TempDir {
    fs::path dir;
    TempDir() {
        dir = fs::temp_directory_path() /
              ("kolvane-txd-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const Buf& b) const {
        const std::string p = (dir / name).string();
        write_file(p, b);
        return p;
    }
};

// A small texture of the given layout with a recognisable picture.
TextureDesc tex(const std::string& name, const std::string& layout = "DXT1", int w = 8, int h = 8) {
    return make_texture(name, layout, test_pattern(w, h, 3, layout != "DXT1"), w, h);
}

std::vector<std::string> names_of(const TextureDict& d) {
    std::vector<std::string> out;
    for (const Texture& t : d.textures) out.push_back(t.name);
    return out;
}

Buf image_bytes(const RgbaImage& img) { return Buf(img.begin(), img.end()); }

// The file with the root's size set to what is left after cutting it to n bytes, so the walk
// reaches the cut instead of refusing the root.
Buf cut_inside(const Buf& b, std::size_t n) {
    Buf out = truncate(b, n);
    if (out.size() >= 12) {
        const std::uint32_t size = std::uint32_t(out.size() - 12);
        for (int i = 0; i < 4; ++i) out[std::size_t(4 + i)] = std::uint8_t(size >> (8 * i));
    }
    return out;
}

}  // namespace

TEST(TextureDict, DecodesEveryLayout) {
    const Buf opaque = test_pattern(8, 4, 1, false), see_through = test_pattern(8, 4, 2, true);
    const std::vector<TextureDesc> natives = {
        make_texture("dxt1", "DXT1", opaque, 8, 4),      make_texture("dxt3", "DXT3", see_through, 8, 4),
        make_texture("dxt5", "DXT5", see_through, 8, 4), make_texture("bgra", "8888", see_through, 8, 4),
        make_texture("argb1555", "1555", opaque, 8, 4),  make_texture("pal", "PAL8", see_through, 8, 4, true),
    };
    const TextureDict d("folder/abc.txd", build_txd(natives));
    EXPECT_EQ(d.path, "folder/abc.txd");
    EXPECT_EQ(d.name, "abc.txd");
    EXPECT_EQ(d.error, "");
    ASSERT_EQ(names_of(d), (std::vector<std::string>{"dxt1", "dxt3", "dxt5", "bgra", "argb1555", "pal"}));
    std::vector<std::string> formats;
    for (const Texture& t : d.textures) formats.push_back(t.format);
    EXPECT_EQ(formats, (std::vector<std::string>{"DXT1", "DXT3", "DXT5", "8888", "1555", "PAL8"}));
    for (const Texture& t : d.textures) {
        EXPECT_EQ(t.width, 8);
        EXPECT_EQ(t.height, 4);
        EXPECT_EQ(t.rgba.size(), 8u * 4 * 4);
    }
    EXPECT_EQ(image_bytes(d.textures[0].rgba), image_bytes(decode_dxt(natives[0].payload, 8, 4, 1)));
    EXPECT_EQ(image_bytes(d.textures[1].rgba), image_bytes(decode_dxt(natives[1].payload, 8, 4, 3)));
    EXPECT_EQ(image_bytes(d.textures[2].rgba), image_bytes(decode_dxt(natives[2].payload, 8, 4, 5)));
    EXPECT_EQ(image_bytes(d.textures[3].rgba), see_through);
    EXPECT_EQ(image_bytes(d.textures[4].rgba), image_bytes(from_1555(natives[4].payload, 8, 4)));
    EXPECT_EQ(image_bytes(d.textures[5].rgba), see_through);  // mip levels after it are not read
}

TEST(TextureDict, NotATextureDictionary) {
    const Buf good = build_txd({tex("a")});
    Buf too_long = good;
    too_long[4] += 1;  // root declares one byte more than the file holds
    const struct {
        const char* name;
        Buf bytes;
    } cases[] = {
        {"empty file", {}},
        {"eleven bytes", truncate(good, 11)},
        {"a model", chunk(C_CLUMP, chunk(C_STRUCT, Buf(12)))},
        {"root past the end of the file", too_long},
        {"file cut short", truncate(good, good.size() - 1)},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextureDict d("x.txd", c.bytes);
        EXPECT_EQ(d.error, "format: not a TXD");
        EXPECT_EQ(d.error_kind, KIND_FORMAT);
        EXPECT_TRUE(d.textures.empty());
        EXPECT_TRUE(texture_names(c.bytes).empty());
        const std::string p = tmp.write("bad.txd", c.bytes);
        EXPECT_EQ(TextureDict(p).error, "format: not a TXD");
        EXPECT_TRUE(texture_names(p).empty());
    }
}

TEST(TextureDict, UnreadableFiles) {
    TempDir tmp;
    for (const std::string& p : {(tmp.dir / "missing.txd").string(), tmp.dir.string()}) {
        SCOPED_TRACE(p);
        const TextureDict d(p);
        EXPECT_EQ(d.path, p);
        EXPECT_EQ(d.error_kind, KIND_IO);
        EXPECT_EQ(d.error.rfind("io: ", 0), 0u) << d.error;
        EXPECT_TRUE(d.textures.empty());
        EXPECT_TRUE(texture_names(p).empty());
    }
}

TEST(TextureDict, UnusableTexturesAreSkippedButNamed) {
    TextureDesc zero_wide = tex("b");
    zero_wide.width = 0;
    TextureDesc four_bit = tex("d", "8888");
    four_bit.depth = 4;
    const Buf file = build_txd({tex("a"), zero_wide, tex("c"), four_bit});
    const TextureDict d("x.txd", file);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(names_of(d), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(texture_names(file), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Each skipped texture keeps its name and why, for whoever shows the dictionary.
    ASSERT_EQ(d.skipped.size(), 2u);
    EXPECT_EQ(d.skipped[0].name, "b");
    EXPECT_EQ(d.skipped[0].reason, "format: size 0 x 8 out of range");
    EXPECT_EQ(d.skipped[1].name, "d");
    EXPECT_EQ(d.skipped[1].reason, "format: unsupported pixel format (depth 4)");
}

TEST(TextureDict, SideLimits) {
    struct Case {
        int w, h;
        bool kept;
    };
    const Case cases[] = {{4096, 4096, true}, {4097, 1, false}, {1, 4097, false}, {0, 1, false},
                          {1, 0, false},      {1, 1, true},     {65535, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TextureDesc t = tex("t");
        t.width = std::uint16_t(c.w);
        t.height = std::uint16_t(c.h);
        // The whole first level, as a real file holds it: the pixel budget never skips that.
        t.payload = Buf(std::size_t((c.w + 3) / 4) * std::size_t((c.h + 3) / 4) * 8);
        const TextureDict d("x.txd", build_txd({t}));
        ASSERT_EQ(d.textures.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(texture_names(build_txd({t})).size(), 1u);
        if (c.kept) {
            EXPECT_EQ(d.textures[0].rgba.size(), std::size_t(c.w) * std::size_t(c.h) * 4);
        }
    }
}

TEST(TextureDict, DecoderChoice) {
    // Random bytes decode differently under each routine, so the output names the choice.
    Buf payload(2048);
    std::mt19937 rng(3);
    for (auto& b : payload) b = std::uint8_t(rng());
    enum Want { NONE, DXT1, DXT3, DXT5, BGRA, A1555, PAL };
    struct Case {
        const char* name;
        std::uint32_t d3d;
        std::uint8_t flags, depth;
        Want want;
    };
    const Case cases[] = {
        {"code DXT1", fourcc("DXT1"), 0, 16, DXT1},
        {"code DXT3, compressed bit clear", fourcc("DXT3"), 0, 16, DXT3},
        {"code DXT5 beats depth 32", fourcc("DXT5"), 0, 32, DXT5},
        {"number 1 compressed", 1, 8, 32, DXT1},
        {"number 3 compressed", 3, 8, 16, DXT3},
        {"number 5 compressed", 5, 8, 16, DXT5},
        {"number 5 not compressed, depth 32", 5, 0, 32, BGRA},
        {"number 5 not compressed, depth 24", 5, 0, 24, NONE},
        {"lower-case code", fourcc("dxt1"), 8, 24, NONE},
        {"A8R8G8B8", D3D_A8R8G8B8, 0, 32, BGRA},
        {"depth 16 is always 1555", 23 /* R5G6B5 */, 0, 16, A1555},
        {"depth 8", D3D_P8, 0, 8, PAL},
        {"depth 4", 0, 0, 4, NONE},
        {"depth 24", 0, 0, 24, NONE},
        {"compressed bit with another number", 2, 8, 16, A1555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureDesc t = tex("t");
        t.d3d_fmt = c.d3d;
        t.flags = c.flags;
        t.depth = c.depth;
        t.payload = payload;
        const TextureDict d("x.txd", build_txd({t}));
        if (c.want == NONE) {
            EXPECT_TRUE(d.textures.empty());
            continue;
        }
        ASSERT_EQ(d.textures.size(), 1u);
        const RgbaImage want = c.want == DXT1   ? decode_dxt(payload, 8, 8, 1)
                               : c.want == DXT3 ? decode_dxt(payload, 8, 8, 3)
                               : c.want == DXT5 ? decode_dxt(payload, 8, 8, 5)
                               : c.want == BGRA ? swizzle_bgra(payload, 8, 8)
                               : c.want == A1555 ? from_1555(payload, 8, 8)
                                                 : from_palette(payload, 8, 8);
        EXPECT_EQ(image_bytes(d.textures[0].rgba), image_bytes(want));
    }
}

TEST(TextureDict, NameRule) {
    const std::string full32 = "abcdefghijklmnopqrstuvwxyz012345";
    const struct {
        const char* name;
        std::string field, want;
    } cases[] = {
        {"32 bytes without a zero", full32, full32},
        {"Latin-1 byte", "caf\xE9", "caf\xE9"},
        {"bytes after the zero ignored", std::string("ab\0cd", 5), "ab"},
        {"case and spaces kept", " Body Skin ", " Body Skin "},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextureDesc t = tex("");
        t.name = c.field;
        t.mask = c.field;
        const Buf file = build_txd({t});
        const TextureDict d("x.txd", file);
        ASSERT_EQ(d.textures.size(), 1u);
        EXPECT_EQ(d.textures[0].name, c.want);
        EXPECT_EQ(d.textures[0].mask, c.want);
        EXPECT_EQ(texture_names(file), std::vector<std::string>{c.want});
    }
}

TEST(TextureDict, DuplicatesAndOtherChildren) {
    // The dictionary's Struct and any unknown chunk are passed over; a Texture Native without a
    // Struct gives neither a texture nor a name.
    Buf root_data = cat({chunk(C_STRUCT, {2, 0, 2, 0}), texture_native(tex("Same")), chunk(0x1234, {1, 2, 3}),
                         chunk(C_TEXTURENATIVE, chunk(C_EXTENSION, {})), texture_native(tex("Same", "8888"))});
    const Buf file = chunk(C_TEXDICTIONARY, root_data);
    const TextureDict d("x.txd", file);
    EXPECT_EQ(names_of(d), (std::vector<std::string>{"Same", "Same"}));
    EXPECT_EQ(texture_names(file), (std::vector<std::string>{"Same", "Same"}));
}

TEST(TextureDict, ShortPayloadKeepsTexture) {
    TextureDesc t = make_texture("t", "DXT1", test_pattern(8, 4, 1, false), 8, 4);
    t.payload.resize(12);  // one block and a bit
    t.size = 16;
    // Last in the file, without the Extension: the byte count runs past the end of the file.
    const Buf native = texture_native(t);
    const Buf file = chunk(C_TEXDICTIONARY, chunk(C_TEXTURENATIVE, Buf(native.begin() + 12, native.end() - 12)));
    const TextureDict d("x.txd", file);
    ASSERT_EQ(d.textures.size(), 1u);
    EXPECT_EQ(image_bytes(d.textures[0].rgba), image_bytes(decode_dxt(Buf(t.payload.begin(), t.payload.begin() + 8), 8, 4, 1)));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(d.textures[0].rgba[4 * 4 + i], 0);  // pixel (4, 0)

    // A byte count far past the end is no worse.
    t.size = 0xFFFFFFFF;
    EXPECT_EQ(TextureDict("x.txd", build_txd({t})).textures.size(), 1u);
}

// A small dictionary whose last texture runs past the end of the file: the pixels it holds are
// decoded and the rest stay zero, however little of the texture made it into the file.
TEST(TextureDict, CutLastTextureDecodesWhatItHolds) {
    TextureDesc big = make_texture("big", "DXT1", test_pattern(256, 256, 4, false), 256, 256);
    const Buf whole = big.payload;
    big.payload.resize(1024);  // 128 of 4096 blocks
    big.size = std::uint32_t(whole.size());
    const Buf native = texture_native(big);
    // Cut inside the payload: no Extension, and the byte count runs past the end of the file.
    const Buf file = chunk(C_TEXDICTIONARY, cat({texture_native(tex("first")),
                                                 chunk(C_TEXTURENATIVE, Buf(native.begin() + 12, native.end() - 12))}));
    ASSERT_LT(file.size(), 2048u);
    const TextureDict d("x.txd", file);
    ASSERT_EQ(names_of(d), (std::vector<std::string>{"first", "big"}));
    const RgbaImage& img = d.textures[1].rgba;
    EXPECT_EQ(image_bytes(img), image_bytes(decode_dxt(Bytes(whole.data(), 1024), 256, 256, 1)));
    EXPECT_NE(img[0 + 3], 0);                          // the first block row is there
    EXPECT_EQ(img[(std::size_t(200) * 256 + 10) * 4 + 3], 0);  // far below it, nothing
}

// 32-bit textures stored without alpha (raster format 888, or Direct3D X8R8G8B8) carry padding
// in their fourth byte, often zero: drawn as alpha it would cut whole garments away.
TEST(TextureDict, ThirtyTwoBitWithoutAlphaIsOpaque) {
    Buf rgba = test_pattern(4, 2, 5, true);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = std::uint8_t(i % 3 == 0 ? 0 : 77);
    const struct Case {
        const char* name;
        std::uint32_t raster, d3d;
        bool opaque;
        const char* format;
    } cases[] = {
        {"888 with an 8888 number", RASTER_888, D3D_A8R8G8B8, true, "888"},
        {"888 with mipmap flags", RASTER_888 | 0x8000 | 0x1000, D3D_A8R8G8B8, true, "888"},
        {"8888 with X8R8G8B8", RASTER_8888, 22, true, "888"},
        {"8888 keeps its alpha", RASTER_8888, D3D_A8R8G8B8, false, "8888"},
        {"other format bits keep alpha", 0x0700, D3D_A8R8G8B8, false, "8888"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureDesc t = make_texture("shirt", "8888", rgba, 4, 2);
        t.raster_fmt = c.raster;
        t.d3d_fmt = c.d3d;
        t.payload.resize(4 * 7);  // the eighth pixel is missing
        t.size = 4 * 8;
        const Buf native = texture_native(t);
        const TextureDict d("x.txd", chunk(C_TEXDICTIONARY, chunk(C_TEXTURENATIVE, Buf(native.begin() + 12, native.end() - 12))));
        ASSERT_EQ(d.textures.size(), 1u);
        EXPECT_EQ(d.textures[0].format, c.format);
        const RgbaImage& img = d.textures[0].rgba;
        for (std::size_t p = 0; p < 7; ++p) {
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(img[4 * p + k], rgba[4 * p + k]) << "pixel " << p;
            EXPECT_EQ(img[4 * p + 3], c.opaque ? 255 : rgba[4 * p + 3]) << "pixel " << p;
        }
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(img[4 * 7 + k], 0);  // past the payload
    }
}

TEST(TextureDict, HeaderCutByTheEndOfTheFile) {
    // A Struct of 20 bytes that ends the file: twelve name bytes, no numeric fields after them.
    Buf st = {9, 0, 0, 0, 6, 0x11, 0, 0};
    for (char ch : std::string("name_cut_her")) st.push_back(std::uint8_t(ch));
    const Buf file = chunk(C_TEXDICTIONARY, cat({texture_native(tex("ok")), chunk(C_TEXTURENATIVE, chunk(C_STRUCT, st))}));
    const TextureDict cut("x.txd", file);
    EXPECT_EQ(names_of(cut), std::vector<std::string>{"ok"});
    ASSERT_EQ(cut.skipped.size(), 1u);
    EXPECT_EQ(cut.skipped[0].kind, KIND_TRUNCATED);
    EXPECT_EQ(cut.skipped[0].reason.rfind("truncated: ", 0), 0u) << cut.skipped[0].reason;
    EXPECT_EQ(texture_names(file), (std::vector<std::string>{"ok", "name_cut_her"}));

    // A Struct of only 4 bytes: the name starts past the end of the file and is empty.
    const Buf tiny = chunk(C_TEXDICTIONARY, chunk(C_TEXTURENATIVE, chunk(C_STRUCT, {1, 2, 3, 4})));
    EXPECT_EQ(texture_names(tiny), std::vector<std::string>{""});
}

TEST(TextureDict, ShortStructLendsNameBytesFromWhatFollows) {
    // Struct data: platform, filter and "abcd"; the name runs on into the Extension header
    // behind it (type 3 little-endian: 0x03 then zeros).
    Buf st = {9, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'};
    const Buf file = chunk(C_TEXDICTIONARY, chunk(C_TEXTURENATIVE, cat({chunk(C_STRUCT, st), chunk(C_EXTENSION, {})})));
    EXPECT_EQ(texture_names(file), std::vector<std::string>{"abcd\x03"});
    EXPECT_TRUE(TextureDict("x.txd", file).textures.empty());
}

// A few bytes per texture that declare 64 MiB of pixels each: skipped, since what a file may
// decode is tied to its size, while sound textures beside them are kept.
TEST(TextureDict, PixelBudgetFollowsTheFileSize) {
    const auto empties = [](int n) {
        std::vector<TextureDesc> out;
        for (int i = 0; i < n; ++i) out.push_back(empty_texture("big" + std::to_string(i)));
        return out;
    };
    const auto with = [](std::vector<TextureDesc> natives, const std::vector<TextureDesc>& more) {
        natives.insert(natives.end(), more.begin(), more.end());
        return natives;
    };
    using Names = std::vector<std::string>;
    const struct {
        const char* name;
        std::vector<TextureDesc> natives;
        Names kept;
    } cases[] = {
        {"sixteen 4096 x 4096 without pixel data (2 KB)", empties(16), {}},
        {"three of them (424 bytes)", empties(3), {}},
        {"a sound texture after them", with(empties(2), {tex("small", "DXT1", 64, 64)}), {"small"}},
        // DXT1 decodes to exactly 8 times its bytes, the most of any layout: the closest a real
        // file comes to the budget.
        {"a 1024 x 1024 DXT1 and eight 64 x 64 DXT1",
         with({tex("large", "DXT1", 1024, 1024)}, std::vector<TextureDesc>(8, tex("dxt1", "DXT1", 64, 64))),
         Names{"large", "dxt1", "dxt1", "dxt1", "dxt1", "dxt1", "dxt1", "dxt1", "dxt1"}},
        {"every layout with mip levels", {make_texture("m1", "DXT1", test_pattern(256, 256, 1, false), 256, 256, true),
                                          make_texture("m5", "DXT5", test_pattern(64, 32, 2, true), 64, 32, true),
                                          make_texture("p8", "PAL8", test_pattern(4, 4, 3, false), 4, 4, true)},
         {"m1", "m5", "p8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Buf file = build_txd(c.natives);
        const TextureDict d("x.txd", file);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(names_of(d), c.kept);
        EXPECT_EQ(texture_names(file).size(), c.natives.size());
    }
    // However large the file, one dictionary never makes more than 1 GiB of pixels; however
    // small, it may make 16 MiB, so a texture cut short by the end of the file still decodes.
    EXPECT_EQ(pixel_budget(std::uint64_t(1) << 40), TXD_PIXEL_BUDGET);
    EXPECT_EQ(pixel_budget(0), TXD_PIXEL_FLOOR);
    EXPECT_EQ(pixel_budget(TXD_PIXEL_FLOOR / TXD_PIXELS_PER_FILE_BYTE + 1), TXD_PIXEL_FLOOR + TXD_PIXELS_PER_FILE_BYTE);
    // A skipped texture keeps its name and why.
    const TextureDict over("x.txd", build_txd(empties(1)));
    ASSERT_EQ(over.skipped.size(), 1u);
    EXPECT_EQ(over.skipped[0].name, "big0");
    EXPECT_EQ(over.skipped[0].reason, "memory: over the dictionary's pixel budget");
}

TEST(TextureDict, DamagedFilesNeverCrashAndPathScanMatchesBytes) {
    std::vector<Buf> fixtures;
    const Buf mixed = build_txd({tex("one"), tex("two", "DXT5", 12, 8), tex("three", "8888", 4, 4),
                                 tex("four", "PAL8", 2, 2), tex("five", "1555", 3, 5)});
    fixtures.push_back(mixed);
    fixtures.push_back(realistic_txd({.textures = 6, .target_bytes = 20000, .seed = 5}));
    // Big enough that the later textures lie beyond the path scan's first read.
    fixtures.push_back(realistic_txd({.textures = 4, .target_bytes = 60000, .seed = 9}));
    for (std::size_t n = 0; n <= mixed.size(); n += 7) {
        fixtures.push_back(truncate(mixed, n));
        fixtures.push_back(cut_inside(mixed, n));
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Buf b = fixtures[std::size_t(i) % 3];
        // Flip bytes near the start, where the headers and names are dense.
        for (int k = 0; k < 1 + i % 4; ++k) b[rng() % std::min<std::size_t>(b.size(), 600)] = std::uint8_t(rng());
        fixtures.push_back(b);
    }
    // Sizes of every header in the mixed file, raised, lowered and set huge.
    for (std::size_t off = 4; off + 4 <= mixed.size(); off += 4) {
        const std::uint32_t v = le32(&mixed[off]);
        if (v == 0 || v > mixed.size()) continue;
        for (std::uint32_t nv : {v + 1, v - 1, 0xFFFFFFFFu, 0u}) {
            Buf b = mixed;
            for (int i = 0; i < 4; ++i) b[off + std::size_t(i)] = std::uint8_t(nv >> (8 * i));
            fixtures.push_back(b);
        }
    }
    // The same beyond the path scan's first read: cuts, and sizes of the Texture Natives and of
    // their first child.
    const Buf big = fixtures[2];
    for (std::size_t n = 4000; n < big.size(); n += 997) fixtures.push_back(cut_inside(big, n));
    for (const Chunk& c : iter_chunks(big, 12, big.size())) {
        for (std::uint64_t at : {c.start - 8, c.start + 4}) {
            if (at + 4 > big.size()) continue;
            for (std::uint32_t nv : {le32(&big[at]) + 1, le32(&big[at]) - 1, 0xFFFFFFF0u}) {
                Buf b = big;
                for (int i = 0; i < 4; ++i) b[at + std::uint64_t(i)] = std::uint8_t(nv >> (8 * i));
                fixtures.push_back(b);
            }
        }
    }
    TempDir tmp;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(i);
        const Buf& b = fixtures[i];
        const TextureDict d("x.txd", b);
        if (!d.error.empty()) {
            EXPECT_TRUE(d.textures.empty());
        }
        for (const Texture& t : d.textures) {
            EXPECT_TRUE(t.width >= 1 && t.width <= 4096 && t.height >= 1 && t.height <= 4096);
            EXPECT_EQ(t.rgba.size(), std::size_t(t.width) * std::size_t(t.height) * 4);
        }
        // What a merge would copy out of a damaged file reads back whole in a good one, and a
        // damaged file takes the textures without a crash.
        const Buf good = build_txd({tex("good")});
        for (const StoredTexture& s : whole_textures(b)) {
            const auto merged = append_textures(good, {s.chunk});
            ASSERT_TRUE(merged);
            const TextureDict m("m.txd", *merged);
            EXPECT_EQ(m.textures.size(), 2u);
            EXPECT_TRUE(m.skipped.empty());
        }
        if (const auto taken = append_textures(b, {Bytes(good).subspan(28)})) {
            EXPECT_GT(taken->size(), b.size());
        }
        const std::vector<std::string> names = texture_names(b);
        EXPECT_LE(d.textures.size(), names.size());
        // A new file each time: rewriting one in place makes the file system flush it on close.
        EXPECT_EQ(texture_names(tmp.write("f" + std::to_string(i) + ".txd", b)), names);
    }
    // The realistic ones hold what they were built with.
    EXPECT_EQ(texture_names(fixtures[2]), (std::vector<std::string>{"tex0", "tex1", "tex2", "tex3"}));
    EXPECT_GT(fixtures[2].size(), 4u * 4096);
}

// Only textures held whole are copied into another dictionary, byte for byte, and the result
// reads back with every texture; what follows the textures and the file's tail stay.
TEST(TextureDict, MergingCopiesWholeTexturesOnly) {
    TextureDesc declared_more = tex("cut");
    declared_more.size = std::uint32_t(declared_more.payload.size() + 4);  // its Struct lacks 4 bytes
    TextureDesc short_level = tex("short");
    short_level.payload.resize(8);  // one block of an 8 x 8 DXT1
    TextureDesc odd = tex("odd", "8888", 4, 4);
    odd.depth = 24;
    odd.d3d_fmt = 0;
    const Buf donor = build_txd({tex("Rim"), declared_more, tex("tyre", "8888", 4, 4), short_level, odd,
                                 tex("plate", "PAL8", 4, 4)});
    const std::vector<StoredTexture> whole = whole_textures(donor);
    std::vector<std::string> names;
    std::vector<Bytes> chunks;
    for (const StoredTexture& s : whole) {
        names.push_back(s.name);
        chunks.push_back(s.chunk);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"Rim", "tyre", "plate"}));

    const Buf tail{1, 2, 3};
    const Buf base = cat({chunk(C_TEXDICTIONARY, cat({chunk(C_STRUCT, {1, 0, 2, 0}), texture_native(tex("body")),
                                                      chunk(C_EXTENSION, {})})),
                          tail});
    const auto merged = append_textures(base, chunks);
    ASSERT_TRUE(merged);
    const TextureDict d("merged.txd", *merged);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.skipped.empty());
    ASSERT_EQ(names_of(d), (std::vector<std::string>{"body", "Rim", "tyre", "plate"}));
    const TextureDict from("donor.txd", donor);
    EXPECT_EQ(image_bytes(d.textures[1].rgba), image_bytes(from.textures[0].rgba));
    EXPECT_EQ(image_bytes(d.textures[3].rgba), image_bytes(from.textures.back().rgba));
    EXPECT_EQ(le16(&(*merged)[24]), 4);
    EXPECT_EQ(le32(&(*merged)[4]), merged->size() - 12 - tail.size());
    EXPECT_EQ(Buf(merged->end() - 3, merged->end()), tail);
    EXPECT_EQ(Buf(merged->end() - 15, merged->end() - 3), chunk(C_EXTENSION, {}));  // still last
    EXPECT_EQ(texture_names(*merged), names_of(d));

    Buf full = base;
    full[24] = 0xFE;
    full[25] = 0xFF;
    EXPECT_FALSE(append_textures(full, chunks));  // past 65,535 textures
    EXPECT_TRUE(append_textures(donor, {}).has_value());
    EXPECT_FALSE(append_textures(chunk(C_TEXDICTIONARY, chunk(C_STRUCT, {1})), chunks));  // no count
    EXPECT_FALSE(append_textures(truncate(base, 11), chunks));
    EXPECT_FALSE(append_textures(chunk(C_CLUMP, chunk(C_STRUCT, {0, 0, 0, 0})), chunks));
}
