// The window program's own options, answered on standard output before any window exists, so
// they work without a display.
#pragma once

#include <QString>

namespace kolvane {

// "Kolvane 1.1" and a line break.
QString version_text();
// What `kolvane --help` prints; `demo_folder` is where this copy's demo cache lies.
QString help_text(const QString& demo_folder);

// The first argument when it asks for help or the version ("--help", "-h", "--version"),
// otherwise empty: every other first argument names a folder, as before.
QString info_option(int argc, char** argv);

}  // namespace kolvane
