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
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVariant>
#include <array>

#include "render/thumbnail_service.h"
#include "theme/theme.h"
#include "app/gallery_window.h"
#include "app/main_window.h"

#include "render/thumbnail_service.h"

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
        Rgb rgb = _window->background_rgb;
        rgb[std::size_t(index)] = value;
        _window->set_background_rgb(rgb[0], rgb[1], rgb[2]);
        set_controls(_window->background_rgb);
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
        const Rgb& rgb = _window->background_rgb;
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
        set_controls(_window->background_rgb);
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
    const QVariant stored = settings->value("viewportBackground");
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
    background_rgb = clamp_background(red, green, blue);
    settings->setValue("viewportBackground", QString::fromStdString(format_background(background_rgb)));
    view->set_background_rgb(background_rgb[0], background_rgb[1], background_rgb[2]);
    if (gallery != nullptr) gallery->set_placeholder_colour(QColor(background_rgb[0], background_rgb[1], background_rgb[2]));
    if (thumbnails != nullptr && thumbnails->options().background != background_rgb) {
        thumbnails->set_background(background_rgb);
        gallery->clear_thumbnails();
    }
}

std::unique_ptr<QDialog> MainWindow::_make_settings_dialog() {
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
    column->addLayout(_build_background_controls(dialog.get()));
    column->addSpacing(6);
    column->addWidget(buttons);
    return dialog;
}

// Every change is applied and stored as it happens, so closing has nothing to confirm or undo.
void MainWindow::show_settings() {
    const std::unique_ptr<QDialog> dialog = _make_settings_dialog();
    dialog->exec();
}

QGridLayout* MainWindow::_build_background_controls(QWidget* parent) {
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
        slider->setValue(background_rgb[channel]);

        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 255);
        spin->setValue(background_rgb[channel]);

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
            alive->set_controls(background_rgb);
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

void MainWindow::pick_background_colour(std::function<void()> after_pick) {
    const QColor initial(background_rgb[0], background_rgb[1], background_rgb[2]);
    const QString title = "Choose viewport background";
    const QColor chosen = colour_picker ? colour_picker(initial, this, title) : QColorDialog::getColor(initial, this, title);
    if (!chosen.isValid()) return;
    set_background_rgb(chosen.red(), chosen.green(), chosen.blue());
    if (after_pick) after_pick();
}

}  // namespace kolvane
