// The Settings dialog: the viewport background (sliders, boxes, a swatch that opens the colour
// picker, Reset), the two body colours of vehicles, and check boxes for the dictionary chain,
// the stand-ins and the shine. Every change goes to the Settings at once,
// so closing has nothing to confirm or undo.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>

class QGridLayout;
class QVBoxLayout;
class QWidget;

namespace kolvane {

class Settings;

// Asks for a colour (initial colour, parent, title); an invalid answer means cancelled. Empty:
// the toolkit's modal colour dialog. Tests answer through one.
using ColourPicker = std::function<QColor(const QColor&, QWidget*, const QString&)>;

QColor pick_colour(const ColourPicker& picker, const QColor& initial, QWidget* parent, const QString& title);

// Asks for a background colour and stores it; `after_pick` runs only when one was chosen.
void pick_background_colour(Settings& settings, const ColourPicker& picker, QWidget* parent,
                            const std::function<void()>& after_pick = {});

// The background's rows of controls, following `settings` from the current colour; the swatch
// asks `picker` (read at each pick, so it must outlive the controls) over `picker_parent`. Without a parent the grid carries the controls' state until
// it is installed somewhere.
QGridLayout* build_background_controls(Settings& settings, const ColourPicker& picker, QWidget* picker_parent,
                                       QWidget* parent = nullptr);

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The colour picker opens over `parent`, the window; `picker` is read at each pick, so one
    // set after the dialog was made is the one asked.
    SettingsDialog(Settings& settings, const ColourPicker& picker, QWidget* parent = nullptr);

private:
    QGridLayout* _build_body_controls();
    QVBoxLayout* _build_drawing_controls();

    Settings& _settings;
    const ColourPicker& _picker;
};

}  // namespace kolvane
