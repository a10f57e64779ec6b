// The thumbnail handler loaded and asked as Explorer does it, for the tests of the DLL with a
// stand-in helper (handler_test.cpp) and with the installed one (installed_handler_test.cpp).
#pragma once

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace handlertest {

// What GetThumbnail gave: its code, how long it took, and the bitmap read back.
struct Thumbnail {
    HRESULT hr = E_FAIL;
    std::chrono::milliseconds took{};
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    bool dib_section = false;  // a DIB section of 32 bits a pixel, as Explorer takes only
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // top row first

    const std::uint8_t* pixel(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
    // Pixels whose colour is more than `by` from the top left corner's, which the pictures
    // leave as background.
    int unlike_corner(int by = 24) const;
};

// COM on this thread for the life of the object, as on Explorer's threads.
struct ComThread {
    ComThread() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComThread() { CoUninitialize(); }
};

// The handler from the DLL's own DllGetClassObject, as COM gets it from InprocServer32.
IThumbnailProvider* provider_from_dll(HMODULE dll);
// The handler through the registry, as Explorer finds it: the class .dff's shell extension key
// names, created through COM.
IThumbnailProvider* provider_from_registry(const wchar_t* extension, std::wstring& clsid_text);

// Initialised with a stream over the file (SHCreateStreamOnFileEx, which names the file) or, with
// `unnamed`, over a copy of its bytes in memory, then asked for a `cx` thumbnail. Releases it.
Thumbnail ask(IThumbnailProvider* provider, const std::wstring& file, UINT cx = 128, bool unnamed = false);

std::wstring wide(const std::string& utf8);

}  // namespace handlertest
