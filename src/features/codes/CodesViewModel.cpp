#include "features/codes/CodesViewModel.h"

#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"

#include <algorithm>

CodesViewModel::CodesViewModel(std::unique_ptr<OneShotTimer> copiedTimer, QObject* parent)
    : QObject(parent)
    , m_copiedReset(std::move(copiedTimer))
{
    // Opened texts go with the key (the accounts' cache empties itself).
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] { m_textCache.removeAll(); });
}

CodesViewModel::~CodesViewModel() = default;

void CodesViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void CodesViewModel::setSelectedID(const std::optional<QUuid>& id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

void CodesViewModel::setCopiedID(const std::optional<QUuid>& id)
{
    if (m_copiedID == id)
        return;
    m_copiedID = id;
    emit copiedIDChanged();
}

const ServiceNameMatcher::Prepared& CodesViewModel::catalogue()
{
    // Read once per screen: the cards are worked out again on every change.
    if (!m_catalogue)
        m_catalogue = std::make_unique<ServiceNameMatcher::Prepared>(ServiceCatalogue::load());
    return *m_catalogue;
}

std::vector<CodesViewModel::Card> CodesViewModel::cards(const Items& items)
{
    const QString query = UnicodeText::trimSpaces(m_searchText).toLower();
    Items kept;
    for (const auto& item : items) {
        if (!item->deletedAt && item->hasTOTP())
            kept.push_back(item);
    }
    // Lowest first, the reverse of the passwords list.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->order < b->order; });

    std::vector<Card> result;
    for (const auto& item : kept) {
        // An account that does not open or parse gets no card, and nothing is said.
        std::optional<TOTPAccount> account = m_accounts.account(*item);
        if (!account)
            continue;
        const QString rawService = m_textCache.text(item->encryptedService, item->service);
        Card card { item->id, ServiceCatalogue::displayName(rawService, catalogue()), rawService, std::move(*account) };
        if (!query.isEmpty() && !card.service.toLower().contains(query)
            && !card.account.account.toLower().contains(query) && !card.account.issuer.toLower().contains(query))
            continue;
        result.push_back(std::move(card));
    }
    return result;
}

void CodesViewModel::markCopied(const QUuid& id)
{
    setCopiedID(id);
    // Starting again drops the pending reset, so an older copy never clears a newer badge.
    m_copiedReset->start(copiedDuration, [this] { setCopiedID(std::nullopt); });
}
