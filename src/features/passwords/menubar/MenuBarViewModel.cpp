#include "features/passwords/menubar/MenuBarViewModel.h"

#include "app/shell/clipboard/FieldCopy.h"
#include "common/Clock.h"
#include "common/SecureWipe.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"

MenuBarViewModel::MenuBarViewModel(QObject* parent)
    : QObject(parent)
{
    // Nothing typed or opened survives a lock (the accounts' cache empties itself).
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] {
        setQuery(QString());
        m_textCache.removeAll();
    });
}

MenuBarViewModel::~MenuBarViewModel() = default;

void MenuBarViewModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

const ServiceNameMatcher::Prepared& MenuBarViewModel::catalogue()
{
    // Read once per model: the results are worked out again on every keystroke.
    if (!m_catalogue)
        m_catalogue = std::make_unique<ServiceNameMatcher::Prepared>(ServiceCatalogue::load());
    return *m_catalogue;
}

bool MenuBarViewModel::matches(const PassItem& item, const QString& query)
{
    // In this order, stopping at the first hit: most searches end at the service.
    return m_textCache.searchText(item.encryptedService, item.service).contains(query)
        || m_textCache.searchText(item.encryptedNickname, item.nickname).contains(query)
        || m_textCache.searchText(item.encryptedUsername).contains(query);
}

std::vector<MenuBarViewModel::Result> MenuBarViewModel::results(const Items& items)
{
    const QString query = UnicodeText::trimSpaces(m_query).toLower();
    std::vector<Result> found;
    if (query.isEmpty())
        return found;
    for (const auto& item : items) {
        if (item->deletedAt || !matches(*item, query))
            continue;
        const QString rawService = m_textCache.text(item->encryptedService, item->service);
        found.push_back({ item->id, ServiceCatalogue::displayName(rawService, catalogue()), rawService,
                          m_textCache.text(item->encryptedUsername), item, m_accounts.account(*item).has_value() });
        // Logins past the last hit are never opened.
        if (found.size() == static_cast<size_t>(maximumResults))
            break;
    }
    return found;
}

std::optional<TOTPAccount> MenuBarViewModel::totpAccount(const Result& result)
{
    return result.item ? m_accounts.account(*result.item) : std::nullopt;
}

bool MenuBarViewModel::copy(CopyKind kind, const Result& result, AppServices& services)
{
    if (!result.item)
        return false;
    const PassItem& item = *result.item;
    switch (kind) {
    case CopyKind::username:
        return FieldCopy::copySealed(services, item.encryptedUsername, result.service, FieldCopy::Field::username);
    case CopyKind::password:
        // Opened for this copy alone, so the password never joins the search's cache.
        return FieldCopy::copySealed(services, item.encryptedPassword, result.service, FieldCopy::Field::password);
    case CopyKind::code: {
        // The code of the moment of the copy, not the one last drawn.
        QString code = m_accounts.code(item, Clock::now());
        if (code.isEmpty())
            return false;
        FieldCopy::copy(services, code, result.service, FieldCopy::Field::code);
        secureWipe(code);
        return true;
    }
    }
    return false;
}
