// The gallery window and the pictures drawn for it, made the first time the gallery opens: the
// catalogue's entries as cells, the thumbnail service drawing them on a thread of its own in the
// settings' background, and a new background taken only once it has settled.
#pragma once

#include <QObject>
#include <QStringList>

class QTimer;
class QWidget;

namespace kolvane {

class FolderSession;
class GalleryWindow;
class Settings;
class ThumbnailService;

class GalleryLink : public QObject {
    Q_OBJECT
public:
    // The gallery's pictures are drawn again in a new background only once the colour has
    // settled (this long without a change), so dragging a slider across its range draws them once.
    static constexpr int BACKGROUND_SETTLE_MS = 300;

    // `window` parents the gallery; `session` and `settings` must outlive this object.
    GalleryLink(QWidget* window, const FolderSession& session, const Settings& settings);
    // The thumbnail thread reports to the gallery, which reads the catalogue's entries: both go
    // here, while everything they know of is still whole.
    ~GalleryLink() override;

    // Makes the gallery and its service the first time, then shows and raises it.
    void open();
    void set_current_model(int index);
    // Nullptr until the gallery was first opened.
    GalleryWindow* gallery() const { return _gallery; }
    ThumbnailService* thumbnails() const { return _thumbnails; }

signals:
    void model_picked(int index);

private:
    void _request_thumbnails(const QStringList& model_paths);
    void _redraw_in_background();

    QWidget* _window;
    const FolderSession& _session;
    const Settings& _settings;
    GalleryWindow* _gallery = nullptr;
    ThumbnailService* _thumbnails = nullptr;
    // Restarted by every background change; when it fires the thumbnails take the colour.
    QTimer* _background_settle = nullptr;
};

}  // namespace kolvane
