// Opening what the user names: a folder or an archive from the dialogs or the recent list, and a
// path dropped on the window or given on the command line, which may be a model or a dictionary
// of a folder. Errors are told in a message box over the window or in the status line.
#pragma once

#include <QObject>
#include <QString>
#include <string>

class QWidget;

namespace kolvane {

class FolderSession;
class Settings;
class StatusLine;

class Opener : public QObject {
    Q_OBJECT
public:
    // `window` parents the dialogs; the others must outlive this object.
    Opener(QWidget* window, FolderSession& session, const Settings& settings, StatusLine& status);

    void browse_folder();
    // "Open archive": a file dialog showing IMG archives (*.img); the one picked opens.
    void browse_archive();
    // Opens a folder or an IMG archive; a failure is told in a message box. `select_model`: the
    // path of the model to show first instead of the first.
    bool set_folder(const QString& path, const std::string& select_model = {});
    // A folder or an archive opens; a model opens its folder (unless open) and is shown; a
    // dictionary opens its folder (unless open) and is applied. Anything else is ignored with a
    // status message.
    void open_path(const QString& path);
    // A dictionary file of the open folder: applied when the ranking holds it, kept for the
    // model or the index still on its way, else the status line says why not.
    void apply_dictionary_file(const std::string& path);

signals:
    // The ranking's row to apply.
    void apply_row(int row);

private:
    // Where the dialogs start: the open folder, or the one holding the open archive; else the
    // stored one.
    QString _dialog_start() const;

    QWidget* _window;
    FolderSession& _session;
    const Settings& _settings;
    StatusLine& _status;
};

}  // namespace kolvane
