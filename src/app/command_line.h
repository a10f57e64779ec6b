// The window program's command line: its own options, answered on standard output before any
// window exists, so they work without a display, and what the window opens first.
#pragma once

#include <QString>
#include <QStringList>

namespace kolvane {

class MainWindow;

// "Kolvane 1.1" and a line break.
QString version_text();
// What `kolvane --help` prints; `demo_folder` is where this copy's demo cache lies.
QString help_text(const QString& demo_folder);

// The first argument when it asks for help or the version ("--help", "-h", "--version"),
// otherwise empty: every other first argument names a folder, an archive or a file.
QString info_option(int argc, char** argv);

// The folder or archive opened at start-up: the first command-line argument after the program
// name, then the stored one, then the built-in folder; the first that is not empty and is an
// existing directory or archive (an .img or .dir file) wins. Empty when none qualifies.
QString choose_start_folder(const QStringList& args, const QString& stored, const QString& default_folder);
// The first argument when it names an existing model or dictionary file, or such an entry of an
// archive (ARCHIVE.img/NAME.dff), which the window then opens as a drop of it; empty otherwise.
QString choose_start_file(const QStringList& args);

// Opens what the arguments name in `window`: a model or dictionary file (an archive's entry
// among them) as its drop would; otherwise the first of the argument, `stored` and
// `demo_folder` that is a folder or an archive (FILE.img). False when nothing opened, and the
// window then asks for a folder.
bool open_from_arguments(MainWindow& window, const QStringList& args, const QString& stored,
                         const QString& demo_folder);

}  // namespace kolvane
