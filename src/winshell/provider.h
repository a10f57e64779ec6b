// The thumbnail handler Explorer creates for each .dff and .txd file: IThumbnailProvider,
// initialised with a stream (what Windows' isolated thumbnail process offers) or a path.
#pragma once

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include <string>

namespace kolvane {

// Objects alive and locks held, for DllCanUnloadNow.
extern LONG live_objects;
// This DLL, to find the helper beside it.
extern HMODULE this_module;

class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream, public IInitializeWithFile {
public:
    ThumbnailProvider();
    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IInitializeWithStream
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD mode) override;
    // IInitializeWithFile
    HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR path, DWORD mode) override;
    // IThumbnailProvider
    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

private:
    ~ThumbnailProvider();
    HRESULT _draw(UINT cx, HBITMAP& bitmap);

    LONG _refs = 1;
    IStream* _stream = nullptr;
    std::string _path;
};

}  // namespace kolvane
