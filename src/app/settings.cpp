/*
 * Keeps the Appearance in memory and mirrors it to a QSettings store, while the last and recent
 * folders are read from the store at each call. The constructor fills the Appearance once; after
 * that each setter changes the field, writes its key and then signals. That order matters, because
 * _write takes its text from the Appearance and not from an argument, and listeners read the new
 * value back through appearance().
 */
#include "app/settings.h"

#include <QSettings>
#include <QVariant>
#include <string>
#include <vector>

#include "core/opening.h"
#include "theme/theme.h"

namespace kolvane {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString key_text(std::string_view key) { return QString::fromLatin1(key.data(), qsizetype(key.size())); }

}  // namespace

Settings::Settings(QSettings* store, QObject* parent)
    : QObject(parent), _store(store != nullptr ? store : new QSettings(kolvane::APP_VENDOR, kolvane::APP_NAME, this)) {
    _appearance = read_appearance([this](std::string_view key) -> std::optional<std::string> {
        const QVariant stored = _store->value(key_text(key));
        // Typed into the settings file without quotes, the text comes back split at its commas.
        if (stored.userType() == QMetaType::QStringList) return stored.toStringList().join(',').toStdString();
        if (stored.isValid()) return stored.toString().toStdString();
        return std::nullopt;
    });
}

void Settings::_write(std::string_view key) {
    // The texts of the whole Appearance are built, but only the one under `key` is stored. A key
    // that is not among them stores nothing.
    for (const auto& [stored_key, text] : appearance_texts(_appearance))
        if (stored_key == key) _store->setValue(key_text(key), QString::fromStdString(text));
}

// Each change is stored even when the value stays: a value typed into the file in another form
// is written back in the one the program writes.
void Settings::set_background(double red, double green, double blue) {
    _appearance.background = clamp_background(red, green, blue);
    _write(KEY_BACKGROUND);
    // Listeners get the clamped colour, not the arguments: a red of 300 arrives as 255.
    emit background_changed(_appearance.background);
}

void Settings::set_body(const BodyColours& body) {
    _appearance.body = body;
    // Each paint has its own key, and both are stored before the signal goes out.
    _write(KEY_BODY_PRIMARY);
    _write(KEY_BODY_SECONDARY);
    emit body_changed(body);
}

void Settings::_set_switch(bool Appearance::*field, std::string_view key, bool on) {
    // Compared before the field is overwritten, since afterwards the two would always be equal.
    // Setting a switch to the value it has writes the key again but sends no signal.
    const bool changed = _appearance.*field != on;
    _appearance.*field = on;
    _write(key);
    if (changed) emit drawing_changed();
}

void Settings::set_borrow_textures(bool on) { _set_switch(&Appearance::borrow_textures, KEY_BORROW_TEXTURES, on); }
void Settings::set_stand_ins(bool on) { _set_switch(&Appearance::stand_ins, KEY_STAND_INS, on); }
void Settings::set_shine(bool on) { _set_switch(&Appearance::shine, KEY_SHINE, on); }

// A store without this key gives an empty string.
QString Settings::last_folder() const { return _store->value("folder").toString(); }

void Settings::set_last_folder(const QString& folder) { _store->setValue("folder", folder); }

QStringList Settings::recent_folders() const { return _store->value("recentFolders").toStringList(); }

void Settings::remember_folder(const QString& folder) {
    std::vector<std::string> recent;
    for (const QString& entry : recent_folders()) recent.push_back(entry.toStdString());
    QStringList stored;
    for (const std::string& entry : push_recent(recent, folder.toStdString())) stored << QString::fromStdString(entry);
    // The whole list is replaced, in the order push_recent returned it.
    _store->setValue("recentFolders", stored);
}

void Settings::clear_recent_folders() { _store->remove("recentFolders"); }

}  // namespace kolvane
