/*
 * Checks the decisions made before a thumbnail is drawn: how big a side to ask for, how long to
 * wait, and which file suffix the input gets. The functions under test take plain values and
 * return one, so each test is a table of inputs and results with no state shared between rows.
 * Buffers come from the chunk writers in the test support code.
 */
#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/shell_preview.h"
#include "rw/chunk.h"
#include "support.h"

namespace kolvane {
namespace {

using namespace std::chrono_literals;

TEST(ShellPreview, ExplorersSizesBecomeSizesTheHelperDraws) {
    // Out-of-range sizes clamp to the nearer bound instead of failing. 0xFFFFFFFF is the telling
    // one: narrowed to a signed int before the clamp, it would turn negative and come out as the
    // minimum.
    EXPECT_EQ(preview_side(0), THUMBNAIL_MIN_SIZE);
    EXPECT_EQ(preview_side(128), 128);
    EXPECT_EQ(preview_side(256), 256);
    EXPECT_EQ(preview_side(2560), THUMBNAIL_MAX_SIZE);
    EXPECT_EQ(preview_side(0xFFFFFFFFu), THUMBNAIL_MAX_SIZE);
}

TEST(ShellPreview, TheTimeLimitCanOnlyBeShortened) {
    const struct {
        const char* text;
        std::chrono::milliseconds limit;
    } cases[] = {{nullptr, PREVIEW_TIME_LIMIT}, {"", PREVIEW_TIME_LIMIT}, {"250", 250ms},
                 {"1", 1ms},                    {"0", PREVIEW_TIME_LIMIT}, {"-5", PREVIEW_TIME_LIMIT},
                 {"999999999", PREVIEW_TIME_LIMIT}, {"99999999999999999999999", PREVIEW_TIME_LIMIT},
                 {"250ms", PREVIEW_TIME_LIMIT}, {" 250", PREVIEW_TIME_LIMIT}};
    // A limit counts when the whole text is a positive number below the default; a unit, a leading
    // space, zero, a minus sign or an overflow gives the default back. The null row must not reach
    // SCOPED_TRACE as a null string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(preview_time_limit(c.text), c.limit);
    }
}

TEST(ShellPreview, TheHelpersInputIsNamedForWhatItHolds) {
    using rwtest::Buf;
    const Buf model = testsupport::model_using({"skin"});
    const Buf dict = rwtest::chunk(rw::C_TEXDICTIONARY, rwtest::chunk(rw::C_STRUCT, Buf(4)));
    const Buf other = rwtest::chunk(rw::C_STRUCT, Buf(4));
    // A known extension wins over the contents, whatever its case: the .TXD row holds a Clump.
    // Otherwise the first chunk decides, and it must fit: 11 bytes are one short of the 12-byte
    // header, while 40 hold the header but not the length it declares.
    const struct {
        const char* what;
        const char* name;
        Buf bytes;
        std::string_view suffix;
    } cases[] = {
        {"a model's name", "a1b2c3.dff", other, ".dff"},
        {"a dictionary's name in capitals", "C:\\cache\\A1B2.TXD", model, ".txd"},
        {"no name, a Clump", "", model, ".dff"},
        {"no name, a dictionary", "", dict, ".txd"},
        {"another name, a Clump", "cache.bin", model, ".dff"},
        {"no name, another chunk", "", other, ""},
        {"no name, fewer bytes than a header", "", rwtest::truncate(model, 11), ""},
        {"no name, a Clump longer than the file", "", rwtest::truncate(model, 40), ""},
        {"no name, nothing", "", Buf(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(preview_suffix(c.name, c.bytes, c.bytes.size()), c.suffix);
    }
}

}  // namespace
}  // namespace kolvane
