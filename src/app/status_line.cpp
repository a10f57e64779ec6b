#include "app/status_line.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <cstdint>

#include "core/listing.h"

namespace kolvane {

StatusLine::StatusLine(QStatusBar* bar) : QObject(bar), _bar(bar), _info(new QLabel(QString(), bar)) {
    // Names from the folder's files, never markup: an <img> tag would make the label read
    // whatever local file it names.
    _info->setObjectName("info");
    _info->setTextFormat(Qt::PlainText);
    _info->setStyleSheet("padding: 3px 8px;");
    _bar->addPermanentWidget(_info, 1);
    connect(_bar, &QStatusBar::messageChanged, this, &StatusLine::_fit_info_beside_message);
    _bar->installEventFilter(this);
}

void StatusLine::set_info(const QString& text) { _info->setText(text); }
QString StatusLine::info() const { return _info->text(); }
void StatusLine::show_message(const QString& text, int timeout_ms) { _bar->showMessage(text, timeout_ms); }
QString StatusLine::message() const { return _bar->currentMessage(); }
void StatusLine::clear_message() { _bar->clearMessage(); }

bool StatusLine::eventFilter(QObject* watched, QEvent* event) {
    // The bar has laid its widgets out for the new size by the time its resize reaches here.
    if (watched == _bar && event->type() == QEvent::Resize) _fit_info_beside_message();
    return QObject::eventFilter(watched, event);
}

// The status bar draws a temporary message only to the left of its first permanent widget, and
// the info line stretches over the whole bar, which would leave every message unseen. While a
// message is up the info line narrows from the left to make room for it, and widens again when
// the message goes.
void StatusLine::_fit_info_beside_message() {
    const QString message = _bar->currentMessage();
    if (message.isEmpty()) {
        _info->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // The info line's right edge stays where the bar puts it; the bar starts its text 6 pixels in.
    const int right = _info->geometry().right();
    const int room = 6 + _bar->fontMetrics().horizontalAdvance(message) + 24;
    _info->setMaximumWidth(std::max(0, right - room));
}

void StatusLine::show_catalogue_progress(int done, int total) {
    const QString current = _bar->currentMessage();
    const bool ours = !current.isEmpty() && current == _catalogue_message;
    if (done >= total) {
        if (ours) _bar->clearMessage();
        _catalogue_message.clear();
        return;
    }
    if (!current.isEmpty() && !ours) return;
    _catalogue_message = QString("Cataloguing %1 of %2 models")
                             .arg(QString::fromStdString(group_thousands(std::uint64_t(done))),
                                  QString::fromStdString(group_thousands(std::uint64_t(total))));
    _bar->showMessage(_catalogue_message);
}

}  // namespace kolvane
