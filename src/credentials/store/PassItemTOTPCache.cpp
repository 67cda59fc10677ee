/*
 * Answers account and code lookups through entry(), which keeps one record per login id and reuses
 * it while the sealed bytes match. A new or changed value is opened, parsed and keyed there, so
 * code() has only the MAC of the current counter left to compute. The vault's lock signal and the
 * destructor both empty the map through removeAll().
 */
#include "credentials/store/PassItemTOTPCache.h"

#include "common/SecureWipe.h"
#include "credentials/store/PassItemTOTP.h"
#include "credentials/totp/TOTPMac.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"

PassItemTOTPCache::PassItemTOTPCache()
{
    m_lockConnection
        = QObject::connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, [this] { removeAll(); });
}

PassItemTOTPCache::~PassItemTOTPCache()
{
    // The lambda holds a bare this and no receiver object ends the connection, so a later lock
    // would call into a destroyed cache.
    QObject::disconnect(m_lockConnection);
    removeAll();
}

std::optional<TOTPAccount> PassItemTOTPCache::account(const PassItem& item)
{
    const Entry* found = entry(item);
    return found ? found->account : std::nullopt;
}

QString PassItemTOTPCache::code(const PassItem& item, Timestamp date)
{
    const Entry* found = entry(item);
    if (!found || !found->account || !found->mac)
        return QString();
    // With a period of 30, second 59 gives counter 1 and second 60 gives counter 2.
    return found->mac->code(TOTPAccount::counter(date, found->account->period), found->account->digits);
}

void PassItemTOTPCache::removeAll()
{
    for (Entry& entry : m_entries)
        wipe(entry);
    m_entries.clear();
}

const PassItemTOTPCache::Entry* PassItemTOTPCache::entry(const PassItem& item)
{
    if (!item.encryptedTOTPURI) {
        if (const auto it = m_entries.find(item.id); it != m_entries.end()) {
            wipe(*it);
            m_entries.erase(it);
        }
        return nullptr;
    }
    const QByteArray& sealed = *item.encryptedTOTPURI;
    auto it = m_entries.find(item.id);
    if (it != m_entries.end() && it->sealed == sealed)
        return &*it;

    // Locked: nothing opens now, and that says nothing about the bytes.
    if (!hasVaultKey())
        return nullptr;
    // A failed read is kept too, without an account, so the same bytes are not tried again.
    Entry fresh { sealed, totpAccount(item), nullptr };
    if (fresh.account) {
        fresh.mac = std::make_shared<TOTPMac>(fresh.account->algorithm);
        if (!fresh.mac->setKey(fresh.account->secret))
            fresh.mac.reset();
    }
    if (it != m_entries.end()) {
        wipe(*it);
        *it = std::move(fresh);
    } else {
        it = m_entries.insert(item.id, std::move(fresh));
    }
    return &*it;
}

void PassItemTOTPCache::wipe(Entry& entry)
{
    if (entry.account)
        secureWipe(entry.account->secret);
    // The keyed state goes with the last holder of the MAC, which frees it wiped.
    entry.mac.reset();
}
