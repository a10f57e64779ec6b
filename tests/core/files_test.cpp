/*
 * Checks what an export does on disk: choosing a file name that fits and is free, making folders,
 * and copying one or more files so that either all arrive or none does. Most tests end by listing
 * the whole folder, which catches a leftover temporary or a half-written pair as well as a missing
 * file. Names beyond ASCII go through the same steps once more, up to loading the copy and listing
 * its folder.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files_fixture.h"
#include "fixtures/dff_writer.h"
#include "rw/model.h"
#include "core/listing.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// The limit covers stem, number and extension together, in bytes. With ".dff" a stem has 255 - 4 =
// 251 bytes, and " (2)" takes 4 more, leaving 247. Two-byte characters fill only 250 of 251,
// because half of one may not stay; with " (10)" the room is 246, which is even and is used in
// full. Number 1 is not written.
TEST(FileNames, NumberedNamesFitTheLimitAtACharacterBoundary) {
    const std::string e_acute = "\xC3\xA9";
    std::string four_hundred;  // 200 characters, 400 bytes
    // Each character is two bytes, so an odd amount of room always falls inside one.
    for (int i = 0; i < 200; ++i) four_hundred += e_acute;
    struct Case {
        const char* what;
        std::string stem;
        int k;
        std::string want;
    };
    const Case cases[] = {
        {"short", "crane", 1, "crane.dff"},
        {"short, numbered", "crane", 12, "crane (12).dff"},
        {"250 bytes fit as they are", std::string(250, 'a'), 1, std::string(250, 'a') + ".dff"},
        {"251 bytes fit as they are", std::string(251, 'a'), 1, std::string(251, 'a') + ".dff"},
        {"252 bytes lose one", std::string(252, 'a'), 1, std::string(251, 'a') + ".dff"},
        {"the number takes its room", std::string(250, 'a'), 2, std::string(247, 'a') + " (2).dff"},
        {"two-byte characters stay whole", four_hundred, 1, four_hundred.substr(0, 250) + ".dff"},
        {"and with a number", four_hundred, 10, four_hundred.substr(0, 246) + " (10).dff"},
        {"a cut never ends on a blank or a dot", std::string(245, 'a') + " . " + std::string(20, 'b'), 2,
         std::string(245, 'a') + " (2).dff"},
        {"bytes that are not UTF-8 count one each", std::string(300, '\xE9'), 1, std::string(251, '\xE9') + ".dff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = numbered_file_name(c.stem, c.k, ".dff");
        EXPECT_EQ(name, c.want);
        EXPECT_LE(name.size(), MAX_FILE_NAME_BYTES);
    }
}

// Records which numbers are asked for, as well as the answer, because going on past an unknown
// name would be wrong even if a later one were free.
TEST(FileNames, FirstFreeNumberStopsAtTheFirstFreeOrUnknownName) {
    std::vector<int> asked;
    const auto answer = [&](std::vector<NameUse> uses) {
        asked.clear();
        return first_free_number([&](int k) {
            asked.push_back(k);
            // Numbers start at 1 and the list at 0. Past the end of the list every name is free,
            // so the search always comes to an end.
            return std::size_t(k) <= uses.size() ? uses[std::size_t(k) - 1] : NameUse::free;
        });
    };
    EXPECT_EQ(answer({}), 1);
    EXPECT_EQ(answer({NameUse::taken, NameUse::taken}), 3);
    // Number 2 cannot be told, so there is no answer, although 3 would have been free. The line
    // below shows that 3 was never asked about.
    EXPECT_EQ(answer({NameUse::taken, NameUse::unknown, NameUse::free}), std::nullopt);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}


TEST(TempFolders, EachIsNewEmptyAndInTheTemporaryFolder) {
    std::error_code ec;
    const std::string first = platform::make_temp_folder("kolvane-temp-", ec);
    ASSERT_FALSE(ec) << ec.message();
    // The same prefix twice must give two different folders.
    const std::string second = platform::make_temp_folder("kolvane-temp-", ec);
    ASSERT_FALSE(ec) << ec.message();
    // The temporary folder's own path may end in a separator (Windows gives "...\\Temp\\").
    const fs::path temp = (fs::temp_directory_path() / "").parent_path();
    for (const std::string& made : {first, second}) {
        const fs::path p = platform::path_of(made);
        EXPECT_TRUE(fs::is_directory(p)) << made;
        EXPECT_TRUE(fs::is_empty(p)) << made;
        EXPECT_EQ(p.parent_path(), temp) << made;
        // rfind from position 0 can only match at the very start, so this asks whether the name
        // begins with the prefix.
        EXPECT_EQ(platform::utf8_of(p.filename()).rfind("kolvane-temp-", 0), 0u) << made;
    }
    EXPECT_NE(first, second);
    // remove takes a folder only when it is empty, which these still are.
    fs::remove(platform::path_of(first));
    fs::remove(platform::path_of(second));
}

TEST_F(FilesTest, MakeFolderMakesParentsOrSaysWhy) {
    std::string reason;
    // Neither "a" nor "b" exists yet, so one call has to make both.
    EXPECT_TRUE(make_folder((dir / "a" / "b").string(), reason));
    EXPECT_TRUE(is_folder((dir / "a" / "b").string()));
    EXPECT_TRUE(make_folder((dir / "a").string(), reason));  // already there
    write("file", "x");
    // A file already has the name. This must fail, unlike the folder that was already there, since
    // nothing could be written inside it.
    EXPECT_FALSE(make_folder((dir / "file").string(), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(is_folder((dir / "file").string()));
}

TEST_F(FilesTest, ReplacesAnExistingDestination) {
    const std::string from = write("src.txd", "new");
    // Longer than the new bytes, so a copy that wrote over the old file without shortening it
    // would leave a tail.
    const std::string to = write("out.txd", "old and longer");
    fs::permissions(from, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string reason;
    ASSERT_TRUE(copy_file_preserving(from, to, reason)) << reason;
    EXPECT_EQ(read(to), "new");
    // Read permission for all three groups is 0444. The mode comes from the source, not from the
    // writable file that was replaced.
    EXPECT_EQ(info(to).mode, 0444u);
    EXPECT_EQ(names(), (std::vector<std::string>{"out.txd", "src.txd"}));
}

TEST_F(FilesTest, FailuresReportAReasonAndLeaveNothingBehind) {
    const std::string from = write("src.dff", "data");
    fs::create_directory(dir / "folder.dff");
    fs::create_directory(dir / "taken.dff");
    // With a file inside, the folder cannot be swapped away as an empty one might be, and its loss
    // would show at the end of the test.
    std::ofstream((dir / "taken.dff" / "inside").string()) << "x";
    struct Case {
        const char* name;
        std::string from, to;
    };
    const Case cases[] = {
        {"source gone", (dir / "missing.dff").string(), (dir / "out1.dff").string()},
        {"source is a folder", (dir / "folder.dff").string(), (dir / "out2.dff").string()},
        {"destination folder missing", from, (dir / "nowhere" / "out.dff").string()},
        {"destination is a folder", from, (dir / "taken.dff").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(copy_file_preserving(c.from, c.to, reason));
        EXPECT_FALSE(reason.empty());
    }
    // None of the out names appear and no temporary remains, whichever side of the copy failed.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.dff", "src.dff", "taken.dff"}));
    EXPECT_EQ(read((dir / "taken.dff" / "inside").string()), "x");
}

TEST_F(FilesTest, APairIsWholeOrAbsent) {
    const std::string model = write("m.dff", "model");
    const std::string dict = write("t.txd", "dictionary");
    // A folder standing where the second file should go makes that job fail while the first one
    // could succeed.
    fs::create_directory(dir / "blocked.txd");
    // The second destination cannot be replaced: the first is not written either.
    auto failure = copy_files_preserving({{model, (dir / "blocked.dff").string()}, {dict, (dir / "blocked.txd").string()}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->job, 1u);
    // No blocked.dff: the first job was held back when the second failed.
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.txd", "m.dff", "t.txd"}));

    // The same sources with free destinations, so the failure above came from the folder and left
    // the sources usable.
    failure = copy_files_preserving({{model, (dir / "p.dff").string()}, {dict, (dir / "p.txd").string()}});
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_EQ(read((dir / "p.dff").string()), "model");
    EXPECT_EQ(read((dir / "p.txd").string()), "dictionary");
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.txd", "m.dff", "p.dff", "p.txd", "t.txd"}));
}

// Bytes made in memory (an exported .glb) join a copy on the same terms: written beside the
// destination, renamed with the rest, never half there.
TEST_F(FilesTest, BytesFromMemoryAreWrittenWholeWithTheCopies) {
    const std::string model = write("m.dff", "model");
    const std::vector<std::uint8_t> made{'g', 'l', 'T', 'F', 0, 1};
    fs::create_directory(dir / "blocked.glb");
    // The second job has an empty source path and a pointer to its bytes instead. The job only
    // points at the vector, so the vector must live until the call returns.
    auto failure = copy_files_preserving({{model, (dir / "x.dff").string()}, {{}, (dir / "blocked.glb").string(), &made}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->job, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.glb", "m.dff"}));

    write("x.glb", "old");
    failure = copy_files_preserving({{model, (dir / "x.dff").string()}, {{}, (dir / "x.glb").string(), &made}});
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    // The length is given because the fifth byte is a NUL, where a plain literal would end.
    EXPECT_EQ(read((dir / "x.glb").string()), std::string("glTF\0\1", 6));
    // There is no source file to take a mode from, so bytes from memory get 0644.
    EXPECT_EQ(info((dir / "x.glb").string()).mode, 0644u);
    EXPECT_EQ(read((dir / "x.dff").string()), "model");
    EXPECT_EQ(names(), (std::vector<std::string>{"blocked.glb", "m.dff", "x.dff", "x.glb"}));
}

TEST_F(FilesTest, DestinationNamesUpToTheLimitCanBeWritten) {
    const std::string from = write("src", "bytes");
    // 255 bytes is the longest name allowed. A temporary named by adding to the destination's name
    // would no longer fit at these lengths, though the destination itself does.
    for (const std::size_t length : {249u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string to = (dir / std::string(length, 'n')).string();
        std::string reason;
        EXPECT_TRUE(copy_file_preserving(from, to, reason)) << reason;
        EXPECT_EQ(read(to), "bytes");
    }
}

// Paths are UTF-8 throughout; on Windows they become UTF-16 only at the system's door. Latin,
// Cyrillic and CJK letters and a character beyond the Basic Multilingual Plane (a surrogate
// pair in UTF-16) go through every step an export takes, and the names on disk are the ones meant.
TEST_F(FilesTest, NamesBeyondAsciiWorkAtEveryStep) {
    const std::string folder = platform::utf8_of(dir) + "/mod\xC3\xA8les \xD0\xB6 \xE8\xBB\x8A";  // "modèles ж 車"
    std::string reason;
    ASSERT_TRUE(make_folder(folder, reason)) << reason;
    EXPECT_TRUE(is_folder(folder));
    // The same folder, spelled in u8 literals that the standard library converts by itself. If the
    // project's own conversion were wrong in both directions, its own checks could still agree
    // with each other, but this one would not.
    EXPECT_TRUE(fs::is_directory(dir / fs::path(u8"mod\u00E8les \u0436 \u8ECA")));

    const rwtest::Buf dff = rwtest::build_dff(rwtest::grid_model(2, 2, 1));
    const std::vector<std::uint8_t> bytes(dff.begin(), dff.end());
    // The first literal is split because a hex escape takes in every hex digit after it, and the
    // final "e" is one.
    const std::string stems[] = {"\xC3\xA9p\xC3\xA9" "e", "\xD0\xB6\xD1\x83\xD0\xBA", "\xE8\xBB\x8A\xE4\xB8\xA1",
                                 "stone \xF0\x9F\x97\xBF"};  // "épée", "жук", "車両", "stone 🗿"
    std::vector<std::string> want;
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const std::string made = folder + "/" + stem + ".dff";
        const std::string copy = folder + "/" + stem + " (2).dff";
        // The first file comes from memory and the second is a copy of it, so both ways of writing
        // meet each name.
        ASSERT_FALSE(copy_files_preserving({{{}, made, &bytes}}).has_value());
        EXPECT_EQ(name_use(made, reason), NameUse::taken);
        // Asked before the copy is made, so a name garbled on the way to the system would not be
        // confused with the one just written.
        EXPECT_EQ(name_use(copy, reason), NameUse::free);
        ASSERT_TRUE(copy_file_preserving(made, copy, reason)) << reason;
        EXPECT_EQ(read(copy), std::string(dff.begin(), dff.end()));
        // Another spelling of the same path is still the same file.
        EXPECT_FALSE(copy_file_preserving(made, folder + "/../" + rw::file_name_of(folder) + "/" + stem + ".dff", reason));

        // Loading the copy by its path shows that the model reader takes UTF-8 names as well, and
        // keeps them unchanged in its name.
        const rw::Model model(copy);
        EXPECT_EQ(model.error, "");
        EXPECT_EQ(model.name, stem + " (2).dff");
        want.push_back(stem + ".dff");
        want.push_back(stem + " (2).dff");
    }
    const std::u8string on_disk = u8"\u0436\u0443\u043A (2).dff";
    // One of the copies looked up by a path that does not pass through the project's helpers.
    EXPECT_TRUE(fs::is_regular_file(dir / fs::path(u8"mod\u00E8les \u0436 \u8ECA") / fs::path(on_disk)));

    // Must go before the folder is listed, or the debris would appear among the names.
    write(rw::file_name_of(folder) + "/.kolvane-copy-a1B2c3", "debris");
    EXPECT_EQ(remove_copy_temporaries(folder), 1u);
    // Needed even within one stem: a blank sorts before a dot, so " (2).dff" comes ahead of
    // ".dff", the reverse of the order in which they were added.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(platform::path_of(folder)), want);
    std::vector<std::string> listed = list_folder(folder).dffs;
    for (std::string& path : listed) path = rw::file_name_of(path);
    // The listing is compared as it came, without sorting, so its order counts too.
    EXPECT_EQ(listed, want);
}

}  // namespace
}  // namespace kolvane
