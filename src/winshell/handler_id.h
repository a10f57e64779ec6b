// The class Explorer knows the thumbnail handler by. The installer (dist/windows/installer.nsi)
// writes its text under the user's classes; tools/check-windows.sh holds the two together.
#pragma once

#include <windows.h>

namespace kolvane {

inline constexpr CLSID THUMBNAIL_HANDLER_CLSID = {0xe22fab68, 0x94ca, 0x47dd, {0xa4, 0x22, 0xb1, 0x4e, 0x66, 0xb3, 0xb4, 0x9e}};
inline constexpr const wchar_t* THUMBNAIL_HANDLER_CLSID_TEXT = L"{E22FAB68-94CA-47DD-A422-B14E66B3B49E}";
// The file beside kolvane-thumbnailer.exe that Explorer loads.
inline constexpr const wchar_t* THUMBNAIL_HANDLER_DLL = L"kolvane-thumbnails.dll";

}  // namespace kolvane
