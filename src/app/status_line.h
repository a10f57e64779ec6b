// The window's status bar: passing messages at the left, the info line of the model on show at
// the right, and the catalogue's progress, which speaks only while nothing else does.
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;

namespace kolvane {

class StatusLine : public QObject {
    Q_OBJECT
public:
    explicit StatusLine(QStatusBar* bar);

    QStatusBar* bar() const { return _bar; }
    void set_info(const QString& text);
    QString info() const;
    void show_message(const QString& text, int timeout_ms = 0);
    QString message() const;
    void clear_message();
    // "Cataloguing D of T models" while no other message is up; taken away when the pass ends,
    // so the catalogue finishes silently.
    void show_catalogue_progress(int done, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fit_info_beside_message();

    QStatusBar* _bar;
    QLabel* _info;
    QString _catalogue_message;
};

}  // namespace kolvane
