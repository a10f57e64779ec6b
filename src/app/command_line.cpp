/*
 * Answers the informational options as text and decides what the window opens first.
 * open_from_arguments tries the first argument as a file through choose_start_file; only when that
 * yields nothing does choose_start_folder test the argument, the stored folder and the demo folder
 * in turn. Arguments after the first are not looked at.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/main_window.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/listing.h"
#include "core/opening.h"
#include "rw/archive.h"
#include "session/paths.h"

namespace kolvane {

QString version_text() {
    return QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kolvane::APP_NAME), QString::fromLatin1(kolvane::APP_VERSION));
}

QString help_text(const QString& demo_folder) {
    return QStringLiteral(
               "Usage: kolvane [FOLDER | ARCHIVE.img | FILE]\n"
               "\n"
               "Views the RenderWare DFF models of a GTA San Andreas cache folder, each with the TXD\n"
               "texture dictionary of the folder that fits it best. An IMG archive opens like a\n"
               "folder, read in place; a .dff or .txd FILE opens its folder or archive with it.\n"
               "\n"
               "Opens FOLDER or ARCHIVE.img; without it, the one opened last; if that is gone, the\n"
               "demo cache\n"
               "  %1\n"
               "and otherwise asks for a folder.\n"
               "\n"
               "Options:\n"
               "  -h, --help     prints this text and exits\n"
               "      --version  prints the version and exits\n"
               "\n"
               "kolvane-cli does the same reading and ranking for scripts; see kolvane-cli --help.\n")
        .arg(demo_folder);
}

QString info_option(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) return {};
    for (const char* option : {"--help", "-h", "--version"}) {
        if (std::strcmp(argv[1], option) == 0) return QString::fromLatin1(option);
    }
    return {};
}

QString choose_start_folder(const QStringList& args, const QString& stored, const QString& default_folder) {
    // args.at(0) is the program name, so a real argument needs a size of at least 2. A missing one
    // becomes an empty string, which the loop skips.
    const QString candidates[] = {args.size() > 1 ? args.at(1) : QString(), stored, default_folder};
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && is_source(path_bytes(candidate))) return candidate;
    }
    return QString();
}

QString choose_start_file(const QStringList& args) {
    if (args.size() < 2 || args.at(1).isEmpty()) return QString();
    const std::string path = path_bytes(args.at(1));
    if (!is_regular_file(path)) {
        // A path that is no regular file may still name something inside an archive; it counts
        // only when the lookup yields an actual entry.
        const auto in_archive = rw::find_archive_entry(absolute_clean_path(path));
        if (!in_archive || in_archive->entry == nullptr) return QString();
    }
    // A path plan_open would ignore is reported as no file, which lets choose_start_folder try the
    // same argument.
    return plan_open(path, false).kind == OpenKind::ignored ? QString() : args.at(1);
}

bool open_from_arguments(MainWindow& window, const QStringList& args, const QString& stored,
                         const QString& demo_folder) {
    const QString file = choose_start_file(args);
    if (!file.isEmpty()) {
        window.open_path(file);
        // Success is read from the session having a folder. Once a file was chosen, the stored and
        // demo folders are not tried, even if opening it failed.
        return window.session().folder().has_value();
    }
    const QString start = choose_start_folder(args, stored, demo_folder);
    return !start.isEmpty() && window.set_folder(start);
}

}  // namespace kolvane
