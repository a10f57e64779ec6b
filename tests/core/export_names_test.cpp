/*
 * Checks how a model's name becomes a file stem that can be written on any system. Cleaning cuts
 * the last extension, replaces characters that file names may not hold and trims blanks and dots
 * from the ends; if nothing is left, a fallback is used. The default name tries the names inside
 * the model first and then the model's own path, both through the same cleaning.
 */
#include "core/export_names.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace {

TEST(ExportStem, CleansNames) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // The order of the steps shows in the results. "../../etc/passwd" has its slashes replaced
    // first and then loses its leading dots, which gives "_.._etc_passwd". A tab at an end is
    // trimmed as white space, while one inside becomes an underscore. A dot counts as an extension
    // only in the last component, so "a.b/c" keeps its ".b". Strings holding a NUL are given their
    // length, or they would end at it.
    const Case cases[] = {
        {"hash", "1a2b3c.dff", "1a2b3c"},
        {"numeric extension", "bridge_a.001", "bridge_a"},
        {"only the last extension", "a.tar.gz", "a.tar"},
        {"blanks before the extension", "  Big Crane  .dff", "Big Crane"},
        {"leading dot starts no extension", ".hidden", "hidden"},
        {"dot before a separator", "a.b/c", "a.b_c"},
        {"slash", "a/b.c", "a_b"},
        {"backslash", "a\\b.c", "a_b"},
        {"colon", "C:drive.x", "C_drive"},
        {"question mark", "what?", "what_"},
        {"tab inside", "a\tb", "a_b"},
        {"only dots", "...", "export"},
        {"blanks and dots", " . . ", "export"},
        {"empty", "", "export"},
        {"typed extension", "truck.dff", "truck"},
        {"every invalid character", "<>:\"/\\|?*", "_________"},
        {"controls inside", std::string("a\x01\x1F\x7F" "b", 5), "a__\x7F" "b"},
        {"NUL inside", std::string("a\0b", 3), "a_b"},
        {"trailing dots and blanks after the cut", "name. .x", "name"},
        {"climbing out", "../../etc/passwd", "_.._etc_passwd"},
        {"dots only in last component", "a/..", "a_"},
        {"white space trimmed before controls are replaced", "\t\x1C name \x1F\n", "name"},
        {"Unicode white space at both ends",
         "\xE3\x80\x80\xC2\xA0\xC2\x85\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8 x \xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80",
         "x"},
        {"zero-width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"white space inside kept", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"non-ASCII kept", "Caf\xC3\xA9.dff", "Caf\xC3\xA9"},
        {"invalid UTF-8 kept", "\xFF\xC3 \xE2\x80.dff", "\xFF\xC3 \xE2\x80"},
        {"cut-off sequence at the end", "ab\xE3\x80", "ab\xE3\x80"},
        {"encoded surrogate is not white space", "\xED\xA0\x80", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_export_stem(c.in), c.want);
    }
    // No name at all ends the same way as a name that cleans to nothing.
    EXPECT_EQ(clean_export_stem(std::nullopt), "export");
    EXPECT_EQ(clean_export_stem(std::nullopt, "fallback"), "fallback");
    // The fallback is returned as given, even when it is empty, so a caller can use "" to learn
    // that nothing was left.
    EXPECT_EQ(clean_export_stem(". .", ""), "");
}

TEST(ExportStem, NeverLeavesTheExportFolder) {
    // Every byte value goes in as both stem and extension. For 'a' the input is "aaa.a", for a dot
    // it is five dots, and whatever the byte, the result must not be empty, hold a separator or
    // begin or end with a dot or blank.
    for (int c = 0; c < 256; ++c) {
        const std::string stem = clean_export_stem(std::string(3, char(c)) + "." + std::string(1, char(c)));
        SCOPED_TRACE(c);
        EXPECT_FALSE(stem.empty());
        EXPECT_EQ(stem.find_first_of("/\\:"), std::string::npos);
        EXPECT_NE(stem.front(), '.');
        EXPECT_NE(stem.back(), '.');
        EXPECT_NE(stem.front(), ' ');
        EXPECT_NE(stem.back(), ' ');
    }
}

TEST(ExportStem, DefaultName) {
    rw::Model m;
    // The empty first name is passed over, and the next one gives the result without its
    // extension.
    m.atomic_names = {"", "Big Crane.dff", "other"};
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "Big Crane");

    m.atomic_names = {"Caf\xE9"};  // Latin-1 in the file
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "Caf\xC3\xA9");

    m.atomic_names = {"..."};  // cleans to nothing: the file stem instead
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    m.atomic_names = {};
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    m.atomic_names = {"named"};
    // A model that failed to load is not asked for its names, although one is set here.
    m.error = "format: not a DFF (first chunk is not a Clump)";
    EXPECT_EQ(default_export_name(&m, "/cache/1a2b.dff"), "1a2b");

    EXPECT_EQ(default_export_name(nullptr, "/cache/1a2b.dff"), "1a2b");
    // The dot in the folder "x.y" plays no part, and the leading dot of ".dff" starts no
    // extension, so the letters after it are the whole stem.
    EXPECT_EQ(default_export_name(nullptr, "/cache/x.y/.dff"), "dff");
    // A path that cleans to nothing as well ends at the fixed fallback.
    EXPECT_EQ(default_export_name(nullptr, "/cache/..."), "export");
}

TEST(ExportStem, ReplaceQuestion) {
    EXPECT_EQ(replace_question({"truck.dff"}), "Replace existing exported file?\ntruck.dff");
    EXPECT_EQ(replace_question({"truck.dff", "truck.txd"}), "Replace existing exported files?\ntruck.dff\ntruck.txd");
}

}  // namespace
}  // namespace kolvane
