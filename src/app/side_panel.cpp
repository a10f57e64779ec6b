/*
 * Lays out the lists, buttons and view choices in one fixed-width column and keeps no model data
 * of its own. What the user does leaves as signals: a picked row, a Command, an axis or the
 * matching filter. The owner answers through the show, select and set calls. Those that fill or
 * select in the lists or check a button block signals, so the owner's update does not come back as
 * a user's pick. Every button is made by _command_button, which registers it by Command for the
 * later calls.
 */
#include "app/side_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <iterator>

namespace kolvane {

namespace {

// The box's first entry; every other entry is an axis's own text.
constexpr const char* AUTO_AXIS = "Auto";

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

void fill(QListWidget* list, const QStringList& rows) {
    // Clearing drops the current row, which the list would report. No row is selected afterwards,
    // so the caller follows with select_model or select_dictionary.
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(rows);
}

QStringList rows_of(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

}  // namespace

// The sections are built top to bottom in display order. All the widget pointers are set by the
// time the constructor ends, which is why the other methods use them without a null check.
SidePanel::SidePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("panel");
    setFixedWidth(330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    _build_models(column);
    column->addSpacing(12);
    _build_dictionaries(column);
    column->addSpacing(12);
    _build_exports(column);
    column->addSpacing(12);
    _build_view(column);
}

void SidePanel::_build_models(QVBoxLayout* column) {
    column->addWidget(_section("Models"), 0);
    _models = _picking_list("models", &SidePanel::model_picked);
    // Only the two lists have a stretch of 1, so they share the spare height equally while the
    // rest keeps its own.
    column->addWidget(_models, 1);
    QHBoxLayout* row = _nav(Command::PrevModel, Command::NextModel);
    row->addWidget(_command_button(Command::Gallery));
    column->addLayout(row);
}

void SidePanel::_build_dictionaries(QVBoxLayout* column) {
    _dictionary_header = _section("Texture dictionaries");
    // Replaces the name "section" that _section gave, so this label can be found and styled apart
    // from the other headings.
    _dictionary_header->setObjectName("dictionaryHeader");
    column->addWidget(_dictionary_header, 0);
    _dictionaries = _picking_list("dictionaries", &SidePanel::dictionary_picked);
    column->addWidget(_dictionaries, 1);
    column->addLayout(_nav(Command::PrevDict, Command::NextDict));
}

void SidePanel::_build_exports(QVBoxLayout* column) {
    column->addWidget(_section("Export"), 0);
    QPushButton* pair = _command_button(Command::ExportPair);
    pair->setObjectName("primary");
    QPushButton* gltf = _command_button(Command::ExportGltf);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(pair, 1);
    row->addWidget(gltf, 1);
    column->addLayout(row);
}

void SidePanel::_build_view(QVBoxLayout* column) {
    column->addWidget(_section("View"), 0);
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    const Command views[] = {Command::ViewFront, Command::ViewBack, Command::ViewLeft,
                             Command::ViewRight, Command::ViewTop,  Command::ViewIso};
    int k = 0;
    for (Command view : views) {
        // Three buttons to a row: the fifth, k = 4, lands in row 1, column 1.
        grid->addWidget(_command_button(view, " "), k / 3, k % 3);
        ++k;
    }
    // The textures strip's button names its key in its tip only: the label stays short.
    QPushButton* textures = _command_button(Command::TexturesPanel);
    textures->setText(text_of(command_row(Command::TexturesPanel).label));
    // k is 6 after the loop, so this button fills row 2 across all three columns, and the four
    // toggles and commands below take rows 3 and 4. Adding a view above moves them down only once
    // a new row of three begins.
    grid->addWidget(textures, k / 3, 0, 1, 3);
    grid->addWidget(_command_button(Command::AllParts, " "), k / 3 + 1, 0, 1, 1);
    grid->addWidget(_command_button(Command::VertexColours, " "), k / 3 + 1, 1, 1, 2);
    grid->addWidget(_command_button(Command::Collision, " "), k / 3 + 2, 0, 1, 1);
    grid->addWidget(_command_button(Command::NextCollision, " "), k / 3 + 2, 1, 1, 2);
    column->addLayout(grid, 0);

    auto* up_row = new QHBoxLayout();
    up_row->setSpacing(6);
    up_row->addWidget(_section("Up axis"));
    _up_axis = new QComboBox(this);
    _up_axis->setObjectName("upAxis");
    _up_axis->addItem(AUTO_AXIS);
    for (UpAxis axis : {UpAxis::z, UpAxis::y, UpAxis::x}) _up_axis->addItem(text_of(kolvane::up_axis_text(axis)));
    up_row->addWidget(_up_axis, 1);
    // Connected after the entries are in, because the first one added becomes current and would be
    // signalled as a change.
    connect(_up_axis, &QComboBox::currentTextChanged, this, &SidePanel::up_axis_changed);
    column->addLayout(up_row, 0);

    _only_matching = new QCheckBox("Only dictionaries matching this model", this);
    _only_matching->setObjectName("onlyMatching");
    _only_matching->setChecked(true);
    // Connected after the box is ticked, so the starting state is not signalled.
    connect(_only_matching, &QCheckBox::stateChanged, this, &SidePanel::only_matching_changed);
    column->addWidget(_only_matching, 0);
}

// `picked` is one of the panel's signals. A signal is an ordinary member function, so calling it
// through the pointer emits it, and both lists can share this code.
QListWidget* SidePanel::_picking_list(const char* name, void (SidePanel::*picked)(int)) {
    auto* list = new QListWidget(this);
    list->setObjectName(name);
    // Rows of one line each: the list need not measure every row of a folder of many thousands.
    list->setUniformItemSizes(true);
    connect(list, &QListWidget::currentRowChanged, this, [this, picked](int row) {
        // The list reports -1 when no row is current, and that is not a pick.
        if (row >= 0) emit(this->*picked)(row);
    });
    return list;
}

QLabel* SidePanel::_section(const QString& text) {
    // Upper-cased here only. A text given later to set_dictionary_header is shown as it comes.
    auto* label = new QLabel(text.toUpper(), this);
    label->setObjectName("section");
    return label;
}

QHBoxLayout* SidePanel::_nav(Command prev_command, Command next_command) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(_command_button(prev_command));
    row->addWidget(_command_button(next_command));
    return row;
}

QPushButton* SidePanel::_command_button(Command command, const char* gap) {
    const CommandRow& row = command_row(command);
    auto* button = new QPushButton(QString::fromStdString(with_key(row.label, command, gap)), this);
    button->setToolTip(QString::fromStdString(with_key(row.tip, command)));
    // Only toggle commands can be checked; on the other buttons set_checked has no effect.
    button->setCheckable(row.toggle);
    // The parameter hides the signal of the same name, hence `this->`. clicked comes from a click
    // and not from setChecked, so set_checked cannot issue a command.
    connect(button, &QPushButton::clicked, this, [this, command] { emit this->command(command); });
    // One button is kept per command. A second one for the same command would take its place here,
    // and the first would no longer be updated.
    _buttons[command] = button;
    return button;
}

void SidePanel::show_models(const QStringList& rows) { fill(_models, rows); }

void SidePanel::select_model(int row) {
    // The owner already knows this row, and without the blocker it would return as model_picked.
    const QSignalBlocker block(_models);
    _models->setCurrentRow(row);
}

void SidePanel::show_dictionaries(const QStringList& rows) { fill(_dictionaries, rows); }

void SidePanel::select_dictionary(int row) {
    const QSignalBlocker block(_dictionaries);
    _dictionaries->setCurrentRow(row);
}

void SidePanel::set_dictionary_header(const QString& text) { _dictionary_header->setText(text); }

void SidePanel::set_dictionaries_enabled(bool enabled) { _dictionaries->setEnabled(enabled); }

void SidePanel::set_checked(Command command, bool checked) {
    // A command without a button makes at() throw, here and in the two methods below, so these may
    // be called only for commands the panel shows.
    QPushButton* button = _buttons.at(command);
    const QSignalBlocker block(button);
    button->setChecked(checked);
}

void SidePanel::set_command_text(Command command, const std::string& text) {
    // Takes the bare label, since with_key is applied again. The gap is a space, whatever gap the
    // button was built with.
    _buttons.at(command)->setText(QString::fromStdString(with_key(text, command, " ")));
}

void SidePanel::set_command_enabled(Command command, bool enabled) { _buttons.at(command)->setEnabled(enabled); }

QStringList SidePanel::model_rows() const { return rows_of(_models); }
int SidePanel::model_row() const { return _models->currentRow(); }
QStringList SidePanel::dictionary_rows() const { return rows_of(_dictionaries); }
int SidePanel::dictionary_row() const { return _dictionaries->currentRow(); }
bool SidePanel::dictionaries_enabled() const { return _dictionaries->isEnabled(); }
QString SidePanel::dictionary_header() const { return _dictionary_header->text(); }

// Nothing is blocked here or in set_only_matching, so a real change is signalled just as when the
// user makes it. A text that is not in the box changes nothing.
void SidePanel::pick_up_axis(const QString& text) { _up_axis->setCurrentText(text); }
void SidePanel::set_only_matching(bool only) { _only_matching->setChecked(only); }

// The entries carry no data, so the choice is parsed from the text shown. The texts _build_view
// adds must therefore stay ones parse_up_axis can tell apart.
std::optional<UpAxis> SidePanel::up_axis_choice() const { return parse_up_axis(_up_axis->currentText().toStdString()); }
QString SidePanel::up_axis_text() const { return _up_axis->currentText(); }
bool SidePanel::only_matching() const { return _only_matching->isChecked(); }

const QPushButton* SidePanel::button(Command command) const {
    const auto found = _buttons.find(command);
    // Null for a command without a button, where the setters above would throw.
    return found == _buttons.end() ? nullptr : found->second;
}

}  // namespace kolvane
