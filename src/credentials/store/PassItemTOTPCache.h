#pragma once

#include "common/Timestamp.h"
#include "credentials/totp/TOTPAccount.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QUuid>
#include <memory>
#include <optional>

class PassItem;
class TOTPMac;

// The two-factor accounts of saved logins, each opened and parsed once per sealed value rather than
// on every refresh of a code, with its MAC keyed once. A login whose sealed URI changed is read
// again and its old entry wiped. Holds secrets: empties itself when the vault locks, and wipes what
// it drops. Main thread.
class PassItemTOTPCache
{
public:
    PassItemTOTPCache();
    ~PassItemTOTPCache();
    PassItemTOTPCache(const PassItemTOTPCache&) = delete;
    PassItemTOTPCache& operator=(const PassItemTOTPCache&) = delete;

    // As totpAccount(item), read once per sealed value. A read while the vault is locked is not
    // remembered.
    std::optional<TOTPAccount> account(const PassItem& item);
    // The login's code at `date`; the empty text when it has no account that reads.
    QString code(const PassItem& item, Timestamp date);
    void removeAll();

    qsizetype count() const { return m_entries.size(); }

private:
    struct Entry
    {
        QByteArray sealed;
        std::optional<TOTPAccount> account;
        std::shared_ptr<TOTPMac> mac;
    };

    const Entry* entry(const PassItem& item);
    static void wipe(Entry& entry);

    QHash<QUuid, Entry> m_entries;
    QMetaObject::Connection m_lockConnection;
};
