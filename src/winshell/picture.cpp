/*
 * Turns encoded picture bytes in memory into a GDI bitmap through a chain of WIC objects: stream,
 * decoder, first frame, converter to 32-bit BGRA. Pixels move at the end, when the converter
 * copies them straight into the DIB section's memory. Holders release the COM pointers on every
 * return, so only the bitmap needs cleanup by hand.
 */
#include "winshell/picture.h"

#include <wincodec.h>

namespace kolvane {

namespace {

// The interface pointer released when the name goes out of scope.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    // A copied holder would release the same pointer twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
    // For an empty holder: a pointer already held would be overwritten without its Release.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

HRESULT bitmap_from_png(std::span<const std::uint8_t> png, int side, HBITMAP& out) {
    out = nullptr;
    // The stream takes its length as a DWORD, which a longer span would not fit.
    if (png.size() > MAXDWORD) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    Held<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out()));
    if (FAILED(hr)) return hr;
    Held<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.out()))) return hr;
    // WIC reads the bytes in place and never writes them.
    if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), DWORD(png.size())))) return hr;
    Held<IWICBitmapDecoder> decoder;
    if (FAILED(hr = factory->CreateDecoderFromStream(stream.p, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                     decoder.out())))
        return hr;
    Held<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, frame.out()))) return hr;
    // The size comes from the header, before a pixel is decoded: nothing bigger is ever held.
    UINT width = 0, height = 0;
    if (FAILED(hr = frame->GetSize(&width, &height))) return hr;
    // The sign is tested before the casts: a side of -1 would become 4294967295 as a UINT.
    if (side <= 0 || width != UINT(side) || height != UINT(side)) return WINCODEC_ERR_BADIMAGE;
    Held<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(converter.out()))) return hr;
    if (FAILED(hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)))
        return hr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;  // top-down, as WIC hands out its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return E_OUTOFMEMORY;
    // Four bytes a pixel keep the rows DWORD-aligned without padding: side 256 gives a stride of
    // 1024 and 262144 bytes in all.
    const UINT stride = UINT(side) * 4;
    hr = converter->CopyPixels(nullptr, stride, stride * UINT(side), static_cast<BYTE*>(bits));
    if (FAILED(hr)) {
        // No holder owns the bitmap, so a failed copy deletes it here; on success it passes to the
        // caller.
        DeleteObject(bitmap);
        return hr;
    }
    out = bitmap;
    return S_OK;
}

}  // namespace kolvane
