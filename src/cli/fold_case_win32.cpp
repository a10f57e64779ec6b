// fold_case through Windows' own upper-casing, the mapping NTFS compares names by: one UTF-16
// unit for another, never a letter into several.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

#include "cli/fold_case.h"

namespace kolvane::cli {

std::string fold_case(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > std::size_t(INT_MAX / 2)) return utf8;
    const int length = int(utf8.size());
    // Without MB_ERR_INVALID_CHARS a byte that starts no valid sequence becomes U+FFFD.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (n <= 0) return utf8;
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
    // Upper-casing keeps the length: one unit becomes one unit.
    std::wstring upper(wide.size(), L'\0');
    const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), n, upper.data(), n, nullptr,
                                nullptr, 0);
    if (m <= 0) return utf8;
    upper.resize(std::size_t(m));
    const int k = WideCharToMultiByte(CP_UTF8, 0, upper.data(), m, nullptr, 0, nullptr, nullptr);
    if (k <= 0) return utf8;
    std::string out(std::size_t(k), '\0');
    WideCharToMultiByte(CP_UTF8, 0, upper.data(), m, out.data(), k, nullptr, nullptr);
    return out;
}

}  // namespace kolvane::cli
