// The folder commands on several threads: the same lines, in the same order, as on one.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "cli/commands.h"
#include "rw/chunk.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace kolvane::cli;
using namespace rwtest;
using testsupport::Ran;

using testsupport::model_using;

// The using directive for the CLI namespace is what makes the bare name run resolve here to the
// command entry point.
Ran run_in_process(const std::vector<std::string>& args) { return testsupport::run_captured(run, args); }

// Each texture is a single pixel of the same four bytes, so the dictionaries differ only in which
// names they hold and in what order. An empty list gives a dictionary without textures.
Buf dict_holding(const std::vector<std::string>& names) {
    std::vector<TextureDesc> natives;
    for (const auto& n : names) natives.push_back(make_texture(n, "8888", Buf(4, 200), 1, 1));
    return build_txd(natives);
}

class CliJobs : public ::testing::Test {
protected:
    // Many models and dictionaries drawing on a few names, so hit counts tie, with a broken
    // file of each kind among them.
    void SetUp() override {
        fs::create_directories(dir);
        // The seed is fixed and the standard defines this generator's sequence, so each run builds
        // the same files. Adding or moving a draw changes the contents of all files written after
        // it.
        std::mt19937 rng(11);
        const std::vector<std::string> names = {"skin", "Skin", "head", "legs", "gun", "hat", "car"};
        const auto some = [&] {
            std::vector<std::string> out;
            // Draws zero to three names with repetition, so a file may use no texture, or the same
            // one twice.
            for (std::size_t k = rng() % 4; k > 0; --k) out.push_back(names[rng() % names.size()]);
            return out;
        };
        // 7919 shares no factor with 1000, so the sixty remainders are all different and no file
        // overwrites another: 0, 919, 838 and so on. The same holds for 104729 below.
        for (int i = 0; i < 60; ++i) write_file((dir / ("m" + std::to_string(i * 7919 % 1000) + ".dff")).string(), model_using(some()));
        for (int i = 0; i < 40; ++i) write_file((dir / ("d" + std::to_string(i * 104729 % 1000) + ".txd")).string(), dict_holding(some()));
        // The inner header announces 16777216 bytes of payload, but nothing follows it.
        write_file((dir / "broken.dff").string(), chunk(rw::C_CLUMP, header(rw::C_STRUCT, 1 << 24)));
        write_file((dir / "broken.txd").string(), Buf(40, 7));
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir = fs::temp_directory_path() / ("kolvane-jobs-" + std::to_string(std::random_device{}()));
};

TEST_F(CliJobs, ThreadsChangeNothingInTheOutput) {
    std::vector<std::string> dffs, txds;
    // Whatever is not a model counts as a dictionary, which holds because SetUp writes no other
    // kind. Directory order is unspecified, but the compared runs share one list.
    for (const auto& e : fs::directory_iterator(dir)) (e.path().extension() == ".dff" ? dffs : txds).push_back(e.path().string());
    const std::vector<std::vector<std::string>> commands = {
        {"rank", dir.string()}, {"rank", dir.string(), "--all"}, [&] {
            std::vector<std::string> a{"model"};
            a.insert(a.end(), dffs.begin(), dffs.end());
            return a;
        }(),
        [&] {
            std::vector<std::string> a{"txd"};
            a.insert(a.end(), txds.begin(), txds.end());
            return a;
        }(),
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Ran one = run_in_process([&] {
            auto a = args;
            a.insert(a.end(), {"-j", "1"});
            return a;
        }());
        ASSERT_EQ(one.code, EXIT_OK) << one.err;
        // Equal outputs would prove nothing if they were empty. The folder has 61 models and 41
        // dictionaries, broken ones included.
        ASSERT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 40);
        for (const char* jobs : {"2", "5", "64"}) {
            auto a = args;
            // Here the option directly follows the command name, while the single-threaded run has
            // it last, so both positions are covered.
            a.insert(a.begin() + 1, {"-j", jobs});
            const Ran many = run_in_process(a);
            EXPECT_EQ(many.code, EXIT_OK);
            EXPECT_EQ(many.out, one.out) << jobs << " threads";
        }
        // Without -j: one thread per core.
        EXPECT_EQ(run_in_process(args).out, one.out);
    }

    // Pairs: the same lines and the same files under the same names.
    const auto exported = [&](const char* jobs, const fs::path& out) {
        // The two runs write to different folders, so their output can match only if it does not
        // name the destination.
        const Ran r = run_in_process({"export-pairs", dir.string(), out.string(), "-j", jobs});
        EXPECT_EQ(r.code, EXIT_OK) << r.err;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before comparison.
        std::sort(files.begin(), files.end());
        return std::make_pair(r.out, files);
    };
    const auto single = exported("1", dir / "out1");
    const auto several = exported("3", dir / "out3");
    EXPECT_EQ(several, single);
    EXPECT_GT(single.second.size(), 20u);
}

TEST(CliJobsOption, WantsAWholeNumberFromOneTo256) {
    // 0 and 257 lie just outside the range, "2x" starts with a valid number, and the last value
    // does not fit in 32 bits.
    for (const char* bad : {"0", "257", "-1", "x", "", "2x", "99999999999"}) {
        SCOPED_TRACE(bad);
        const Ran r = run_in_process({"rank", ".", "-j", bad});
        EXPECT_EQ(r.code, EXIT_USAGE);
        EXPECT_EQ(r.err, "kolvane-cli: -j wants a number from 1 to 256\n\n" + usage_text());
    }
    EXPECT_EQ(run_in_process({"txd", "-j"}).err, "kolvane-cli: missing value for -j\n\n" + usage_text());
    // textures works on one dictionary: it has no -j.
    EXPECT_EQ(run_in_process({"textures", "a", "b", "-j", "2"}).code, EXIT_USAGE);
}

}  // namespace
