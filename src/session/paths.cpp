#include "session/paths.h"

#include <QByteArray>
#include <QFile>

namespace kolvane {

std::string path_bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString path_text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace kolvane
