// The window's side panel: the folder's models, the ranked dictionaries, the exports, the view's
// buttons and the up axis. It shows what the window hands it and tells of the user's picks and
// commands through signals; it keeps no state of the folder or the view of its own.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "core/camera.h"
#include "core/commands.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace kolvane {

class SidePanel : public QWidget {
    Q_OBJECT
public:
    explicit SidePanel(QWidget* parent = nullptr);

    // What the window shows; none of these calls sends a signal.
    void show_models(const QStringList& rows);
    void select_model(int row);
    void show_dictionaries(const QStringList& rows);
    void select_dictionary(int row);
    void set_dictionary_header(const QString& text);
    // The list is disabled while the model on show failed: a click would highlight a row that
    // is not the applied one.
    void set_dictionaries_enabled(bool enabled);
    // A toggle command's button (Textures, All parts) checked or not.
    void set_checked(Command command, bool checked);
    // A command button's text, its key added: "Colours: day (V)".
    void set_command_text(Command command, const std::string& text);
    void set_command_enabled(Command command, bool enabled);

    // As the user picks them: the signals follow.
    void pick_up_axis(const QString& text);
    void set_only_matching(bool only);

    // Read-only views of what the panel shows.
    QStringList model_rows() const;
    int model_row() const;
    QStringList dictionary_rows() const;
    int dictionary_row() const;
    bool dictionaries_enabled() const;
    QString dictionary_header() const;
    // The axis picked in the box; nothing for "Auto".
    std::optional<UpAxis> up_axis_choice() const;
    QString up_axis_text() const;
    bool only_matching() const;
    // A command's button, for reading its text and state.
    const QPushButton* button(Command command) const;

signals:
    void command(Command command);
    void model_picked(int row);
    void dictionary_picked(int row);
    void up_axis_changed();
    void only_matching_changed();

private:
    QLabel* _section(const QString& text);
    // A list of one-line rows whose picks by the user go out through `picked`.
    QListWidget* _picking_list(const char* name, void (SidePanel::*picked)(int));
    // A push button labelled from the command's row, with its key after `gap`, running it.
    QPushButton* _command_button(Command command, const char* gap = "  ");
    QHBoxLayout* _nav(Command prev_command, Command next_command);
    void _build_models(QVBoxLayout* column);
    void _build_dictionaries(QVBoxLayout* column);
    void _build_exports(QVBoxLayout* column);
    void _build_view(QVBoxLayout* column);

    QListWidget* _models = nullptr;
    QLabel* _dictionary_header = nullptr;
    QListWidget* _dictionaries = nullptr;
    QComboBox* _up_axis = nullptr;
    QCheckBox* _only_matching = nullptr;
    std::map<Command, QPushButton*> _buttons;
};

}  // namespace kolvane
