/*
 * Obtains a thumbnail provider, either from a loaded DLL's class factory or from the class the
 * registry names for an extension, and runs it once over a file. The registry way tries COM first
 * and falls back to the DLL way, so COM must already be initialised on the calling thread. Either
 * way the caller gets one reference, or null, and ask uses it up. ask copies the bitmap into plain
 * bytes before freeing it, so a Thumbnail outlives the provider and the GDI objects behind it.
 */
#include "handler.h"

#include <shlwapi.h>

#include <utility>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "winshell/handler_id.h"

namespace handlertest {

int Thumbnail::unlike_corner(int by) const {
    // No picture was read back, so there is no corner to compare with.
    if (bgra.empty()) return 0;
    const std::uint8_t* corner = pixel(0, 0);
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixel(x, y);
            int d = 0;
            // Sums the differences in blue, green and red and leaves alpha out. With the default
            // of 24, a pixel off by 8 in each channel sums to 24 and is not counted; 9, 8 and 8
            // make 25 and are.
            for (int c = 0; c < 3; ++c) d += std::abs(int(p[c]) - int(corner[c]));
            n += d > by;
        }
    return n;
}

std::wstring wide(const std::string& utf8) { return platform::path_of(utf8).native(); }

IThumbnailProvider* provider_from_dll(HMODULE dll) {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    if (!get) return nullptr;
    IClassFactory* factory = nullptr;
    if (FAILED(get(kolvane::THUMBNAIL_HANDLER_CLSID, IID_PPV_ARGS(&factory)))) return nullptr;
    IThumbnailProvider* provider = nullptr;
    factory->CreateInstance(nullptr, IID_PPV_ARGS(&provider));
    factory->Release();
    return provider;
}

namespace {

// A class key's default text, from the user's classes first, as the installer writes them and as
// Windows merges them over the machine's; Wine reads only the machine's through HKCR.
std::wstring class_value(const std::wstring& key) {
    wchar_t value[1024] = {};
    for (const auto& [root, prefix] : {std::pair{HKEY_CURRENT_USER, L"Software\\Classes\\"}, std::pair{HKEY_CLASSES_ROOT, L""}}) {
        // Set again for each root, as RegGetValueW overwrites it with a byte count even when the
        // buffer was too small.
        DWORD size = sizeof value;
        if (RegGetValueW(root, (prefix + key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
            return value;
    }
    return {};
}

}  // namespace

IThumbnailProvider* provider_from_registry(const wchar_t* extension, std::wstring& clsid_text) {
    clsid_text = class_value(std::wstring(extension) + L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}");
    CLSID clsid{};
    if (FAILED(CLSIDFromString(clsid_text.c_str(), &clsid))) return nullptr;
    IThumbnailProvider* provider = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&provider)))) return provider;
    // Where COM does not see the user's classes (Wine), what it would do: the DLL its
    // InprocServer32 names, asked through DllGetClassObject.
    const std::wstring server = class_value(L"CLSID\\" + clsid_text + L"\\InprocServer32");
    // The DLL is not freed here, because the provider handed back runs code inside it.
    const HMODULE dll = server.empty() ? nullptr : LoadLibraryW(server.c_str());
    return dll ? provider_from_dll(dll) : nullptr;
}

Thumbnail ask(IThumbnailProvider* provider, const std::wstring& file, UINT cx, bool unnamed) {
    Thumbnail t;
    if (!provider) return t;
    IStream* stream = nullptr;
    if (unnamed) {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), UINT(bytes.size()));
    } else {
        SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                               &stream);
    }
    IInitializeWithStream* init = nullptr;
    // hr is still E_FAIL here, so a missing stream or interface skips GetThumbnail below.
    if (stream && SUCCEEDED(provider->QueryInterface(IID_PPV_ARGS(&init)))) {
        t.hr = init->Initialize(stream, STGM_READ);
        init->Release();
    }
    if (stream) stream->Release();
    if (SUCCEEDED(t.hr)) {
        HBITMAP bitmap = nullptr;
        const auto started = std::chrono::steady_clock::now();
        t.hr = provider->GetThumbnail(cx, &bitmap, &t.alpha);
        t.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        DIBSECTION dib{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns
        // the smaller BITMAP size, and the picture stays empty.
        if (bitmap && GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib) {
            t.dib_section = dib.dsBm.bmBitsPixel == 32 && dib.dsBm.bmBits;
            t.width = dib.dsBm.bmWidth;
            t.height = dib.dsBm.bmHeight;
            // Read back as a display would: rows top first whichever way they are kept, the
            // fourth byte as it is.
            BITMAPINFO want{};
            want.bmiHeader.biSize = sizeof want.bmiHeader;
            want.bmiHeader.biWidth = t.width;
            // A negative height asks GDI for top-down rows, which pixel() counts on.
            want.bmiHeader.biHeight = -t.height;
            want.bmiHeader.biPlanes = 1;
            want.bmiHeader.biBitCount = 32;
            want.bmiHeader.biCompression = BI_RGB;
            t.bgra.resize(std::size_t(t.width) * t.height * 4);
            const HDC screen = GetDC(nullptr);
            // Fewer rows than asked for count as no picture, though hr keeps what GetThumbnail
            // said.
            if (GetDIBits(screen, bitmap, 0, UINT(t.height), t.bgra.data(), &want, DIB_RGB_COLORS) != t.height)
                t.bgra.clear();
            ReleaseDC(nullptr, screen);
        }
        if (bitmap) DeleteObject(bitmap);
    }
    provider->Release();
    return t;
}

}  // namespace handlertest
