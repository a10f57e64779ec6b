/*
 * Builds controls that edit the Settings directly and are repainted from its signals, so the
 * Settings hold the only lasting copy of each value. A user's change goes from the control to a
 * Settings setter, which stores it and signals, and the signal brings every control showing that
 * value up to date. Since updating a control can itself notify, that return path is silenced, by a
 * flag for the background and by signal blockers for the check boxes. Each control gets its start
 * value before it is connected, so opening the dialog stores nothing.
 */
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>

#include "app/settings.h"
#include "theme/theme.h"

namespace kolvane {

namespace {

void paint_swatch(QPushButton* swatch, int red, int green, int blue) {
    // The rule selects by the object name that make_swatch gives, so a button with another name
    // would keep its look. The whole style sheet is replaced at each call.
    swatch->setStyleSheet(
        QString("QPushButton#swatch { background: rgb(%1, %2, %3); border: 1px solid %4; border-radius: 4px; "
                "padding: 0; }")
            .arg(red)
            .arg(green)
            .arg(blue)
            .arg(theme::BORDER));
}

QPushButton* make_swatch(QWidget* parent, const QString& tip) {
    auto* swatch = new QPushButton(parent);
    swatch->setObjectName("swatch");
    swatch->setFixedSize(42, 28);
    swatch->setToolTip(tip);
    return swatch;
}

// The controls of one background grid and the flag they share; they follow the settings, so a
// colour set anywhere else shows here too.
class BackgroundControls : public QObject {
public:
    // `owner` deletes this object, and the connections made with it as their context end with it.
    BackgroundControls(Settings& settings, QObject* owner) : QObject(owner), _settings(settings) {}

    // Indexed by channel: 0 red, 1 green, 2 blue. These and the swatch are filled in by
    // build_background_controls before background_changed is connected, because show_colour uses
    // them without a null check.
    std::array<QSlider*, 3> sliders{};
    std::array<QSpinBox*, 3> spins{};
    QPushButton* swatch = nullptr;

    void on_change(int index, int value) {
        if (_syncing) return;
        // The other two channels come from the settings, not from the controls. With 10, 20, 30
        // stored, on_change(1, 200) stores 10, 200, 30.
        Rgb rgb = _settings.appearance().background;
        rgb[std::size_t(index)] = value;
        _settings.set_background(rgb[0], rgb[1], rgb[2]);
    }

    // Setting a value notifies at once, inside the call; the flag keeps those notifications
    // from coming back into on_change.
    void show_colour(const Rgb& rgb) {
        {
            // When the colour goes from 10, 20, 30 to 40, 50, 60, the controls change one after
            // another, and without the flag each change would store and signal the colour again.
            // The inner block ends the silence before the swatch is painted.
            const Syncing syncing(_syncing);
            for (std::size_t i = 0; i < 3; ++i) sliders[i]->setValue(rgb[i]);
            for (std::size_t i = 0; i < 3; ++i) spins[i]->setValue(rgb[i]);
        }
        paint_swatch(swatch, rgb[0], rgb[1], rgb[2]);
    }

private:
    // Cleared on every way out, so a failure while setting a value cannot leave the controls
    // deaf to the user.
    class Syncing {
    public:
        explicit Syncing(bool& flag) : _flag(flag) { _flag = true; }
        ~Syncing() { _flag = false; }
        // A copy would clear the flag when it is destroyed, while the first guard is still meant
        // to hold it.
        Syncing(const Syncing&) = delete;
        Syncing& operator=(const Syncing&) = delete;

    private:
        bool& _flag;
    };

    // Held by reference, so the settings must outlive the controls.
    Settings& _settings;
    bool _syncing = false;
};

}  // namespace

QColor pick_colour(const ColourPicker& picker, const QColor& initial, QWidget* parent, const QString& title) {
    // An empty std::function tests as false and leads to the toolkit's dialog. Cancelling that
    // dialog gives an invalid QColor, the same answer a picker gives.
    return picker ? picker(initial, parent, title) : QColorDialog::getColor(initial, parent, title);
}

void pick_background_colour(Settings& settings, const ColourPicker& picker, QWidget* parent,
                            const std::function<void()>& after_pick) {
    const Rgb& rgb = settings.appearance().background;
    // The initial colour is copied into a QColor before the dialog runs, so a change of the
    // setting meanwhile does not alter it.
    const QColor chosen = pick_colour(picker, QColor(rgb[0], rgb[1], rgb[2]), parent, "Choose viewport background");
    if (!chosen.isValid()) return;
    settings.set_background(chosen.red(), chosen.green(), chosen.blue());
    if (after_pick) after_pick();
}

QGridLayout* build_background_controls(Settings& settings, const ColourPicker& picker, QWidget* picker_parent,
                                       QWidget* parent) {
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    // The cast gives both branches one type, as QWidget and QGridLayout do not convert to each
    // other. One of them always becomes the owner, so the controls are not leaked.
    auto* controls = new BackgroundControls(settings, parent != nullptr ? static_cast<QObject*>(parent) : grid);
    const Rgb& rgb = settings.appearance().background;

    const char* const letters[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        const auto channel = std::size_t(i);
        auto* letter = new QLabel(letters[i], parent);
        letter->setObjectName("rgbLabel");

        auto* slider = new QSlider(Qt::Horizontal, parent);
        // The range must come before the value: both kinds of control start with a maximum of 99,
        // which would cut a stored 200 down to 99.
        slider->setRange(0, 255);
        slider->setValue(rgb[channel]);

        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 255);
        spin->setValue(rgb[channel]);

        // Connected after the start values are set, so building the row changes nothing.
        QObject::connect(slider, &QSlider::valueChanged, controls, [controls, i](int value) { controls->on_change(i, value); });
        // Slider and spin box are not connected to each other. Moving the red slider to 40 calls
        // on_change(0, 40), the settings signal the new colour, and show_colour then sets the red
        // spin box to 40.
        QObject::connect(spin, &QSpinBox::valueChanged, controls, [controls, i](int value) { controls->on_change(i, value); });
        controls->sliders[channel] = slider;
        controls->spins[channel] = spin;

        grid->addWidget(letter, i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(spin, i, 2);
    }

    controls->swatch = make_swatch(parent, "Pick a viewport background colour");
    QObject::connect(controls->swatch, &QPushButton::clicked, controls,
                     [&settings, &picker, picker_parent] { pick_background_colour(settings, picker, picker_parent); });
    auto* reset = new QPushButton("Reset", parent);
    QObject::connect(reset, &QPushButton::clicked, controls, [&settings] {
        // Reset takes the same way as a picked colour, so the fallback is stored and the controls
        // follow through the signal.
        const Rgb fallback = fallback_background();
        settings.set_background(fallback[0], fallback[1], fallback[2]);
    });
    QObject::connect(&settings, &Settings::background_changed, controls, &BackgroundControls::show_colour);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(controls->swatch);
    row->addWidget(reset, 1);
    // Grid row 3 lies below the three channels, and the span of two columns puts the buttons under
    // the sliders and spin boxes, clear of the letters.
    grid->addLayout(row, 3, 1, 1, 2);

    // Painted once by hand, because show_colour runs only when the settings signal.
    paint_swatch(controls->swatch, rgb[0], rgb[1], rgb[2]);
    return grid;
}

SettingsDialog::SettingsDialog(Settings& settings, const ColourPicker& picker, QWidget* parent)
    : QDialog(parent), _settings(settings), _picker(picker) {
    setWindowTitle("Settings");

    // Shown as written: only the side panel's headings are upper-cased.
    auto* heading = new QLabel("Viewport background", this);
    heading->setObjectName("section");
    auto* body_heading = new QLabel("Vehicle body colours", this);
    body_heading->setObjectName("section");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in a button box, so pressing it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addLayout(build_background_controls(_settings, _picker, parent, this));
    column->addSpacing(6);
    column->addWidget(body_heading);
    column->addLayout(_build_body_controls());
    column->addSpacing(6);
    auto* drawing_heading = new QLabel("Textures and shine", this);
    drawing_heading->setObjectName("section");
    column->addWidget(drawing_heading);
    column->addLayout(_build_drawing_controls());
    column->addSpacing(6);
    column->addWidget(buttons);
}

// Two swatches: each opens the colour picker, and the chosen paint is applied and stored at once.
QGridLayout* SettingsDialog::_build_body_controls() {
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    const char* const labels[] = {"Primary", "Secondary"};
    for (int i = 0; i < 2; ++i) {
        // Returns a reference into the body it is given, so one helper serves both to read a paint
        // and to write it. Row 0 is the primary paint, row 1 the secondary.
        const auto paint_of = [i](BodyColours& body) -> rw::Rgba8& { return i == 0 ? body.primary : body.secondary; };
        auto* swatch = make_swatch(this, QString("Pick the %1 body colour of vehicles").arg(QString(labels[i]).toLower()));
        // Takes its own copy of the body, since paint_of needs one that is not const.
        const auto show = [swatch, paint_of](BodyColours body) {
            const rw::Rgba8& c = paint_of(body);
            paint_swatch(swatch, c[0], c[1], c[2]);
        };
        show(_settings.appearance().body);
        connect(&_settings, &Settings::body_changed, swatch, show);
        connect(swatch, &QPushButton::clicked, swatch, [this, i, paint_of] {
            // The pair is copied whole and one paint is replaced. Picking the secondary colour
            // thus hands set_body the primary as it was.
            BodyColours body = _settings.appearance().body;
            rw::Rgba8& paint = paint_of(body);
            const QString title = i == 0 ? "Choose the primary body colour" : "Choose the secondary body colour";
            const QColor chosen = pick_colour(_picker, QColor(paint[0], paint[1], paint[2]), parentWidget(), title);
            if (!chosen.isValid()) return;
            // The alpha is fixed at 255, so the paint is opaque whatever alpha the chosen colour
            // has.
            paint = {std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue()), 255};
            _settings.set_body(body);
        });
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        grid->addWidget(swatch, i, 1);
    }
    // The empty third column takes the spare width, which keeps labels and swatches together at
    // the left.
    grid->setColumnStretch(2, 1);
    return grid;
}

// Each box is stored at once and follows the setting, whoever changes it.
QVBoxLayout* SettingsDialog::_build_drawing_controls() {
    // Ties a box to the field it shows and the setter it calls. Both must belong to the same
    // setting, or the box would show one switch and store another.
    struct Switch {
        const char* object_name;
        const char* text;
        const char* tip;
        bool Appearance::*field;
        void (Settings::*set)(bool);
    };
    static const Switch switches[] = {
        {"borrowTextures", "Take missing textures from other dictionaries",
         "Names the applied dictionary lacks come from the next dictionaries in rank order that hold them",
         &Appearance::borrow_textures, &Settings::set_borrow_textures},
        {"standIns", "Stand-ins for the textures the game makes itself",
         "Number plates, tyres and the vehicle layers no folder holds, drawn by Kolvane", &Appearance::stand_ins,
         &Settings::set_stand_ins},
        {"shine", "Shine", "Reflections and highlights of the materials that store them", &Appearance::shine,
         &Settings::set_shine},
    };
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    for (const Switch& sw : switches) {
        auto* box = new QCheckBox(sw.text, this);
        box->setObjectName(sw.object_name);
        box->setToolTip(sw.tip);
        box->setChecked(_settings.appearance().*sw.field);
        // The setter pointer is copied into the lambda, which runs long after the loop variable is
        // gone.
        connect(box, &QCheckBox::toggled, this, [this, set = sw.set](bool on) { (_settings.*set)(on); });
        connect(&_settings, &Settings::drawing_changed, box, [this, box, field = sw.field] {
            // drawing_changed does not say which switch changed, so each box reads its own field
            // again. Ticking Shine calls set_shine, and its signal updates all three boxes; the
            // blocker keeps them from calling their setters in turn.
            const QSignalBlocker blocker(box);
            box->setChecked(_settings.appearance().*field);
        });
        column->addWidget(box);
    }
    return column;
}

}  // namespace kolvane
