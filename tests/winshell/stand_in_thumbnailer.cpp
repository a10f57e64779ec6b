// Stands in for kolvane-thumbnailer.exe beside the handler, so the tests can make the helper do
// what a hostile file might make the real one do: hang, leave a process behind that hangs,
// crash, write no picture or a wrong one; or say what job it runs in. `-s SIZE INPUT OUTPUT` as the real one; the input's first word says what to do,
// and the input's path is written to last-input.txt beside this program.
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/shell_preview.h"

namespace {

// side x side pixels, straight BGRA: the top half opaque red, the bottom half blue at alpha 64.
bool write_png(const std::filesystem::path& path, UINT side) {
    std::vector<BYTE> pixels(std::size_t(side) * side * 4);
    for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side; ++x) {
            BYTE* p = &pixels[(std::size_t(y) * side + x) * 4];
            const bool top = y < side / 2;
            p[0] = top ? 0 : 255;
            p[1] = 0;
            p[2] = top ? 255 : 0;
            p[3] = top ? 255 : 64;
        }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const bool ok =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(side, side)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(frame->WritePixels(side, side * 4, UINT(pixels.size()), pixels.data())) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    for (IUnknown* u : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                        static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)})
        if (u) u->Release();
    return ok;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5 || std::wstring(argv[1]) != L"-s") return 2;
    const UINT side = UINT(_wtoi(argv[2]));
    const std::filesystem::path input = argv[3], output = argv[4];
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    std::string utf8(std::size_t(4) * input.native().size(), '\0');
    utf8.resize(std::size_t(WideCharToMultiByte(CP_UTF8, 0, input.c_str(), int(input.native().size()), utf8.data(),
                                                int(utf8.size()), nullptr, nullptr)));
    std::ofstream(std::filesystem::path(self).parent_path() / "last-input.txt") << utf8;

    std::string word;
    std::ifstream(input) >> word;
    if (word == "spawn") {
        // A process of its own that hangs, its id in grandchild.txt; then end without a picture.
        const std::filesystem::path folder = std::filesystem::path(self).parent_path();
        std::ofstream(folder / "hang-input.dff") << "hang\n";
        std::wstring line = L"\"" + self + L"\" -s 16 \"" + (folder / "hang-input.dff").native() + L"\" \"" +
                            (folder / "never.png").native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return 1;
        std::ofstream(folder / "grandchild.txt") << info.dwProcessId << '\n';
        return 1;
    }
    if (word == "hang") Sleep(INFINITE);
    if (word == "crash") *static_cast<volatile int*>(nullptr) = 1;
    if (word == "fail") return 1;
    if (word == "job") {
        // The limits it runs under, as its own job states them: Wine keeps a job's memory
        // limit without enforcing it, so the limit is checked where it is set.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
        BOOL in_job = FALSE;
        IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
        if (in_job && !QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr))
            return 1;
        std::ofstream(std::filesystem::path(self).parent_path() / "job.txt")
            << (in_job ? 1 : 0) << ' ' << job.BasicLimitInformation.LimitFlags << ' ' << job.ProcessMemoryLimit << '\n';
    }
    if (word == "garbage") {
        std::ofstream(output, std::ios::binary) << "not a picture";
        return 0;
    }
    if (word == "huge") {
        std::ofstream(output, std::ios::binary) << std::string(kolvane::PREVIEW_PICTURE_MAX + 1, 'x');
        return 0;
    }
    return write_png(output, word == "small" ? side / 2 : side) ? 0 : 1;
}
