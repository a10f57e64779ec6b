/*
 * Converts paths between QString and std::string through Qt's UTF-8 string functions.
 */
#include "session/paths.h"

namespace kolvane {

std::string path_bytes(const QString& path) { return path.toStdString(); }

QString path_text(const std::string& path) { return QString::fromStdString(path); }

}  // namespace kolvane
