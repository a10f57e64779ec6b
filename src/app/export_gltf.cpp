// Writing the model on show, with the dictionary applied to it, as a .glb into Export beside
// the program. The file is built and written on a worker thread; the controller only asks and
// tells.
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <new>

#include "gltf/glb.h"
#include "core/constants.h"
#include "core/export_names.h"
#include "core/files.h"
#include "core/listing.h"
#include "app/export_controller.h"
#include "session/folder_session.h"
#include "session/paths.h"
#include "app/name_dialog.h"

namespace kolvane {

namespace {

// make_gltf_dialog sets this object name and export_gltf finds the field by it; the lookup's
// result is used straight away, so both must keep to the same constant.
constexpr const char* GLTF_NAME_FIELD = "gltfName";

struct GltfOutcome {
    std::string error;  // empty: written
};

// Builds the whole .glb in memory before touching the target, so a model that fails to build
// leaves an existing file as it was.
GltfOutcome write_glb_file(const ModelPtr& model, const TextureDictPtr& dict, const GlbOptions& options,
                           const std::string& target) {
    const Glb glb = build_glb(*model, dict.get(), options);
    if (!glb.error.empty()) return {glb.error};
    // The job has an empty source; its content comes from glb.bytes through a pointer, so glb must
    // stay alive until the copy returns.
    CopyJob job{{}, target};
    job.bytes = &glb.bytes;
    if (const auto failure = copy_files_preserving({job})) return {failure->reason};
    return {};
}

// Runs on the worker: both records are immutable and shared, the rest is copied in. Nothing may
// leave it as an exception, which the hand-over would throw again on the GUI thread: a model too
// large for the memory left fails its file, not the program.
GltfOutcome write_gltf(const ModelPtr& model, const TextureDictPtr& dict, const GlbOptions& options,
                       const std::string& target) {
    // bad_alloc derives from std::exception, so its handler has to come first to give the fixed
    // text.
    try {
        return write_glb_file(model, dict, options, target);
    } catch (const std::bad_alloc&) {
        return {"out of memory"};
    } catch (const std::exception& e) {
        return {e.what()};
    }
}

}  // namespace

std::unique_ptr<QDialog> ExportController::make_gltf_dialog(const std::string& default_name) {
    auto dialog = std::make_unique<QDialog>(_window);
    dialog->setWindowTitle("Export as glTF");
    auto* name = new QLineEdit(QString::fromStdString(default_name), dialog.get());
    name->setObjectName(GLTF_NAME_FIELD);
    auto* form = new QFormLayout();
    form->addRow("Name", name);
    finish_name_dialog(dialog.get(), form);
    return dialog;
}

// Runs on the GUI thread and hands the work over in its last line. Each early return comes before
// gltf_export_running(true), so a cancelled or refused export never leaves listeners waiting for
// the matching false.
void ExportController::export_gltf(const ViewState& shown) {
    const std::vector<std::string>& dffs = _session.dffs();
    const int dff_index = _session.dff_index();
    const ModelPtr model = _session.model();
    if (dffs.empty() || dff_index < 0 || std::size_t(dff_index) >= dffs.size()) {
        QMessageBox::information(_window, kolvane::APP_NAME, "Select a model first.");
        return;
    }
    // Copied, since dffs refers to the session's own list and the dialogs below run event loops
    // before the path is last used.
    const std::string dff_source = dffs[std::size_t(dff_index)];
    if (!model || !model->error.empty()) {
        const QString why = model ? path_text(model->error) : QString("the model has not been read");
        QMessageBox::warning(_window, kolvane::APP_NAME,
                             QString("Could not export %1 as glTF:\n%2").arg(path_text(rw::file_name_of(dff_source)), why));
        return;
    }
    const auto folder = _export_folder();
    // _export_folder has already shown its warning.
    if (!folder) return;

    const std::string default_name = default_export_name(model.get(), path_text(dff_source).toStdString());
    const std::unique_ptr<QDialog> dialog = make_gltf_dialog(default_name);
    if (dialog->exec() != QDialog::Accepted) return;
    const std::string typed = dialog->findChild<QLineEdit*>(GLTF_NAME_FIELD)->text().toStdString();
    const std::string stem = clean_export_stem(typed, default_name);
    const QString name = QString::fromStdString(numbered_file_name(stem, 1, ".glb"));
    const std::string target = path_bytes(QDir(*folder).filePath(name));

    std::string reason;
    // Checked before the worker starts, because the answers need message boxes on the GUI thread.
    // A name whose state is unknown stops the export; a taken one needs a Yes, and closing the
    // question counts as No.
    const NameUse use = name_use(target, reason);
    // Captures no local by reference, because the finished handler keeps a copy that runs after
    // export_gltf has returned.
    const auto could_not_export = [this](const QString& file, const QString& why) {
        QMessageBox::warning(_window, kolvane::APP_NAME, QString("Could not export %1:\n%2").arg(file, why));
    };
    if (use == NameUse::unknown) return could_not_export(name, path_text(reason));
    if (use == NameUse::taken) {
        const auto answer = QMessageBox::question(_window, kolvane::APP_NAME,
                                                  QString::fromStdString(replace_question({name.toStdString()})),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }

    GlbOptions options;
    options.name = stem;
    options.up_axis = shown.up_axis;
    options.place = _session.place_options();  // the parts and body colours the view shows
    emit gltf_export_running(true);
    _status->showMessage(QString("Exporting %1 ...").arg(name));
    auto* watcher = new QFutureWatcher<GltfOutcome>(this);
    // Connected before setFuture, so even a very quick job is noticed. The name, folder and error
    // helper are captured by value for the same late call.
    connect(watcher, &QFutureWatcher<GltfOutcome>::finished, this, [this, watcher, name, could_not_export, folder] {
        const GltfOutcome outcome = watcher->result();
        // The watcher is still emitting its own signal here, so its deletion waits for the event
        // loop; the outcome was copied out first.
        watcher->deleteLater();
        emit gltf_export_running(false);
        _status->clearMessage();
        if (!outcome.error.empty()) {
            could_not_export(name, path_text(outcome.error));
        } else {
            _status->showMessage(QString("Exported %1 to %2").arg(name, QDir::toNativeSeparators(*folder)), 6000);
        }
        emit gltf_export_finished();
    });
    // run copies its arguments, so the shared pointers keep the model and dictionary alive even if
    // the session moves on to another model meanwhile.
    watcher->setFuture(QtConcurrent::run(write_gltf, model, shown.texdict, options, target));
}

}  // namespace kolvane
