#pragma once

#include "common/Timestamp.h"
#include "credentials/totp/TOTPAccount.h"

#include <QObject>

class QWidget;

// A live one-time code: while `host` is on screen and in view, the shared ticker (TOTPTicker) works
// out the account's current code and the seconds left in its period on each whole second, and this
// hands both to its caller through `ticked`. The code shows at once when the host comes on screen
// or into view, and is worked out afresh on each tick. It draws nothing of its own.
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
    ~TOTPLiveCode() override;

    const TOTPAccount& account() const { return m_account; }
    bool isTicking() const;

    // Whether the host can be seen within whatever scrolls it; true unless its caller says otherwise.
    bool isInView() const { return m_inView; }
    // Coming into view ticks at once; out of view nothing ticks.
    void setInView(bool inView);

    // Works out the code now and sends it.
    void tick();

signals:
    void ticked(const QString& code, int remaining);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool onScreen);

    TOTPAccount m_account;
    QWidget* m_host;
    bool m_inView = true;
};
