// Paths are UTF-8 text from listing to parsing, the file layer's one rule (platform::path_of turns
// them into what the system takes); they become QString only to be shown or stored, and a QString
// from a dialog, a drop or the command line becomes UTF-8 again. The window, the thumbnails and
// the cache folders all convert through these two, never through the local code page, which on
// Windows is not UTF-8.
#pragma once

#include <QString>
#include <string>

namespace kolvane {

std::string path_bytes(const QString& path);
QString path_text(const std::string& path);

}  // namespace kolvane
