/*
 * Answers a thumbnail request by choosing what the helper process is to read and handing that to
 * draw_preview. The object is initialised once, with a stream or a path, and GetThumbnail then
 * works from whichever was kept. A stream that names a readable file is reduced to that path;
 * otherwise its bytes are read into memory and a suffix is worked out for them. Construction and
 * destruction move live_objects, which keeps the DLL loaded while a provider exists.
 */
#include "winshell/provider.h"

#include <filesystem>
#include <new>

#include "core/files.h"
#include "core/shell_preview.h"
#include "platform/files.h"
#include "winshell/preview.h"

namespace kolvane {

LONG live_objects = 0;
HMODULE this_module = nullptr;

namespace {

// The stream's bytes, at most PREVIEW_INPUT_MAX of them: a longer stream is refused, not cut.
HRESULT read_stream(IStream& stream, std::vector<std::uint8_t>& out) {
    // The position may be anywhere, for instance at the end after an earlier GetThumbnail on the
    // same stream.
    const LARGE_INTEGER start{};
    if (const HRESULT hr = stream.Seek(start, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
    out.clear();
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream.Read(chunk.data(), ULONG(chunk.size()), &got);
        if (FAILED(hr)) return hr;
        // A count beyond the buffer would send the insert below past the end of the chunk.
        if (got > chunk.size()) return E_UNEXPECTED;
        // The room left is compared, not the sum: the held size never exceeds the limit, so the
        // subtraction cannot wrap. With a limit of 100 and 90 held, 10 more are taken and 11
        // refused.
        if (got > PREVIEW_INPUT_MAX - out.size()) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        // Tested after the insert, because a short last read can return S_FALSE together with
        // bytes.
        if (hr == S_FALSE || got == 0) return S_OK;
    }
}

// The path the stream names when it is a file this process can read in place with the stream's
// own size (a stream over a file names it); empty otherwise. `name` gets its name either way.
std::string readable_path_of(IStream& stream, std::string& name) {
    STATSTG stat{};
    if (FAILED(stream.Stat(&stat, STATFLAG_DEFAULT))) return {};
    std::string path;
    if (stat.pwcsName) {
        const std::filesystem::path named(stat.pwcsName);
        // Stat allocates the name for its caller, who frees it once it is copied into a path.
        CoTaskMemFree(stat.pwcsName);
        name = platform::utf8_of(named.filename());
        platform::FileInfo info;
        std::error_code ec;
        // A bare file name would be resolved against the current folder, and a differing size
        // means the file there does not match the stream; both fall back to the stream's bytes.
        if (named.is_absolute() && platform::info_of(platform::utf8_of(named), true, info, ec) &&
            info.kind == platform::FileKind::regular && info.size == stat.cbSize.QuadPart)
            path = platform::utf8_of(named);
    }
    return path;
}

}  // namespace

ThumbnailProvider::ThumbnailProvider() { InterlockedIncrement(&live_objects); }

ThumbnailProvider::~ThumbnailProvider() {
    if (_stream) _stream->Release();
    InterlockedDecrement(&live_objects);
}

HRESULT ThumbnailProvider::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // IUnknown is reached through three bases, so one of them is fixed as the answer: COM compares
    // IUnknown pointers to tell whether two interfaces belong to one object.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IThumbnailProvider))
        *out = static_cast<IThumbnailProvider*>(this);
    else if (riid == __uuidof(IInitializeWithStream))
        *out = static_cast<IInitializeWithStream*>(this);
    else if (riid == __uuidof(IInitializeWithFile))
        *out = static_cast<IInitializeWithFile*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ThumbnailProvider::AddRef() { return ULONG(InterlockedIncrement(&_refs)); }

ULONG ThumbnailProvider::Release() {
    const LONG left = InterlockedDecrement(&_refs);
    // The count is returned from the local, since _refs is gone after the delete.
    if (left == 0) delete this;
    return ULONG(left);
}

HRESULT ThumbnailProvider::Initialize(IStream* stream, DWORD) {
    if (!stream) return E_INVALIDARG;
    // Either form of Initialize uses up the one chance, so a stream and a path are never both set.
    if (_stream || !_path.empty()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    _stream = stream;
    _stream->AddRef();
    return S_OK;
}

HRESULT ThumbnailProvider::Initialize(LPCWSTR path, DWORD) {
    if (!path || !*path) return E_INVALIDARG;
    if (_stream || !_path.empty()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    _path = platform::utf8_of(std::filesystem::path(path));
    // A path that converts to nothing leaves the object uninitialised.
    return _path.empty() ? E_INVALIDARG : S_OK;
}

HRESULT ThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
    if (!bitmap || !alpha) return E_POINTER;
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    // Nothing thrown may cross into Explorer.
    try {
        const HRESULT hr = _draw(cx, *bitmap);
        // The alpha type stays unknown unless a bitmap was made, whose fourth channel is alpha.
        if (SUCCEEDED(hr)) *alpha = WTSAT_ARGB;
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ThumbnailProvider::_draw(UINT cx, HBITMAP& bitmap) {
    PreviewInput input;
    if (!_path.empty()) {
        input.path = _path;
    } else if (_stream) {
        std::string name;
        input.path = readable_path_of(*_stream, name);
        if (input.path.empty()) {
            if (const HRESULT hr = read_stream(*_stream, input.bytes); FAILED(hr)) return hr;
            // The name is filled in even when no path could be used, so it can still help to tell
            // the type.
            input.suffix = preview_suffix(name, input.bytes, input.bytes.size());
            if (input.suffix.empty()) return E_INVALIDARG;
        }
    } else {
        return E_UNEXPECTED;
    }
    return draw_preview(helper_beside(this_module), input, preview_side(cx), bitmap);
}

}  // namespace kolvane
