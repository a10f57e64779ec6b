// A fresh folder for each copy test, with small helpers that work the same on every system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/temp_files.h"
#include "platform/files.h"

namespace kolvane {

// Gives each test its own folder in dir and removes it afterwards, so tests cannot see each
// other's files. Paths pass through the platform helpers as UTF-8, which lets the same test use
// names beyond ASCII on every system.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = rwtest::make_temp_folder("kolvane-files"); }
    void TearDown() override {
        std::error_code ec;
        // A test may have taken rights away from the folder, and without them its contents could
        // not be removed. The error codes keep a failed clean-up from throwing.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    // Binary mode here and in read, so that line ends and control bytes are compared exactly as
    // given. Returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = platform::utf8_of(dir / platform::path_of(name));
        std::ofstream(platform::path_of(p), std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(platform::path_of(p), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static platform::FileInfo info(const std::string& p) {
        platform::FileInfo out;
        std::error_code ec;
        // A failure is recorded but does not stop the test, which then goes on with whatever out
        // holds.
        EXPECT_TRUE(platform::info_of(p, true, out, ec)) << p << ": " << ec.message();
        return out;
    }
    std::vector<std::string> names() const { return names_in(dir); }
    static std::vector<std::string> names_in(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(platform::utf8_of(e.path().filename()));
        // Directory order is unspecified, so the names are sorted before tests compare them with a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path dir;
};

}  // namespace kolvane
