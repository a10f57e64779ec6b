/*
 * Turns a path the user names into calls on the FolderSession. The browse methods ask for a path
 * and hand it to set_folder, while open_path first works out what the path is, then opens a
 * folder, loads a model or passes a dictionary to apply_dictionary_file. The open folder, its
 * models and the current model are read from the session each time and not kept here. A failed
 * open is told in a message box, other refusals in the status line, and a dictionary ready to
 * apply leaves as a row through apply_row.
 */
#include "app/opener.h"

#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>
#include <vector>

#include "app/settings.h"
#include "app/status_line.h"
#include "core/files.h"
#include "core/listing.h"
#include "core/opening.h"
#include "rw/archive.h"
#include "session/folder_session.h"
#include "session/paths.h"
#include "theme/theme.h"

namespace kolvane {

Opener::Opener(QWidget* window, FolderSession& session, const Settings& settings, StatusLine& status)
    : QObject(window), _window(window), _session(session), _settings(settings), _status(status) {}

QString Opener::_dialog_start() const {
    const std::optional<std::string>& folder = _session.folder();
    const QString open = folder ? path_text(*folder) : _settings.last_folder();
    const std::string bytes = path_bytes(open);
    // With /maps/city.img open the dialogs start in /maps, since an archive is a file. The empty
    // test comes first, so the kind of an empty path is not asked.
    return !open.isEmpty() && source_kind(bytes) == SourceKind::archive ? path_text(parent_folder(bytes)) : open;
}

void Opener::browse_folder() {
    const QString picked =
        QFileDialog::getExistingDirectory(_window, "Choose a folder of DFF and TXD files", _dialog_start());
    // Cancelling the dialog gives an empty string, and what is open then stays open.
    if (!picked.isEmpty()) set_folder(picked);
}

void Opener::browse_archive() {
    const QString picked =
        QFileDialog::getOpenFileName(_window, "Choose an IMG archive", _dialog_start(), "IMG archives (*.img)");
    if (!picked.isEmpty()) set_folder(picked);
}

bool Opener::set_folder(const QString& path, const std::string& select_model) {
    // The session answers with an error text; an empty one means it opened.
    const QString error = _session.open(path_bytes(path), select_model);
    if (error.isEmpty()) return true;
    QMessageBox::warning(_window, kolvane::APP_NAME, error);
    return false;
}

void Opener::open_path(const QString& path) {
    const std::string bytes = path_bytes(path);
    const bool source = is_source(bytes);
    if (!source && !path_exists(bytes)) {
        // A path missing on disk may still name an entry inside an archive. Both an archive and an
        // entry in it must be found, else the path is refused.
        const auto in_archive = rw::find_archive_entry(absolute_clean_path(bytes));
        if (!in_archive || in_archive->entry == nullptr) {
            _status.show_message(QString("No such file or folder: %1").arg(path), 6000);
            return;
        }
    }
    const OpenPlan plan = plan_open(bytes, source);
    switch (plan.kind) {
    case OpenKind::ignored:
        _status.show_message(QString("Not a folder, archive, model or dictionary: %1").arg(path), 6000);
        return;
    case OpenKind::folder: set_folder(path_text(plan.folder)); return;
    case OpenKind::model: {
        // With no folder open the comparison also counts as different. A failed open has already
        // shown its message box, so nothing more is said.
        if (_session.folder() != plan.folder && !set_folder(path_text(plan.folder), plan.file)) return;
        const std::vector<std::string>& dffs = _session.dffs();
        const auto found = std::find(dffs.begin(), dffs.end(), plan.file);
        if (found == dffs.end()) {
            _status.show_message(QString("Not a model of this folder: %1").arg(path), 6000);
            return;
        }
        const int index = int(found - dffs.begin());
        // Opening the folder with this model selected may already have loaded it, so it is loaded
        // only when another index is current or no model is there.
        if (index != _session.dff_index() || !_session.model()) _session.load_model(index);
        return;
    }
    case OpenKind::dictionary:
        if (_session.folder() != plan.folder && !set_folder(path_text(plan.folder))) return;
        apply_dictionary_file(plan.file);
        return;
    }
}

void Opener::apply_dictionary_file(const std::string& path) {
    const QString name = path_text(rw::file_name_of(path));
    const DictionaryAnswer answer = _session.ask_dictionary(path);
    switch (answer.kind) {
    case DictionaryAsk::apply: emit apply_row(answer.row); return;
    case DictionaryAsk::waits: return;
    case DictionaryAsk::not_in_folder:
        _status.show_message(QString("Not a dictionary of this folder: %1").arg(name), 6000);
        return;
    case DictionaryAsk::no_model: _status.show_message(QString("No model to apply %1 to").arg(name), 6000); return;
    case DictionaryAsk::not_ranked:
        _status.show_message(
            QString("%1 holds none of this model's textures; untick \"Only dictionaries matching this model\" to apply it")
                .arg(name),
            6000);
        return;
    }
}

}  // namespace kolvane
