// The exports of what the window shows: the highlighted model with its applied dictionary copied
// as a pair, or written as one .glb on a worker thread, both into the Export folder. The window
// calls it from its buttons; it asks through its dialogs and tells in the window's status bar.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/viewport.h"

class QDialog;
class QStatusBar;
class QWidget;

namespace kolvane {

class FolderSession;

// The two file names the export dialog gives on OK, from the state of its fields: with the box
// checked both come from `name`, otherwise each from its own field; every stem made safe with
// `default_name` as the fallback.
std::pair<std::string, std::string> export_file_names(bool same_name, const std::string& name,
                                                      const std::string& dff_name, const std::string& txd_name,
                                                      const std::string& default_name);

// The folder that receives exported pairs: "Export" beside the program when the program's folder
// can be written (a portable copy), otherwise "<APP_NAME> Export" in the user's documents folder
// (an installed copy, whose folder belongs to the system). Without a documents folder it stays
// beside the program, where making it fails and says so.
QString export_folder_for(const QString& program_dir, bool program_dir_writable, const QString& documents_dir);

class ExportController : public QObject {
    Q_OBJECT
public:
    // `window` parents the dialogs and message boxes and owns the controller; `session` tells
    // the model on show, its path and the ranking; `status` is the bar that tells of the result.
    ExportController(QWidget* window, const FolderSession& session, QStatusBar* status);

    // Pair export: the model at the session's current row and its applied dictionary, under the
    // names the dialog gives.
    void export_selected_pair();
    // What the pair dialog gives on OK: the two file names, and whether the dictionary is to be
    // written merged with what its chain lends.
    struct PairNames {
        std::string dff;
        std::string txd;
        bool merge = false;
    };
    // Runs the pair dialog for these files; nothing when cancelled.
    std::optional<PairNames> export_names(const std::string& dff_path, const std::string& txd_path);
    // The pair dialog offering `default_name`, built and not yet run; export_names runs it.
    std::unique_ptr<QDialog> make_export_dialog(const std::string& default_name);

    // The model on show, with `shown` (the dictionary and up axis the view shows) and the
    // session's placement options, as NAME.glb; built and written on a worker thread, announced
    // by gltf_export_finished.
    void export_gltf(const ViewState& shown);
    // The glTF name dialog offering `default_name`, built and not yet run.
    std::unique_ptr<QDialog> make_gltf_dialog(const std::string& default_name);

    static QString app_root();
    // When not empty, app_root answers this folder instead; tests never write beside the binary.
    static QString app_root_override;
    // The user's documents folder; documents_override, when not empty, stands in for it.
    static QString documents_dir();
    static QString documents_override;
    // Where the next export goes (export_folder_for with the real folders), absolute.
    static QString export_folder();

signals:
    // A .glb is being written (true) or done (false): one at a time.
    void gltf_export_running(bool running);
    void gltf_export_finished();

private:
    // The Export folder's absolute path, made with its parents if missing; empty after a
    // warning when it cannot be made.
    std::optional<QString> _export_folder();

    QWidget* _window;
    const FolderSession& _session;
    QStatusBar* _status;
};

}  // namespace kolvane
