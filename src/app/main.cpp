// Start-up: the GL format, the look, the window, and the first usable folder.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "theme/theme.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"

int main(int argc, char** argv) {
    const QString option = kolvane::info_option(argc, argv);
    if (!option.isEmpty()) {
        // Only the program's own folder is needed, and no display.
        const QCoreApplication core(argc, argv);
        const QString text = option == "--version" ? kolvane::version_text() : kolvane::help_text(theme::demo_folder());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    kolvane::use_default_surface_format();

    // Qt would keep compiled shaders in a folder of the user's cache named after no program; the
    // few shaders compile in no time, and nothing is left behind that an uninstall cannot name.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    theme::apply_look(app);

    kolvane::MainWindow window;
    window.show();
    // An installed copy that lost part of its data still runs; it says what it lacks, before the
    // folder dialog (seen behind it) and again after the folder's own messages.
    const QString missing = theme::missing_data_message();
    const auto tell_missing = [&] {
        if (!missing.isEmpty()) window.show_message(missing);
    };
    tell_missing();
    if (!kolvane::open_from_arguments(window, QApplication::arguments(), window.settings().last_folder(),
                                      theme::demo_folder()))
        window.browse_folder();
    tell_missing();
    return QApplication::exec();
}
