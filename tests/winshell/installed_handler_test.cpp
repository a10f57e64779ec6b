// The installed handler with the real helper, found through the registry as Explorer finds it:
// tools/check-windows.sh runs these after a silent install, with KOLVANE_INSTALLED naming the
// installed folder. Without it they are skipped (the stand-in tests cover the DLL alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>

#include "core/shell_preview.h"
#include "fixtures/temp_files.h"
#include "handler.h"
#include "platform/files.h"
#include "winshell/handler_id.h"

namespace {

using namespace std::chrono_literals;
using handlertest::ask;
namespace fs = std::filesystem;

// Collects the demo models and dictionaries of the installed folder; SetUp stops a test that would
// lack either. Each request needs a fresh provider(), since ask releases the one it is given.
class InstalledHandler : public ::testing::Test {
protected:
    void SetUp() override {
        const char* installed = std::getenv("KOLVANE_INSTALLED");
        if (!installed || !*installed) GTEST_SKIP() << "KOLVANE_INSTALLED names no installed Kolvane";
        folder = platform::path_of(installed);
        for (const auto& entry : fs::directory_iterator(folder / "demo-cache")) {
            if (entry.path().extension() == ".dff") models.push_back(entry.path());
            if (entry.path().extension() == ".txd") dictionaries.push_back(entry.path());
        }
        // Directory order is unspecified. Sorted, models[0] is the same file on each run, and the
        // coverage figure in expect_picture is about that first model.
        std::sort(models.begin(), models.end());
        std::sort(dictionaries.begin(), dictionaries.end());
        ASSERT_FALSE(models.empty());
        ASSERT_FALSE(dictionaries.empty());
        // An empty value removes the variable, so the short limit one test sets does not reach the
        // next.
        _putenv_s(kolvane::PREVIEW_TIME_LIMIT_VARIABLE, "");
    }
    IThumbnailProvider* provider(const wchar_t* extension = L".dff") const {
        std::wstring clsid;
        IThumbnailProvider* p = handlertest::provider_from_registry(extension, clsid);
        // Compared without case, since the hex digits of a class id may be written either way. A
        // mismatch is reported, but the provider is still returned.
        EXPECT_EQ(_wcsicmp(clsid.c_str(), kolvane::THUMBNAIL_HANDLER_CLSID_TEXT), 0) << "the installer's class";
        return p;
    }
    // Fits only requests for 128 pixels. The last check wants more than 327 of the 16384 pixels
    // unlike the corner, where a thirteenth would be about 1260. An empty read-back passes the
    // alpha loop but fails there, as unlike_corner then gives 0.
    static void expect_picture(const handlertest::Thumbnail& t) {
        ASSERT_EQ(t.hr, S_OK);
        EXPECT_TRUE(t.dib_section);
        EXPECT_EQ(t.width, 128);
        EXPECT_EQ(t.height, 128);
        EXPECT_EQ(t.alpha, WTSAT_ARGB);
        // Drawn over an opaque background: every pixel opaque, so Explorer shows all of it.
        for (std::size_t i = 3; i < t.bgra.size(); i += 4) ASSERT_EQ(t.bgra[i], 255) << "pixel " << i / 4;
        // Something drawn on it: the demo cache's first model covers about a thirteenth of the
        // picture, its contact sheet all of it; at least a fiftieth unlike the corner.
        EXPECT_GT(t.unlike_corner(), 128 * 128 / 50);
    }

    handlertest::ComThread com;
    fs::path folder;
    std::vector<fs::path> models, dictionaries;
};

TEST_F(InstalledHandler, ExplorerLoadsTheInstalledDll) {
    IThumbnailProvider* p = provider();
    ASSERT_NE(p, nullptr);
    std::wstring loaded(MAX_PATH, L'\0');
    // The name is looked up among modules already loaded, so p is held until after this. The
    // returned length cuts off the unused part of the buffer.
    loaded.resize(GetModuleFileNameW(GetModuleHandleW(kolvane::THUMBNAIL_HANDLER_DLL), loaded.data(), MAX_PATH));
    EXPECT_TRUE(fs::equivalent(loaded, folder / kolvane::THUMBNAIL_HANDLER_DLL)) << platform::utf8_of(loaded);
    p->Release();
}

TEST_F(InstalledHandler, AModelIsDrawnTexturedFromItsFolder) {
    const auto cold = ask(provider(), models[0].native());
    expect_picture(cold);
    const auto kept = ask(provider(), models[0].native());
    expect_picture(kept);
    EXPECT_EQ(kept.bgra, cold.bgra);
    // The same bytes without their folder have no dictionary to borrow from.
    const auto bare = ask(provider(), models[0].native(), 128, true);
    expect_picture(bare);
    int differ = 0;
    // The end pointer is exclusive, so bytes i to i + 2 are compared and alpha is not. Both
    // pictures are 128 by 128, so the same offset is the same pixel.
    for (std::size_t i = 0; i < bare.bgra.size(); i += 4) differ += !std::equal(&bare.bgra[i], &bare.bgra[i + 3], &cold.bgra[i]);
    EXPECT_GT(differ, 100) << "the textured picture is the untextured one";
    std::cout << "model: " << cold.took.count() << " ms with the folder's names not yet kept, " << kept.took.count()
              << " ms kept, " << bare.took.count() << " ms without its folder\n";
}

TEST_F(InstalledHandler, ADictionaryIsDrawnAsAContactSheet) {
    const auto t = ask(provider(L".txd"), dictionaries[0].native());
    expect_picture(t);
    std::set<std::uint32_t> colours;
    // Packs blue, green and red into one number without alpha: pure red, stored as 0, 0, 255,
    // becomes 0xFF0000.
    for (std::size_t i = 0; i < t.bgra.size(); i += 4) colours.insert(t.bgra[i] | t.bgra[i + 1] << 8 | t.bgra[i + 2] << 16);
    EXPECT_GT(colours.size(), 16u);
    std::cout << "dictionary: " << t.took.count() << " ms\n";
}

TEST_F(InstalledHandler, HostileFilesGiveAFailurePromptly) {
    rwtest::TempFolder scratch("kolvane-hostile");
    std::vector<char> noise(4096);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : noise) c = char(random());
    // The temporary stream closes at the end of the statement, so the file is complete before ask
    // reads it.
    std::ofstream(scratch.path / "noise.dff", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
    std::ofstream(scratch.path / "noise.txd", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
    {
        std::ifstream in(models[0], std::ios::binary);
        std::vector<char> model{std::istreambuf_iterator<char>(in), {}};
        // Half a real model begins as a proper one and then breaks off, a case the noise does not
        // cover.
        model.resize(model.size() / 2);
        std::ofstream(scratch.path / "truncated.dff", std::ios::binary).write(model.data(), std::streamsize(model.size()));
    }
    for (const char* name : {"noise.dff", "noise.txd", "truncated.dff"}) {
        SCOPED_TRACE(name);
        const auto t = ask(provider(), (scratch.path / name).native());
        EXPECT_HRESULT_FAILED(t.hr);
        EXPECT_TRUE(t.bgra.empty());
        EXPECT_LT(t.took, 10s);
        std::cout << name << ": " << t.took.count() << " ms\n";
    }
}

TEST_F(InstalledHandler, ADrawingThatOutlastsItsTimeIsStopped) {
    // In milliseconds; the test relies on the drawing taking longer than this. The 5 seconds below
    // leave room for stopping the helper.
    _putenv_s(kolvane::PREVIEW_TIME_LIMIT_VARIABLE, "50");
    const auto t = ask(provider(), models[0].native());
    EXPECT_EQ(t.hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_LT(t.took, 5s);
}

}  // namespace
