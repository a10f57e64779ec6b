// The background setting seen from the window: the Settings dialog's controls, the swatch, the
// store and the viewport must agree after every kind of change. Each window gets its own
// settings file in a temporary directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace {

using namespace kolvane;

// The controls of one Settings dialog, found the way a user sees them.
struct Controls {
    // The tests index both lists by channel, 0 for R, 1 for G and 2 for B, which relies on
    // findChildren handing the widgets back in the order they were added. A constructor cannot use
    // ASSERT, so a wrong count is only recorded and the loop below bounds itself by both list
    // sizes.
    explicit Controls(QDialog& dialog) {
        const auto all_sliders = dialog.findChildren<QSlider*>();
        const auto all_spins = dialog.findChildren<QSpinBox*>();
        EXPECT_EQ(all_sliders.size(), 3);
        EXPECT_EQ(all_spins.size(), 3);
        for (int i = 0; i < 3 && i < all_sliders.size() && i < all_spins.size(); ++i) {
            sliders.push_back(all_sliders[i]);
            spins.push_back(all_spins[i]);
        }
        swatch = dialog.findChild<QPushButton*>("swatch");
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            // Reset is found by its caption, while the swatch, which shows no text, is found by
            // its object name.
            if (button->text() == "Reset") reset = button;
        }
        EXPECT_NE(swatch, nullptr);
        EXPECT_NE(reset, nullptr);
    }
    std::vector<QSlider*> sliders;
    std::vector<QSpinBox*> spins;
    QPushButton* swatch = nullptr;
    QPushButton* reset = nullptr;
};

// The swatch test compares the whole sheet as text, so a change of spacing or border in the
// window's own string has to be repeated here.
QString swatch_sheet(int r, int g, int b) {
    return QString("QPushButton#swatch { background: rgb(%1, %2, %3); border: 1px solid #2E3239; border-radius: 4px; "
                   "padding: 0; }")
        .arg(r)
        .arg(g)
        .arg(b);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        store = std::make_unique<QSettings>(_dir.filePath("kolvane.ini"), QSettings::IniFormat);
        // The window works on a raw pointer to the store and does not own it, so the store has to
        // be created first and destroyed last.
        window = std::make_unique<MainWindow>(QString(), store.get());
    }
    void TearDown() override {
        // The window goes first because it still holds the pointer to the store; the store goes
        // next, while the directory of its file still exists.
        window.reset();
        store.reset();
    }

    // The window's colour, the viewport's clear colour, the store and (when given) every
    // control of an open dialog all show `rgb`.
    void expect_everywhere(const Rgb& rgb, const Controls* controls) {
        EXPECT_EQ(window->background_rgb(), rgb);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(window->view()->clear_colour()[i], float(rgb[i]) / 255.0f) << i;
        // The store holds one string with commas and no spaces, for example "200,15,18", and not
        // three separate values.
        EXPECT_EQ(store->value("viewportBackground").toString(),
                  QString("%1,%2,%3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]));
        if (controls == nullptr) return;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(controls->sliders[i]->value(), rgb[i]) << "slider " << i;
            EXPECT_EQ(controls->spins[i]->value(), rgb[i]) << "spin box " << i;
        }
        EXPECT_EQ(controls->swatch->styleSheet(), swatch_sheet(rgb[0], rgb[1], rgb[2]));
    }

    std::unique_ptr<QSettings> store;
    std::unique_ptr<MainWindow> window;

private:
    // Members are destroyed in reverse order, so the directory would vanish before the store
    // declared above it. TearDown prevents that by releasing the window and the store explicitly.
    QTemporaryDir _dir;
};

TEST_F(SettingsTest, DialogStartsFromTheFallbackAndWritesNothing) {
    EXPECT_EQ(window->background_rgb(), (Rgb{14, 15, 18}));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(window->view()->clear_colour()[i], float(Rgb{14, 15, 18}[i]) / 255.0f);

    const auto dialog = window->make_settings_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->parentWidget(), window.get());
    auto* heading = dialog->findChild<QLabel*>("section");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Viewport background");
    QStringList letters;
    // The captions must come out in the order R, G, B, the same order by which Controls numbers
    // the sliders and spin boxes.
    for (QLabel* label : dialog->findChildren<QLabel*>("rgbLabel")) letters << label->text();
    EXPECT_EQ(letters, (QStringList{"R", "G", "B"}));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);

    Controls c(*dialog);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.sliders[i]->orientation(), Qt::Horizontal);
        EXPECT_EQ(c.sliders[i]->minimum(), 0);
        EXPECT_EQ(c.sliders[i]->maximum(), 255);
        EXPECT_EQ(c.spins[i]->minimum(), 0);
        EXPECT_EQ(c.spins[i]->maximum(), 255);
        EXPECT_EQ(c.sliders[i]->value(), window->background_rgb()[i]);
        EXPECT_EQ(c.spins[i]->value(), window->background_rgb()[i]);
    }
    EXPECT_TRUE(c.swatch->text().isEmpty());
    EXPECT_EQ(c.swatch->size(), QSize(42, 28));
    EXPECT_EQ(c.swatch->toolTip(), "Pick a viewport background colour");
    EXPECT_EQ(c.swatch->styleSheet(), swatch_sheet(14, 15, 18));

    // Neither building the window nor building the dialog stores anything.
    store->sync();
    EXPECT_TRUE(store->allKeys().isEmpty());
}

// One dialog goes through each way of changing the colour in turn. Every step starts from the
// colour the step before left, so the expected values build on each other and the steps cannot be
// reordered freely.
TEST_F(SettingsTest, SliderSpinBoxResetAndPickKeepEverythingInStep) {
    const auto dialog = window->make_settings_dialog();
    // A widget in a hidden window cannot take the keyboard focus, and the spin box below is
    // focused and typed into.
    dialog->show();
    Controls c(*dialog);

    c.sliders[0]->setValue(200);
    expect_everywhere({200, 15, 18}, &c);

    // Typing into the B spin box: each keystroke that changes the value is applied at once.
    c.spins[2]->setFocus();
    // With 18 selected, the first digit replaces it. The three keys then give 2, 25 and 255;
    // without the selection the digits would be added to the old text.
    c.spins[2]->selectAll();
    QTest::keyClick(c.spins[2], Qt::Key_2);
    expect_everywhere({200, 15, 2}, &c);
    QTest::keyClick(c.spins[2], Qt::Key_5);
    expect_everywhere({200, 15, 25}, &c);
    QTest::keyClick(c.spins[2], Qt::Key_5);
    expect_everywhere({200, 15, 255}, &c);

    c.reset->click();
    expect_everywhere({14, 15, 18}, &c);

    // The swatch opens the picker on the current colour; the dialog's controls follow the pick.
    std::vector<QColor> offered;
    // The picker below captures this variable by reference, so assigning to it later changes the
    // next answer without installing another picker.
    QColor answer(1, 2, 3);
    window->set_colour_picker([&](const QColor& initial, QWidget* parent, const QString& title) {
        offered.push_back(initial);
        EXPECT_EQ(parent, window.get());
        EXPECT_EQ(title, "Choose viewport background");
        return answer;
    });
    // Moving G away from the fallback first shows that the picker is offered the current colour,
    // (14, 40, 18), and not the fallback (14, 15, 18).
    c.sliders[1]->setValue(40);
    c.swatch->click();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], QColor(14, 40, 18));
    expect_everywhere({1, 2, 3}, &c);

    // A cancelled pick changes nothing and the follow-up does not run.
    answer = QColor();
    // A default-constructed QColor is invalid, which is how the picker reports a cancel. The count
    // of two below proves that the picker was asked and its answer turned down.
    c.swatch->click();
    EXPECT_EQ(offered.size(), 2u);
    expect_everywhere({1, 2, 3}, &c);
    bool followed = false;
    window->pick_background_colour([&] { followed = true; });
    EXPECT_FALSE(followed);
    answer = QColor(9, 8, 7);
    window->pick_background_colour([&] { followed = true; });
    EXPECT_TRUE(followed);
    EXPECT_EQ(window->background_rgb(), (Rgb{9, 8, 7}));
}

TEST_F(SettingsTest, ReopeningAndRestartingStartFromTheLastColour) {
    {
        const auto dialog = window->make_settings_dialog();
        Controls c(*dialog);
        // Sliders and a spin box are mixed on purpose, so the colour that the next dialog starts
        // from was set through both kinds of control.
        c.sliders[0]->setValue(100);
        c.spins[1]->setValue(101);
        c.sliders[2]->setValue(102);
    }
    {
        const auto again = window->make_settings_dialog();
        Controls c(*again);
        expect_everywhere({100, 101, 102}, &c);
    }

    // The old window is destroyed before the new one is built, so the store is the only thing that
    // can carry the colour across.
    window.reset();
    window = std::make_unique<MainWindow>(QString(), store.get());
    expect_everywhere({100, 101, 102}, nullptr);
}

// A value typed into the settings file by hand: without quotes the toolkit hands the text back
// split at its commas, and it must read as the same text.
TEST_F(SettingsTest, ValueWrittenIntoTheFileByHand) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* value;
        Rgb expected;
    };
    // Numbers out of range are clamped per channel: 300 becomes 255 and -5 becomes 0. A missing,
    // extra, empty or non-numeric part rejects the whole value, so "1,,3" gives the fallback 14,
    // 15, 18 and keeps neither 1 nor 3.
    const Case cases[] = {
        {"10 , 20 , 30", {10, 20, 30}}, {"300,-5,7", {255, 0, 7}},  {"+5,6,7", {5, 6, 7}},
        {"\"40,50,60\"", {40, 50, 60}}, {"1,,3", {14, 15, 18}},     {"1,2", {14, 15, 18}},
        {"1,2,3,4", {14, 15, 18}},      {"a,b,c", {14, 15, 18}},    {"200", {14, 15, 18}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // QSettings objects on the same path share their contents within a process, so each case
        // gets a file name of its own.
        const QString path = dir.filePath(QString("hand%1.ini").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QSettings reads keys of the [General] section as keys without a group, which is how the
        // window looks this one up.
        file.write(QByteArray("[General]\nviewportBackground=") + c.value + "\n");
        file.close();
        QSettings hand(path, QSettings::IniFormat);
        MainWindow w(QString(), &hand);
        EXPECT_EQ(w.background_rgb(), c.expected);
    }
}

TEST_F(SettingsTest, CloseButtonEndsTheModalDialog) {
    bool closed = false;
    QTimer poll;
    poll.setInterval(10);
    // show_settings blocks in the dialog's own event loop, so the test acts from a timer that
    // keeps firing inside that loop. Ticks before the dialog is up find no modal widget and
    // return; the flag makes later ticks do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || closed) return;
        closed = true;
        Controls c(*dialog);
        c.sliders[0]->setValue(77);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    });
    poll.start();
    window->show_settings();
    poll.stop();
    EXPECT_TRUE(closed);
    // Nothing is undone on closing.
    expect_everywhere({77, 15, 18}, nullptr);
}

TEST_F(SettingsTest, ControlsBuiltWithoutAParentStillWork) {
    QWidget host;
    QGridLayout* grid = window->build_background_controls();
    // Widgets in a layout that has no parent have no parent either. Installing the layout makes
    // them children of the host, and only then can findChild reach them.
    host.setLayout(grid);
    auto* slider = host.findChild<QSlider*>();
    auto* spin = host.findChild<QSpinBox*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(spin, nullptr);
    slider->setValue(33);
    EXPECT_EQ(spin->value(), 33);
    EXPECT_EQ(window->background_rgb(), (Rgb{33, 15, 18}));
}

}  // namespace
