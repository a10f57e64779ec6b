// The viewport background: the stored colour and the Settings dialog that changes it.
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVariant>
#include <array>

#include "render/thumbnail_service.h"
#include "theme/theme.h"
#include "app/gallery_window.h"
#include "app/main_window.h"

namespace kolvane {

namespace {

// The controls of one opening of the dialog and the flag they share. Owned by the dialog, so
// they go with it; the next opening builds new ones from the window's current colour.
class BackgroundControls : public QObject {
public:
    BackgroundControls(MainWindow* window, QObject* owner) : QObject(owner), _window(window) {}

    std::array<QSlider*, 3> sliders{};
    std::array<QSpinBox*, 3> spins{};
    QPushButton* swatch = nullptr;

    void on_change(int index, int value) {
        if (_syncing) return;
        Rgb rgb = _window->background_rgb();
        rgb[std::size_t(index)] = value;
        _window->set_background_rgb(rgb[0], rgb[1], rgb[2]);
        set_controls(_window->background_rgb());
        update_swatch();
    }

    // Setting a value notifies at once, inside the call; the flag keeps those notifications
    // from coming back into on_change.
    void set_controls(const Rgb& rgb) {
        const Syncing syncing(_syncing);
        for (std::size_t i = 0; i < 3; ++i) sliders[i]->setValue(rgb[i]);
        for (std::size_t i = 0; i < 3; ++i) spins[i]->setValue(rgb[i]);
    }

    void update_swatch() {
        const Rgb& rgb = _window->background_rgb();
        swatch->setStyleSheet(
            QString("QPushButton#swatch { background: rgb(%1, %2, %3); border: 1px solid %4; border-radius: 4px; "
                    "padding: 0; }")
                .arg(rgb[0])
                .arg(rgb[1])
                .arg(rgb[2])
                .arg(theme::BORDER));
    }

    void reset_colour() {
        const Rgb fallback = fallback_background();
        _window->set_background_rgb(fallback[0], fallback[1], fallback[2]);
        set_controls(_window->background_rgb());
        update_swatch();
    }

private:
    // Cleared on every way out, so a failure while setting a value cannot leave the controls
    // deaf to the user.
    class Syncing {
    public:
        explicit Syncing(bool& flag) : _flag(flag) { _flag = true; }
        ~Syncing() { _flag = false; }
        Syncing(const Syncing&) = delete;
        Syncing& operator=(const Syncing&) = delete;

    private:
        bool& _flag;
    };

    MainWindow* _window;
    bool _syncing = false;
};

}  // namespace

Rgb MainWindow::_load_background_rgb() const {
    const QVariant stored = _settings->value("viewportBackground");
    std::optional<std::string> text;
    if (stored.userType() == QMetaType::QStringList) {
        // Typed into the settings file without quotes, the text comes back split at its commas.
        text = stored.toStringList().join(',').toStdString();
    } else if (stored.isValid()) {
        text = stored.toString().toStdString();
    }
    return parse_background(text);
}

void MainWindow::set_background_rgb(double red, double green, double blue) {
    _background_rgb = clamp_background(red, green, blue);
    _settings->setValue("viewportBackground", QString::fromStdString(format_background(_background_rgb)));
    _view->set_background_rgb(_background_rgb[0], _background_rgb[1], _background_rgb[2]);
    if (_gallery != nullptr) _gallery->set_placeholder_colour(QColor(_background_rgb[0], _background_rgb[1], _background_rgb[2]));
    if (_thumbnails != nullptr && _thumbnails->options().background != _background_rgb) _background_settle->start();
}

void MainWindow::_redraw_thumbnails_in_background() {
    if (_thumbnails == nullptr || _thumbnails->options().background == _background_rgb) return;
    _thumbnails->set_background(_background_rgb);
    _gallery->clear_thumbnails();
}

std::unique_ptr<QDialog> MainWindow::make_settings_dialog() {
    auto dialog = std::make_unique<QDialog>(this);
    dialog->setWindowTitle("Settings");

    // Shown as written: only the side panel's headings are upper-cased.
    auto* heading = new QLabel("Viewport background", dialog.get());
    heading->setObjectName("section");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
    connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);

    auto* column = new QVBoxLayout(dialog.get());
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addLayout(build_background_controls(dialog.get()));
    column->addSpacing(6);
    auto* body_heading = new QLabel("Vehicle body colours", dialog.get());
    body_heading->setObjectName("section");
    column->addWidget(body_heading);
    column->addLayout(_build_body_controls(dialog.get()));
    column->addSpacing(6);
    column->addWidget(buttons);
    return dialog;
}

// Every change is applied and stored as it happens, so closing has nothing to confirm or undo.
void MainWindow::show_settings() {
    const std::unique_ptr<QDialog> dialog = make_settings_dialog();
    dialog->exec();
}

QGridLayout* MainWindow::build_background_controls(QWidget* parent) {
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    // Without a parent the grid carries the controls' state until it is installed somewhere.
    auto* controls = new BackgroundControls(this, parent != nullptr ? static_cast<QObject*>(parent) : grid);

    const char* const letters[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        const auto channel = std::size_t(i);
        auto* letter = new QLabel(letters[i], parent);
        letter->setObjectName("rgbLabel");

        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setRange(0, 255);
        slider->setValue(_background_rgb[channel]);

        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 255);
        spin->setValue(_background_rgb[channel]);

        // Connected after the start values are set, so building the row changes nothing.
        connect(slider, &QSlider::valueChanged, controls, [controls, i](int value) { controls->on_change(i, value); });
        connect(spin, &QSpinBox::valueChanged, controls, [controls, i](int value) { controls->on_change(i, value); });
        controls->sliders[channel] = slider;
        controls->spins[channel] = spin;

        grid->addWidget(letter, i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(spin, i, 2);
    }

    auto* swatch = new QPushButton(parent);
    swatch->setObjectName("swatch");
    swatch->setFixedSize(42, 28);
    swatch->setToolTip("Pick a viewport background colour");
    controls->swatch = swatch;
    connect(swatch, &QPushButton::clicked, controls, [this, controls] {
        const QPointer<BackgroundControls> alive(controls);
        pick_background_colour([this, alive] {
            if (alive == nullptr) return;
            alive->set_controls(_background_rgb);
            alive->update_swatch();
        });
    });

    auto* reset = new QPushButton("Reset", parent);
    connect(reset, &QPushButton::clicked, controls, [controls] { controls->reset_colour(); });

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(swatch);
    row->addWidget(reset, 1);
    grid->addLayout(row, 3, 1, 1, 2);

    controls->update_swatch();
    return grid;
}

BodyColours MainWindow::_load_body_colours() const {
    const BodyColours defaults;
    const auto load = [&](const char* key, const rw::Rgba8& fallback) {
        const QVariant stored = _settings->value(key);
        std::optional<std::string> text;
        if (stored.userType() == QMetaType::QStringList)
            text = stored.toStringList().join(',').toStdString();
        else if (stored.isValid())
            text = stored.toString().toStdString();
        const Rgb rgb = parse_rgb(text, {fallback[0], fallback[1], fallback[2]});
        return rw::Rgba8{std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2]), 255};
    };
    return {load("bodyPrimary", defaults.primary), load("bodySecondary", defaults.secondary)};
}

// Two swatches: each opens the colour picker, and the chosen paint is applied and stored at once.
QGridLayout* MainWindow::_build_body_controls(QWidget* parent) {
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    const auto style = [](QPushButton* swatch, const rw::Rgba8& c) {
        swatch->setStyleSheet(QString("QPushButton#swatch { background: rgb(%1, %2, %3); border: 1px solid %4; "
                                      "border-radius: 4px; padding: 0; }")
                                  .arg(c[0])
                                  .arg(c[1])
                                  .arg(c[2])
                                  .arg(theme::BORDER));
    };
    const char* const labels[] = {"Primary", "Secondary"};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(labels[i], parent);
        auto* swatch = new QPushButton(parent);
        swatch->setObjectName("swatch");
        swatch->setFixedSize(42, 28);
        swatch->setToolTip(QString("Pick the %1 body colour of vehicles").arg(QString(labels[i]).toLower()));
        style(swatch, i == 0 ? _session->place_options().body.primary : _session->place_options().body.secondary);
        connect(swatch, &QPushButton::clicked, swatch, [this, i, swatch, style] {
            BodyColours body = _session->place_options().body;
            rw::Rgba8& paint = i == 0 ? body.primary : body.secondary;
            const QColor initial(paint[0], paint[1], paint[2]);
            const QString title = i == 0 ? "Choose the primary body colour" : "Choose the secondary body colour";
            const QColor chosen = _colour_picker ? _colour_picker(initial, this, title) : QColorDialog::getColor(initial, this, title);
            if (!chosen.isValid()) return;
            paint = {std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue()), 255};
            set_body_colours(body.primary, body.secondary);
            style(swatch, paint);
        });
        grid->addWidget(label, i, 0);
        grid->addWidget(swatch, i, 1);
    }
    grid->setColumnStretch(2, 1);
    return grid;
}

void MainWindow::set_colour_picker(std::function<QColor(const QColor&, QWidget*, const QString&)> picker) {
    _colour_picker = std::move(picker);
}

void MainWindow::pick_background_colour(std::function<void()> after_pick) {
    const QColor initial(_background_rgb[0], _background_rgb[1], _background_rgb[2]);
    const QString title = "Choose viewport background";
    const QColor chosen = _colour_picker ? _colour_picker(initial, this, title) : QColorDialog::getColor(initial, this, title);
    if (!chosen.isValid()) return;
    set_background_rgb(chosen.red(), chosen.green(), chosen.blue());
    if (after_pick) after_pick();
}

}  // namespace kolvane
