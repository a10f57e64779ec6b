// Paths stay file-system bytes from listing to parsing; they become QString only to be shown or
// stored, and a QString from a dialog or the command line becomes bytes through the same codec.
// The window, the thumbnails and the cache folders all convert through these two.
#pragma once

#include <QString>
#include <string>

namespace kolvane {

std::string path_bytes(const QString& path);
QString path_text(const std::string& path);

}  // namespace kolvane
