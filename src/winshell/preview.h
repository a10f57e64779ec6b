// One thumbnail drawn out of process: kolvane-thumbnailer.exe, found beside this DLL, draws the
// file into a PNG file in a temporary folder of its own, under the bounds of core/shell_preview.h.
// Explorer's process never reads the model or the dictionary itself, so a file that crashes,
// hangs or floods the drawing costs it one missing thumbnail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kolvane {

// What Explorer handed over: a file the helper can read where it is (a model is then textured
// from its own folder), or else the file's bytes and the suffix that says what they are.
struct PreviewInput {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::string suffix;
};

// `helper` draws `input` as a `side` x `side` picture into `out`. Failures are error codes:
// ERROR_FILE_NOT_FOUND without a helper, ERROR_TIMEOUT when it ran out of time, E_FAIL when it
// drew no picture (a file that does not read), WINCODEC_ERR_BADIMAGE for a picture that is not
// one of the size asked for.
HRESULT draw_preview(const std::string& helper, const PreviewInput& input, int side, HBITMAP& out);

// The path of the helper beside the module (this DLL) `module`.
std::string helper_beside(HMODULE module);

}  // namespace kolvane
