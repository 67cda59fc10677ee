#pragma once

#include "app/shell/PairedDevice.h"
#include "platform/keychain/Keychain.h"

#include <QList>
#include <QObject>
#include <QString>

// The device link to the phone. Its sessions, listeners and pairing come with the device-link
// screens; until then it knows where its pairings are kept and which devices are paired.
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
    // The keychain item of one paired device: its id, upper-case, is the account.
    KeychainQuery pairingQuery(const PairedDevice& device) const
    {
        return { m_pairingService, device.id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt };
    }

    // In the order the pairing store gives them.
    const QList<PairedDevice>& pairings() const { return m_pairings; }
    // Replaces the list; notifies only when it changes.
    void setPairings(const QList<PairedDevice>& pairings)
    {
        if (m_pairings == pairings)
            return;
        m_pairings = pairings;
        emit pairingsChanged();
    }

    // Ends all link activity. Never fails.
    void stop() { emit stopped(); }

signals:
    void pairingsChanged();
    void stopped();

private:
    QString m_pairingService;
    QList<PairedDevice> m_pairings;
};
