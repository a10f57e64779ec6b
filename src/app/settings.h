// The window's settings store: the folder opened last, the recent folders and the Appearance.
// Read once when made; each change is written as it happens and told through a signal, so the
// view, the gallery and the thumbnails follow whoever made it (the dialog, a test, a command).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string_view>

#include "core/appearance.h"

class QSettings;

namespace kolvane {

class Settings : public QObject {
    Q_OBJECT
public:
    // `store` is the store to use and must outlive this object; without one the per-user store
    // of the application, owned here. Nothing is written until something changes.
    explicit Settings(QSettings* store = nullptr, QObject* parent = nullptr);

    QSettings* store() const { return _store; }
    const Appearance& appearance() const { return _appearance; }
    // Clamped to 0..255, then stored.
    void set_background(double red, double green, double blue);
    void set_body(const BodyColours& body);
    // The dictionary chain, the stand-ins and the shine, each on or off.
    void set_borrow_textures(bool on);
    void set_stand_ins(bool on);
    void set_shine(bool on);

    QString last_folder() const;
    void set_last_folder(const QString& folder);
    // Folders and archives opened last, newest first.
    QStringList recent_folders() const;
    void remember_folder(const QString& folder);
    void clear_recent_folders();

signals:
    void background_changed(const Rgb& rgb);
    void body_changed(const BodyColours& body);
    // One of the three switches of how models are textured and lit changed.
    void drawing_changed();

private:
    void _write(std::string_view key);
    void _set_switch(bool Appearance::*field, std::string_view key, bool on);

    QSettings* _store;
    Appearance _appearance;
};

}  // namespace kolvane
