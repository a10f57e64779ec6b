/*
 * Joins the gallery window to the service that draws its pictures, and both to the session and the
 * settings. The gallery asks for model paths, these become jobs built from catalogue entries, and
 * each picture or error returns to its cell if the catalogue's generation is still the same.
 * Window and service are made together in open(), while the constructor connects the settings and
 * the catalogue before either exists, so its handlers test for null. When the way of drawing
 * changes, the service is told first and the gallery cleared after, which makes it ask again.
 */
#include "app/gallery_link.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <vector>

#include "app/gallery_window.h"
#include "app/settings.h"
#include "render/thumbnail_service.h"
#include "session/catalogue.h"
#include "session/folder_session.h"
#include "session/paths.h"

namespace kolvane {

namespace {

QColor colour_of(const Rgb& rgb) { return QColor(rgb[0], rgb[1], rgb[2]); }

}  // namespace

GalleryLink::GalleryLink(QWidget* window, const FolderSession& session, const Settings& settings)
    : QObject(window), _window(window), _session(session), _settings(settings) {
    _background_settle = new QTimer(this);
    _background_settle->setSingleShot(true);
    _background_settle->setInterval(BACKGROUND_SETTLE_MS);
    connect(_background_settle, &QTimer::timeout, this, &GalleryLink::_redraw_in_background);
    connect(&_settings, &Settings::background_changed, this, [this](const Rgb& rgb) {
        if (_gallery != nullptr) _gallery->set_placeholder_colour(colour_of(rgb));
        // start() on a running timer begins the wait again: changes at 0, 100 and 200 ms give one
        // redraw at 500 ms.
        if (_thumbnails != nullptr && _thumbnails->options().background != rgb) _background_settle->start();
    });
    // Drawn again at once: the jobs asked for next carry the chain as it is now.
    connect(&_settings, &Settings::drawing_changed, this, [this] {
        // This test covers _gallery as well, since open() makes the gallery before the service.
        if (_thumbnails == nullptr) return;
        _thumbnails->set_drawing(_settings.appearance().stand_ins, _settings.appearance().shine);
        _gallery->clear_thumbnails();
    });
    // Pictures still being drawn for the folder before are dropped.
    connect(_session.catalogue(), &Catalogue::restarted, this, [this] {
        if (_thumbnails != nullptr && _session.folder())
            _thumbnails->reset(path_text(*_session.folder()), quint64(_session.catalogue()->generation()));
    });
}

GalleryLink::~GalleryLink() {
    // The service goes first because it delivers to the gallery. Both are children of _window, and
    // deleting them here takes them off its list, so it does not delete them again.
    delete _thumbnails;
    delete _gallery;
}

void GalleryLink::open() {
    if (_gallery == nullptr) {
        const Catalogue* catalogue = _session.catalogue();
        const Rgb& background = _settings.appearance().background;
        _gallery = new GalleryWindow(catalogue, _window);
        _gallery->set_placeholder_colour(colour_of(background));
        connect(_gallery, &GalleryWindow::model_picked, this, &GalleryLink::model_picked);
        // Catches up with a model chosen before the gallery existed, as set_current_model drops
        // the index until then.
        if (_session.model()) _gallery->set_current_model(_session.dff_index());

        ThumbnailOptions options;
        options.background = background;
        options.stand_ins = _settings.appearance().stand_ins;
        options.shine = _settings.appearance().shine;
        _thumbnails = new ThumbnailService(options, _window);
        // The restart for a folder that is already open came before there was a service to hear
        // it, so it is repeated here.
        if (_session.folder()) _thumbnails->reset(path_text(*_session.folder()), quint64(catalogue->generation()));
        connect(_gallery, &GalleryWindow::thumbnails_wanted, this, &GalleryLink::_request_thumbnails);
        connect(_thumbnails, &ThumbnailService::thumbnail_ready, _gallery,
                [this, catalogue](const QString& path, const QImage& image, const QString& error, quint64 generation) {
                    // A picture of another folder's model must not land in a cell of this one.
                    if (generation != quint64(catalogue->generation())) return;
                    // A null image stands for a failed drawing, and error then holds the reason
                    // shown for the cell.
                    if (image.isNull())
                        _gallery->set_thumbnail_failed(path, error);
                    else
                        _gallery->set_thumbnail(path, image);
                });
    }
    _gallery->show();
    _gallery->raise();
    _gallery->activateWindow();
}

void GalleryLink::set_current_model(int index) {
    if (_gallery != nullptr) _gallery->set_current_model(index);
}

void GalleryLink::_request_thumbnails(const QStringList& model_paths) {
    const Catalogue* catalogue = _session.catalogue();
    std::vector<ThumbnailJob> jobs;
    jobs.reserve(std::size_t(model_paths.size()));
    for (const QString& path : model_paths) {
        const CatalogueEntry* entry = catalogue->find(path_bytes(path));
        // A path the catalogue does not know is left out, so 5 paths with one unknown give 4 jobs.
        if (entry == nullptr) continue;
        jobs.push_back(thumbnail_job(*entry, _settings.appearance().borrow_textures));
    }
    // The generation travels with the request, so that the handler in open() can drop pictures
    // that arrive after a restart.
    _thumbnails->request(jobs, quint64(catalogue->generation()));
}

void GalleryLink::_redraw_in_background() {
    const Rgb& background = _settings.appearance().background;
    // Compared again because the colour may have returned to the drawn one while the timer ran;
    // the pictures are then kept.
    if (_thumbnails == nullptr || _thumbnails->options().background == background) return;
    _thumbnails->set_background(background);
    _gallery->clear_thumbnails();
}

}  // namespace kolvane
