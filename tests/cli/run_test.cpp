// The CLI library called in-process: argument parsing and the name helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "cli/commands.h"
#include "support.h"

namespace {

using namespace kolvane::cli;
using namespace kolvane;  // the JSON writer lives in the core

using testsupport::Ran;

Ran run_in_process(const std::vector<std::string>& args) { return testsupport::run_captured(run, args); }

TEST(CliRun, UsageErrorsNameTheProblemAndPrintTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"model"}, "missing arguments for model"},
        {{"textures", "a", "b", "c"}, "too many arguments for textures"},
        {{"rank", ".", "--overwrite"}, "unknown option '--overwrite' for rank"},
        {{"export-pairs", "a", "--all", "b"}, "unknown option '--all' for export-pairs"},
        // An option after "--" is an operand, so it counts against the limit.
        {{"rank", "a", "--", "--all"}, "too many arguments for rank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Ran r = run_in_process(c.args);
        EXPECT_EQ(r.code, EXIT_USAGE);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "kolvane-cli: " + c.message + "\n\n" + usage_text());
    }
}

TEST(CliRun, HelpPrintsTheUsageOfEveryCommand) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"txd", "x", "--help"}}) {
        const Ran r = run_in_process(args);
        EXPECT_EQ(r.code, EXIT_OK);
        EXPECT_EQ(r.out, usage_text());
        EXPECT_TRUE(r.err.empty());
    }
    // Every command is listed under its own name at the start of its synopsis line.
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.usage.rfind("  " + c.name + " ", 0), 0u);
        EXPECT_NE(usage_text().find("\n" + c.usage), std::string::npos);
    }
    EXPECT_EQ(usage_text().rfind("Usage: kolvane-cli COMMAND ARGUMENT...\n", 0), 0u);
}

TEST(CliRun, VersionPrintsTheProjectVersion) {
    const Ran r = run_in_process({"--version"});
    EXPECT_EQ(r.code, EXIT_OK);
    EXPECT_EQ(r.out, "kolvane-cli (Kolvane) " KOLVANE_PROJECT_VERSION "\n");
    EXPECT_TRUE(r.err.empty());
    // Only in the place of the command: after one it is an unknown option.
    EXPECT_EQ(run_in_process({"rank", "x", "--version"}).code, EXIT_USAGE);
}

TEST(CliRun, CommandsWriteTheirLinesToTheGivenStream) {
    const Ran r = run_in_process({"txd", "/no/such/file.txd", "--", "--all"});
    EXPECT_EQ(r.code, EXIT_OK);
    std::istringstream lines(r.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first.rfind(R"({"name":"file.txd","error":")", 0), 0u) << first;
    EXPECT_EQ(second.rfind(R"({"name":"--all","error":")", 0), 0u) << second;

    const Ran missing = run_in_process({"export-pairs", "/no/such/folder", "/tmp/never"});
    EXPECT_EQ(missing.code, EXIT_RUN_FAILURE);
    // The folder is named as an absolute path, which on Windows starts with a drive.
    const std::string said = "kolvane-cli: no such folder: ", folder = "/no/such/folder\n";
    EXPECT_EQ(missing.err.rfind(said, 0), 0u) << missing.err;
    EXPECT_TRUE(missing.err.ends_with(folder)) << missing.err;
    EXPECT_LE(missing.err.size(), said.size() + folder.size() + 2);
}

TEST(CliNames, TextureFileStemsAreSafeOnEveryFileSystem) {
    struct Case {
        std::string latin1;
        std::string stem;
    };
    const Case cases[] = {
        {"Grass", "Grass"},
        {"con", "_con"},
        {"Lpt9.tga", "_Lpt9"},  // the extension goes first, the device name stays
        {"aux .x", "_aux"},
        {"com10", "com10"},
        {"console", "console"},
        {"a/b:c", "a_b_c"},
        {"", "texture"},
        {"...", "texture"},
        {"caf\xE9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latin1);
        EXPECT_EQ(texture_file_stem(c.latin1), c.stem);
    }
}

// Built and run on Linux (ICU) and on Windows (the system's upper-casing): the cases below are
// those both must agree on.
TEST(CliNames, FoldCaseMatchesWhatACaseBlindDiskTreatsAsOne) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"Big Crane", "big CRANE", true},
        {"grass.PNG", "Grass.png", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},           // Été, éTÉ
        {"\xC3\x80\xC3\x86\xC3\x98\xC3\x9E", "\xC3\xA0\xC3\xA6\xC3\xB8\xC3\xBE", true},  // ÀÆØÞ, àæøþ
        {"\xC3\xBF", "\xC5\xB8", true},                                // ÿ, Ÿ (outside Latin-1)
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\x93" "D\xC5\xB9", true},  // Łódź, łÓDŹ
        {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\xB4\xD0\x9E\xD0\x9C", true},  // Дом, дОМ
        {"a", "b", false},
        {"e", "\xC3\xA9", false},                                        // e, é
        {"\xC3\x97", "\xC3\xB7", false},                                // ×, ÷ have no case
        {"skin (2)", "skin (3)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.same);
    }
    EXPECT_EQ(fold_case(""), "");
    // A broken sequence folds like U+FFFD on both, and never to the text of a valid name.
    EXPECT_EQ(fold_case("A\xFF"), fold_case("a\xEF\xBF\xBD"));
    EXPECT_NE(fold_case("A\xFF"), fold_case("a"));
}

// Where the two differ: ICU's full folding makes "ss" of sharp s, so "Straße" and "STRASSE" are
// one name on Linux; NTFS's upper-casing keeps sharp s one letter, and so does Windows' side.
TEST(CliNames, FoldCaseOfSharpSFollowsTheSystem) {
    const std::string sharp = "Stra\xC3\x9F" "e", strasse = "STRASSE";
#ifdef _WIN32
    EXPECT_NE(fold_case(sharp), fold_case(strasse));
#else
    EXPECT_EQ(fold_case(sharp), fold_case(strasse));
#endif
    EXPECT_EQ(fold_case(sharp), fold_case("stra\xC3\x9F" "E"));
}

}  // namespace
