#pragma once

#include <QObject>
#include <QString>

// The device link to the phone. Its sessions, listeners and pairing come with the device-link
// screens; until then it only knows where its pairings are kept.
class LinkService : public QObject
{
    Q_OBJECT
public:
    // `pairingService`: the keychain service under which each paired device is one item.
    explicit LinkService(QString pairingService, QObject* parent = nullptr)
        : QObject(parent)
        , m_pairingService(std::move(pairingService))
    {
    }

    const QString& pairingService() const { return m_pairingService; }

private:
    QString m_pairingService;
};
