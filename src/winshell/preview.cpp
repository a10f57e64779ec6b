#include "winshell/preview.h"

#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "core/shell_preview.h"
#include "core/thumbnailer.h"
#include "platform/files.h"
#include "platform/process.h"
#include "rw/files.h"
#include "winshell/picture.h"

namespace kolvane {

namespace {

// A folder of this call's own in the user's temporary folder, removed with all it holds, so
// neither a killed helper's half-written file nor a copy of the input stays behind.
class ScratchFolder {
public:
    ScratchFolder() { path = platform::make_temp_folder("kolvane-preview-", ec); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(platform::path_of(path), ignored);
    }
    std::string path;
    std::error_code ec;
};

HRESULT error_of(const std::error_code& ec) {
    return ec.category() == std::system_category() ? HRESULT_FROM_WIN32(DWORD(ec.value())) : E_FAIL;
}

}  // namespace

std::string helper_beside(HMODULE module) {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return sibling_path(platform::utf8_of(std::filesystem::path(path)), std::string(THUMBNAILER_PROGRAM));
}

HRESULT draw_preview(const std::string& helper, const PreviewInput& input, int side, HBITMAP& out) {
    out = nullptr;
    if (helper.empty() || !is_regular_file(helper)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    ScratchFolder scratch;
    if (scratch.path.empty()) return error_of(scratch.ec);

    std::string file = input.path;
    if (file.empty()) {
        // A copy alone in the scratch folder: a model drawn from it finds no dictionary there to
        // borrow from, rather than whatever else the temporary folder holds.
        if (input.suffix.empty()) return E_INVALIDARG;
        file = path_in(scratch.path, "preview" + input.suffix);
        if (copy_files_preserving({CopyJob{{}, file, &input.bytes}})) return E_FAIL;
    }
    const std::string picture = path_in(scratch.path, "preview.png");

    std::error_code ec;
    platform::Child child = platform::Child::start(helper, {"-s", std::to_string(side), file, picture}, ec,
                                                   platform::ChildLimits{PREVIEW_MEMORY_MAX});
    if (ec) return error_of(ec);
    bool timed_out = false;
    const int code = child.finish_within(preview_time_limit(std::getenv(PREVIEW_TIME_LIMIT_VARIABLE)), timed_out);
    if (timed_out) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (code != 0) return E_FAIL;

    platform::FileInfo info;
    if (!platform::info_of(picture, true, info, ec) || info.kind != platform::FileKind::regular) return E_FAIL;
    if (info.size > PREVIEW_PICTURE_MAX) return WINCODEC_ERR_BADIMAGE;
    try {
        const rw::FileBytes png = rw::read_file_bytes(picture);
        return bitmap_from_png({png.data(), png.size()}, side, out);
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace kolvane
