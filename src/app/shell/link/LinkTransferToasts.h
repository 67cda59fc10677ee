#pragma once

#include <QObject>
#include <QPointer>

class LinkService;
class LinkSession;
class ToastCenter;

// Tells the result of a transfer the phone started, once it ends: the session only records it,
// and without this only the transfer sheet, if open, would show it. Transfers started here report
// to the screen that started them. Main thread only.
class LinkTransferToasts : public QObject
{
    Q_OBJECT
public:
    explicit LinkTransferToasts(ToastCenter& toasts, QObject* parent = nullptr);

    void setLink(LinkService* link);

private:
    void observeSession();
    void outcomeChanged();
    void errorChanged();

    ToastCenter& m_toasts;
    QPointer<LinkService> m_link;
    QPointer<LinkSession> m_session;
};
