// The handler DLL loaded as Explorer loads it, drawing through a stand-in helper
// (stand_in_thumbnailer.cpp) that does what a hostile file could make the real one do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>

#include "core/shell_preview.h"
#include "fixtures/temp_files.h"
#include "handler.h"
#include "platform/files.h"
#include "support.h"
#include "winshell/handler_id.h"

namespace {

using namespace std::chrono_literals;
using handlertest::ask;
namespace fs = std::filesystem;

// The DLL and the stand-in as kolvane-thumbnailer.exe in a folder of their own, as installed.
class Handler : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path bin = platform::path_of(KOLVANE_BIN_DIR);
        fs::copy_file(bin / kolvane::THUMBNAIL_HANDLER_DLL, folder.path / kolvane::THUMBNAIL_HANDLER_DLL);
        fs::copy_file(bin / "stand_in_thumbnailer.exe", folder.path / "kolvane-thumbnailer.exe");
        dll = LoadLibraryW((folder.path / kolvane::THUMBNAIL_HANDLER_DLL).c_str());
        ASSERT_NE(dll, nullptr);
        _putenv_s(kolvane::PREVIEW_TIME_LIMIT_VARIABLE, "");
    }
    void TearDown() override {
        // The handler ends its helpers, so nothing holds the folder.
        if (dll) FreeLibrary(dll);
    }
    // A file in the folder called `name` whose first word tells the stand-in what to do.
    std::wstring file(const std::string& name, const std::string& word) const {
        const fs::path p = folder.path / "files" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << word << '\n';
        return p.native();
    }
    std::string last_input() const {
        std::string line;
        std::getline(std::ifstream(folder.path / "last-input.txt"), line);
        return line;
    }
    IThumbnailProvider* provider() const { return handlertest::provider_from_dll(dll); }

    handlertest::ComThread com;
    rwtest::TempFolder folder{"kolvane-handler"};
    HMODULE dll = nullptr;
};

TEST_F(Handler, GivesTheHelpersPictureAsA32BitDibSectionWithAlpha) {
    const auto t = ask(provider(), file("a1b2.dff", "draw"), 128);
    ASSERT_EQ(t.hr, S_OK);
    EXPECT_TRUE(t.dib_section);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 128);
    EXPECT_EQ(t.alpha, WTSAT_ARGB);
    // The stand-in's top half is opaque red, its bottom half blue at a quarter alpha: rows in
    // the order drawn, blue-green-red-alpha, alpha kept as drawn.
    const std::uint8_t* top = t.pixel(5, 5);
    const std::uint8_t* bottom = t.pixel(5, 120);
    EXPECT_EQ(std::vector<int>(top, top + 4), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<int>(bottom, bottom + 4), (std::vector<int>{255, 0, 0, 64}));
}

TEST_F(Handler, AFileStreamIsDrawnInPlaceAndANamelessOneFromACopy) {
    const std::wstring model = file("a1b2.dff", "draw");
    ASSERT_EQ(ask(provider(), model).hr, S_OK);
    // In place, so the helper finds the model's own folder and its dictionaries.
    EXPECT_EQ(handlertest::wide(last_input()), model);

    // Bytes without a name: a copy named for what its first chunk is, in a folder of its own
    // that goes with the answer.
    const fs::path clump = folder.path / "files" / "clump.bin";
    rwtest::write_file(platform::utf8_of(clump), testsupport::model_using({"skin"}));
    ASSERT_EQ(ask(provider(), clump.native(), 128, true).hr, S_OK);
    const fs::path copy = platform::path_of(last_input());
    EXPECT_EQ(copy.extension(), ".dff");
    EXPECT_NE(copy.parent_path(), clump.parent_path());
    EXPECT_FALSE(fs::exists(copy.parent_path()));

    // What is neither named nor shaped like a model or a dictionary never reaches the helper,
    // nor does a stream longer than any real file, which is not copied either.
    fs::remove(folder.path / "last-input.txt");
    EXPECT_HRESULT_FAILED(ask(provider(), file("other.bin", "draw"), 128, true).hr);
    rwtest::Buf long_clump = testsupport::model_using({"skin"});
    long_clump.resize(kolvane::PREVIEW_INPUT_MAX + 1);
    rwtest::write_file(platform::utf8_of(clump), long_clump);
    EXPECT_EQ(ask(provider(), clump.native(), 128, true).hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_FALSE(fs::exists(folder.path / "last-input.txt"));
}

TEST_F(Handler, SizesExplorerAsksForAreTheSizesDrawn) {
    for (const UINT cx : {16u, 96u, 256u}) {
        SCOPED_TRACE(cx);
        const auto t = ask(provider(), file("a.txd", "draw"), cx);
        ASSERT_EQ(t.hr, S_OK);
        EXPECT_EQ(t.width, int(cx));
        EXPECT_EQ(t.height, int(cx));
    }
}

TEST_F(Handler, AHelperThatFailsCrashesOrAnswersWronglyGivesAFailureAndNoBitmap) {
    const struct {
        const char* word;
        HRESULT hr;  // 0: any failure
    } cases[] = {
        {"fail", E_FAIL},
        // Ended by the system at once on Windows (the job says so); Wine starts its debugger
        // first, which under load may outlast the time limit.
        {"crash", 0},
        // WINCODEC_ERR_BADIMAGE where the picture is not the size asked for or too large to
        // read; what is not a PNG at all fails in WIC's decoder, whose code is its own.
        {"garbage", 0},
        {"small", WINCODEC_ERR_BADIMAGE},
        {"huge", WINCODEC_ERR_BADIMAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const auto t = ask(provider(), file(std::string(c.word) + ".dff", c.word));
        if (c.hr)
            EXPECT_EQ(t.hr, c.hr);
        else
            EXPECT_HRESULT_FAILED(t.hr);
        EXPECT_TRUE(t.bgra.empty());
    }
}

TEST_F(Handler, AHelperThatHangsIsStoppedAtTheTimeLimit) {
    _putenv_s(kolvane::PREVIEW_TIME_LIMIT_VARIABLE, "1500");
    const auto t = ask(provider(), file("hang.dff", "hang"));
    EXPECT_EQ(t.hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_GE(t.took, 1500ms);
    EXPECT_LT(t.took, 10s);
}

TEST_F(Handler, TheHelperRunsInAJobThatLimitsItsMemory) {
    ASSERT_EQ(ask(provider(), file("job.dff", "job")).hr, S_OK);
    int in_job = 0;
    unsigned long flags = 0;
    std::uint64_t memory = 0;
    std::ifstream(folder.path / "job.txt") >> in_job >> flags >> memory;
    EXPECT_EQ(in_job, 1);
    // Wine keeps a job's limits without stating them (all zero); Windows states them.
    if (flags == 0 && memory == 0) {
        std::cout << "note: this system does not state a job's limits\n";
        return;
    }
    for (const unsigned long flag : {JOB_OBJECT_LIMIT_PROCESS_MEMORY, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE,
                                     JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION})
        EXPECT_EQ(flags & flag, flag) << std::hex << flag;
    EXPECT_EQ(memory, kolvane::PREVIEW_MEMORY_MAX);
}

TEST_F(Handler, WhatTheHelperStartedEndsWithIt) {
    EXPECT_EQ(ask(provider(), file("spawn.dff", "spawn")).hr, E_FAIL);
    DWORD id = 0;
    std::ifstream(folder.path / "grandchild.txt") >> id;
    ASSERT_NE(id, 0u);
    // Gone, or going: ended with the helper's job.
    const HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (grandchild) {
        EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0);
        CloseHandle(grandchild);
    }
}

TEST_F(Handler, WithoutAHelperThereIsNoThumbnail) {
    fs::remove(folder.path / "kolvane-thumbnailer.exe");
    EXPECT_EQ(ask(provider(), file("a.dff", "draw")).hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Handler, KeepsTheComRules) {
    IThumbnailProvider* p = provider();
    ASSERT_NE(p, nullptr);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    const auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_FALSE);

    IInitializeWithFile* with_file = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_PPV_ARGS(&with_file)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    IClassFactory* none = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_PPV_ARGS(&none)), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Asked before it knows its file; then given one twice.
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha{};
    EXPECT_EQ(p->GetThumbnail(128, &bitmap, &alpha), E_UNEXPECTED);
    EXPECT_EQ(with_file->Initialize(file("a.dff", "draw").c_str(), STGM_READ), S_OK);
    EXPECT_EQ(with_file->Initialize(file("a.dff", "draw").c_str(), STGM_READ), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    EXPECT_EQ(p->GetThumbnail(128, &bitmap, &alpha), S_OK);
    DeleteObject(bitmap);
    EXPECT_EQ(p->GetThumbnail(128, nullptr, &alpha), E_POINTER);
    unknown->Release();
    with_file->Release();
    p->Release();
    EXPECT_EQ(can_unload(), S_OK);

    // Another class, and aggregation, are refused.
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    EXPECT_EQ(get(CLSID_StdGlobalInterfaceTable, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(get(kolvane::THUMBNAIL_HANDLER_CLSID, IID_PPV_ARGS(&factory)), S_OK);
    void* aggregated = nullptr;
    EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
    factory->Release();
}

}  // namespace
