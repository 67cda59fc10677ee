#pragma once

#include "common/Timestamp.h"
#include "credentials/totp/TOTPAccount.h"

#include <QObject>
#include <QTimer>

class QWidget;

// The clock of a live one-time code: while `host` is on screen it works out the account's current
// code and the seconds left in its period once a second, and hands both to its caller through
// `ticked`. Ticks are a second apart from the moment the host was shown, and the code is worked out
// afresh on each. It draws nothing of its own.
class TOTPLiveCode : public QObject
{
    Q_OBJECT
public:
    struct Tick
    {
        QString code;
        // Seconds left in the period: from the period down to 1, never 0.
        int remaining = 0;
    };

    // Code and remaining seconds at `date`, from that one date so that they always agree.
    static Tick at(const TOTPAccount& account, Timestamp date);

    TOTPLiveCode(TOTPAccount account, QWidget* host);

    const TOTPAccount& account() const { return m_account; }
    bool isTicking() const { return m_timer.isActive(); }

    // Works out the code now and sends it.
    void tick();

signals:
    void ticked(const QString& code, int remaining);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TOTPAccount m_account;
    QTimer m_timer;
};
