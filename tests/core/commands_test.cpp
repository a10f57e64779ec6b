/*
 * Holds the command table to its promises: the README lists the same keys and tips in the same
 * order, no key text is used twice, and labels show the key of their command. The README is read
 * from the source tree, so a change to a key or tip in COMMANDS must be made there too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands.h"

namespace {

using namespace kolvane;

// The rows of the README's "Keyboard and mouse" table, header and rule left out.
std::vector<std::string> readme_key_rows() {
    // A file that cannot be opened gives no rows, and the comparison in the test then fails.
    std::ifstream in(std::string(KOLVANE_SOURCE_DIR) + "/README.md");
    std::string line;
    std::vector<std::string> rows;
    bool in_table = false;
    while (std::getline(in, line)) {
        // The header must match to the letter, since rows are only gathered after it.
        if (line == "| Key / mouse | Action |") {
            in_table = true;
            std::getline(in, line);  // the rule under the header
            continue;
        }
        if (!in_table) continue;
        // The first line that is not a table row ends the table, so later tables are never read.
        if (line.empty() || line[0] != '|') break;
        rows.push_back(line);
    }
    return rows;
}

TEST(Commands, TheReadmesKeyboardTableIsTheCommandTable) {
#ifdef _WIN32
    GTEST_SKIP() << "the checkout is read by the Linux build";
#endif
    std::vector<std::string> want;
    for (const CommandRow& row : COMMANDS)
        if (!row.keys.empty()) want.push_back("| " + std::string(row.keys) + " | " + std::string(row.tip) + " |");
    // Mouse actions have no row in COMMANDS, so they are spelled out here and must close the
    // README's table.
    for (const char* mouse : {"| left drag | orbit |", "| right drag | pan |", "| wheel | zoom |"}) want.push_back(mouse);
    EXPECT_EQ(readme_key_rows(), want);
}

TEST(Commands, EveryKeyRunsOneCommandAndEveryCommandIsNamed) {
    std::set<std::string_view> keys;
    for (const CommandRow& row : COMMANDS) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(row.label.empty());
        EXPECT_FALSE(row.tip.empty());
        if (!row.keys.empty()) {
            // insert reports false in second when the key text is already there.
            EXPECT_TRUE(keys.insert(row.keys).second) << "key taken twice: " << row.keys;
        }
    }
}

TEST(Commands, LabelsNameTheirKey) {
    const struct {
        std::string_view text;
        Command command;
        std::string_view gap;
        std::string want;
    } cases[] = {
        {"Prev", Command::PrevModel, "  ", "Prev  (A)"},
        {"Front", Command::ViewFront, " ", "Front (1)"},
        {"Open folder", Command::OpenFolder, "  ", "Open folder  (Ctrl+O)"},
        {"Export as glTF", Command::ExportGltf, "  ", "Export as glTF"},  // no key, no parentheses
    };
    for (const auto& c : cases) EXPECT_EQ(with_key(c.text, c.command, c.gap), c.want);
}

}  // namespace
