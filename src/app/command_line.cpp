#include "app/command_line.h"

#include <cstring>

#include "core/constants.h"

namespace kolvane {

QString version_text() {
    return QStringLiteral("%1 %2\n").arg(QString::fromLatin1(theme::APP_NAME), QString::fromLatin1(theme::VERSION));
}

QString help_text(const QString& demo_folder) {
    return QStringLiteral(
               "Usage: kolvane [FOLDER]\n"
               "\n"
               "Views the RenderWare DFF models of a GTA San Andreas cache folder, each with the TXD\n"
               "texture dictionary of the folder that fits it best.\n"
               "\n"
               "Opens FOLDER; without it, the folder opened last; if that is gone, the demo cache\n"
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

}  // namespace kolvane
