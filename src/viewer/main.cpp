// Start-up: the GL format, the look, the window, and the first usable folder.
#include <QApplication>
#include <QSettings>

#include "theme/theme.h"
#include "viewer/main_window.h"

// A file from the command line takes precedence over the start folder, and browse_folder runs when
// neither leaves a folder open. `window` is declared after `app` and so is destroyed before it, as
// Qt widgets need.
int main(int argc, char** argv) {
    // Qt wants the default surface format in place before the application object exists.
    kolvane::use_default_surface_format();

    QApplication app(argc, argv);
    theme::apply_look(app);

    kolvane::MainWindow window;
    window.show();
    const QString start = kolvane::choose_start_folder(QApplication::arguments(),
                                                       window.settings->value("folder").toString(),
                                                       QString::fromUtf8(KOLVANE_DEFAULT_FOLDER));
    const QString file = kolvane::choose_start_file(QApplication::arguments());
    if (!file.isEmpty()) {
        window.open_path(file);
        if (!window.folder) window.browse_folder();
    } else if (start.isEmpty() || !window.set_folder(start)) {
        window.browse_folder();
    }
    return QApplication::exec();
}
