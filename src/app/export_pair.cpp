// Copying the highlighted model and the applied dictionary into the Export folder.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "core/chain.h"
#include "core/constants.h"
#include "core/export_names.h"
#include "core/files.h"
#include "app/export_controller.h"
#include "session/folder_session.h"
#include "session/paths.h"
#include "app/name_dialog.h"

namespace kolvane {

namespace {

// Object names of the export dialog's fields, for export_names to read them back.
constexpr const char* NAME_FIELD = "exportName";
constexpr const char* SAME_BOX = "sameName";
constexpr const char* DFF_FIELD = "dffName";
constexpr const char* TXD_FIELD = "txdName";
constexpr const char* MERGE_BOX = "mergeDictionary";

// Whether a file can be made in the folder. Asked by making one: permission bits alone do not
// tell (root, access lists, a read-only mount, Windows folder rights).
bool folder_is_writable(const QString& dir) {
    // A missing folder, or a path that names a file, is refused here before the probe is tried.
    if (!QFileInfo(dir).isDir()) return false;
    // The X's are replaced with a unique ending, so the probe meets no existing file, and
    // QTemporaryFile deletes it again when it goes out of scope.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

}  // namespace

// Picks the path without touching the disk. The program's folder also wins when it is not writable
// but no documents folder is known; making the Export folder there then fails in _export_folder,
// where the user is told.
QString export_folder_for(const QString& program_dir, bool program_dir_writable, const QString& documents_dir) {
    if (program_dir_writable || documents_dir.isEmpty()) return QDir(program_dir).filePath(QStringLiteral("Export"));
    return QDir(documents_dir).filePath(QString::fromLatin1(kolvane::APP_NAME) + QStringLiteral(" Export"));
}

// The session is kept by reference and read anew at every export, so it must outlive this object.
// The window is the QObject parent and deletes the controller with itself.
ExportController::ExportController(QWidget* window, const FolderSession& session, QStatusBar* status)
    : QObject(window), _window(window), _session(session), _status(status) {}

// Static, so a value set here holds for every controller. An empty string means no override.
QString ExportController::app_root_override;
QString ExportController::documents_override;

// Makes the folder that export_folder only names. When nullopt comes back the user has already
// seen the reason, so the caller just returns.
std::optional<QString> ExportController::_export_folder() {
    const QString export_dir = export_folder();
    std::string reason;
    if (make_folder(path_bytes(export_dir), reason)) return export_dir;
    QMessageBox::warning(_window, kolvane::APP_NAME,
                         QString("Could not create the folder %1:\n%2")
                             .arg(QDir::toNativeSeparators(export_dir), QString::fromLocal8Bit(reason)));
    return std::nullopt;
}

QString ExportController::app_root() {
    if (!app_root_override.isEmpty()) return app_root_override;
    return QCoreApplication::applicationDirPath();
}

QString ExportController::documents_dir() {
    if (!documents_override.isEmpty()) return documents_override;
    // Qt gives an empty string when it cannot determine the location, and export_folder_for then
    // stays with the program's folder.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Each call probes the program's folder again by making a file in it, so the answer follows a
// change of rights while the program runs. The path is made absolute so that a relative root no
// longer depends on the working directory.
QString ExportController::export_folder() {
    const QString root = app_root();
    return QFileInfo(export_folder_for(root, folder_is_writable(root), documents_dir())).absoluteFilePath();
}

// With same_name the other two texts are ignored and one cleaned stem serves both files; otherwise
// each text is cleaned by itself, with default_name handed along both times. No folder is looked
// at, so a returned name may already be in use; export_selected_pair checks that.
std::pair<std::string, std::string> export_file_names(bool same_name, const std::string& name,
                                                      const std::string& dff_name, const std::string& txd_name,
                                                      const std::string& default_name) {
    if (same_name) {
        const std::string stem = clean_export_stem(name, default_name);
        return {numbered_file_name(stem, 1, ".dff"), numbered_file_name(stem, 1, ".txd")};
    }
    return {numbered_file_name(clean_export_stem(dff_name, default_name), 1, ".dff"),
            numbered_file_name(clean_export_stem(txd_name, default_name), 1, ".txd")};
}

// Only builds the dialog; export_names runs it and reads the fields back by object name. The
// widgets are children of the dialog and go when the returned pointer does.
std::unique_ptr<QDialog> ExportController::make_export_dialog(const std::string& default_name) {
    auto dialog = std::make_unique<QDialog>(_window);
    dialog->setWindowTitle("Export selected pair");
    const QString start = QString::fromStdString(default_name);

    auto* name = new QLineEdit(start, dialog.get());
    name->setObjectName(NAME_FIELD);
    auto* same = new QCheckBox("Use the same name for both files", dialog.get());
    same->setObjectName(SAME_BOX);
    // Ticked before toggled is connected, so the handler does not run for it, and the two fields
    // below have to be disabled by hand.
    same->setChecked(true);
    auto* dff_name = new QLineEdit(start, dialog.get());
    dff_name->setObjectName(DFF_FIELD);
    dff_name->setEnabled(false);
    auto* txd_name = new QLineEdit(start, dialog.get());
    txd_name->setObjectName(TXD_FIELD);
    txd_name->setEnabled(false);

    connect(name, &QLineEdit::textChanged, dialog.get(), [same, dff_name, txd_name](const QString& text) {
        // Once the box is unticked the two fields keep their own text, whatever is typed into
        // Name.
        if (!same->isChecked()) return;
        dff_name->setText(text);
        txd_name->setText(text);
    });
    // Checking the box again throws away what was typed into the two fields.
    connect(same, &QCheckBox::toggled, dialog.get(), [name, dff_name, txd_name](bool checked) {
        // Unticking only unlocks the fields: they start from the text mirrored so far, for example
        // "car" in both after "car" was typed as the name.
        dff_name->setEnabled(!checked);
        txd_name->setEnabled(!checked);
        if (!checked) return;
        dff_name->setText(name->text());
        txd_name->setText(name->text());
    });

    // As `export-pairs --merge-dictionary` writes it: one .txd that needs no other dictionary.
    auto* merge = new QCheckBox("Merge the textures other dictionaries lend into the .txd", dialog.get());
    merge->setObjectName(MERGE_BOX);
    merge->setToolTip("Writes the applied dictionary with the borrowed textures appended, byte for byte");

    auto* form = new QFormLayout();
    form->addRow("Name", name);
    form->addRow(QString(), same);
    form->addRow(".dff name", dff_name);
    form->addRow(".txd name", txd_name);
    form->addRow(QString(), merge);

    finish_name_dialog(dialog.get(), form);
    return dialog;
}

// Blocks until the dialog is closed and gives nullopt unless it was accepted.
std::optional<ExportController::PairNames> ExportController::export_names(const std::string& dff_path,
                                                                          const std::string& txd_path) {
    (void)txd_path;  // the default name comes from the model alone
    // Internal names count only for a model that read; default_export_name checks that.
    const std::string default_name = default_export_name(_session.model().get(), path_text(dff_path).toStdString());
    const std::unique_ptr<QDialog> dialog = make_export_dialog(default_name);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const auto text_of = [&](const char* field) {
        // findChild gives null for an unknown name and the result is used unchecked, so the names
        // must stay the ones make_export_dialog sets.
        return dialog->findChild<QLineEdit*>(field)->text().toStdString();
    };
    auto [dff, txd] = export_file_names(dialog->findChild<QCheckBox*>(SAME_BOX)->isChecked(), text_of(NAME_FIELD),
                                        text_of(DFF_FIELD), text_of(TXD_FIELD), default_name);
    return PairNames{std::move(dff), std::move(txd), dialog->findChild<QCheckBox*>(MERGE_BOX)->isChecked()};
}

// Runs its checks and questions first and writes last: apart from the folder itself, no exported
// file is written before copy_files_preserving, so every earlier return leaves the existing files
// as they were.
void ExportController::export_selected_pair() {
    const std::vector<std::string>& dffs = _session.dffs();
    const std::vector<std::string>& txd_order = _session.txd_order();
    const int dff_index = _session.dff_index();
    const int txd_index = _session.txd_index();
    // The sign is tested before the cast to an unsigned type. An index equal to the size is
    // refused too: with 3 models, 0 to 2 pass.
    if (dffs.empty() || dff_index < 0 || std::size_t(dff_index) >= dffs.size()) {
        QMessageBox::information(_window, kolvane::APP_NAME, "Select a model first.");
        return;
    }
    if (txd_order.empty() || txd_index < 0 || std::size_t(txd_index) >= txd_order.size()) {
        QMessageBox::information(_window, kolvane::APP_NAME, "Select a texture dictionary first.");
        return;
    }

    // Made before the dialog, so a cancelled export still leaves it in place.
    const auto folder = _export_folder();
    if (!folder) return;
    const QString export_dir = *folder;
    const std::string export_path = path_bytes(export_dir);
    std::string reason;

    // Copied, because the lists are references into the session and the dialog runs an event loop
    // in which they may change. The pair picked at the start is the one exported.
    const std::string dff_source = dffs[std::size_t(dff_index)];
    const std::string txd_source = txd_order[std::size_t(txd_index)];
    const auto names = export_names(dff_source, txd_source);
    if (!names) return;

    const QString dff_name = QString::fromStdString(names->dff);
    const QString txd_name = QString::fromStdString(names->txd);
    const std::string dff_target = export_path + "/" + path_bytes(dff_name);
    const std::string txd_target = export_path + "/" + path_bytes(txd_name);
    // The collision applied to the model goes along as STEM.col beside STEM.dff, as
    // kolvane-cli export-pairs writes it; none while another model is being read.
    const std::shared_ptr<const AppliedCollision> collision = _session.model_pending() ? nullptr : _session.collision();
    const bool with_col = collision && !collision->bytes.empty();
    // Cuts the four characters of ".dff": "car.dff" has 7, so the first 3 are kept and the result
    // is "car.col". The name must therefore end in that extension.
    const std::string col_name = with_col ? names->dff.substr(0, names->dff.size() - 4) + ".col" : std::string();
    const std::string col_target = export_path + "/" + path_bytes(QString::fromStdString(col_name));

    const auto could_not_export = [this](const QString& name, const std::string& why) {
        QMessageBox::warning(_window, kolvane::APP_NAME, QString("Could not export %1:\n%2").arg(name, path_text(why)));
    };
    // Has to keep the order of the jobs built below, model, dictionary, then collision, because
    // failure->job is used as an index into this list. It holds pointers to locals, which must
    // stay where they are.
    std::vector<std::pair<const std::string*, const std::string*>> targets{{&dff_target, &names->dff},
                                                                           {&txd_target, &names->txd}};
    if (with_col) targets.emplace_back(&col_target, &col_name);
    std::vector<std::string> existing;
    // All targets are checked before anything is asked, so one question covers every file that
    // would be replaced.
    for (const auto& [target, name] : targets) {
        const NameUse use = name_use(*target, reason);
        // A target whose state cannot be told ends the export, since it might be a file the user
        // was never asked about.
        if (use == NameUse::unknown) return could_not_export(QString::fromStdString(*name), reason);
        if (use == NameUse::taken) existing.push_back(*name);
    }
    if (!existing.empty()) {
        const auto answer = QMessageBox::question(_window, kolvane::APP_NAME, QString::fromStdString(replace_question(existing)),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }

    // Nothing to merge when the chain lends nothing: the dictionary is copied as it is.
    const TextureChain& chain = _session.chain();
    std::optional<MergedDictionary> merged;
    // The chain must begin with the dictionary being exported; one that belongs to another
    // dictionary would put the wrong textures into this .txd.
    if (names->merge && chain.first == txd_source && !chain.borrowed.empty()) {
        merged = merge_dictionary(chain);
        // A failed merge stops here, before any file is written, rather than falling back to the
        // plain copy.
        if (!merged->error.empty()) return could_not_export(txd_name, merged->error);
    }
    // All or nothing: a model without its dictionary is no export.
    std::vector<CopyJob> jobs = pair_copies(dff_source, dff_target, txd_source, txd_target, merged ? &*merged : nullptr);
    // The source path is left empty: this file comes from bytes in memory, not from a file on
    // disk.
    if (with_col) jobs.push_back({{}, col_target, &collision->bytes});
    if (const auto failure = copy_files_preserving(jobs))
        return could_not_export(QString::fromStdString(*targets[failure->job].second), failure->reason);

    // Reads, for example, "car.dff, car.txd (3 borrowed textures merged)", with ", car.col" added
    // when a collision went along.
    QString written = merged ? QString("%1, %2 (%3 borrowed textures merged)").arg(dff_name, txd_name).arg(merged->merged.size())
                             : dff_name + ", " + txd_name;
    if (with_col) written += ", " + QString::fromStdString(col_name);
    _status->showMessage(QString("Exported %1 to %2").arg(written, QDir::toNativeSeparators(export_dir)), 6000);
}

}  // namespace kolvane
