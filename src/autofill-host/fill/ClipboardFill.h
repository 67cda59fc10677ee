#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class Pasteboard;
class Settings;

// Where no keys can be typed for the user (Wayland), the fill copies instead: the secret goes to the
// clipboard marked concealed, and is cleared after the application's clipboard time unless
// something else was copied meanwhile. The clipboard's contents are served by this process, so it
// must keep running until finished().
class ClipboardFill : public QObject
{
    Q_OBJECT
public:
    // `clearSeconds` below 1 clears never: finished() then comes once something else is copied.
    ClipboardFill(Pasteboard& pasteboard, qint64 clearSeconds, QObject* parent = nullptr);

    // The application's clipboard time, its default when the user chose none.
    static qint64 clearSeconds(Settings& settings);

    // Copies `secret` and starts the wait; returns what to tell the user, e.g. "Password copied —
    // clears in 60 s" for the label "Password".
    QString copy(const QString& secret, const QString& label);

signals:
    void finished();

private:
    void check();

    Pasteboard& m_pasteboard;
    qint64 m_clearSeconds;
    qint64 m_changeCount = 0;
    std::optional<double> m_deadline;
    QTimer m_timer;
};
