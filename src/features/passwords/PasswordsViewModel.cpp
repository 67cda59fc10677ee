#include "features/passwords/PasswordsViewModel.h"

#include "common/UuidText.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

// The order of logins in "Recently Deleted" that have no date of deletion.
constexpr Timestamp distantPast = Timestamp::fromReferenceSeconds(-63114076800.0);

} // namespace

PasswordsViewModel::PasswordsViewModel(QObject* parent)
    : StoreListModel(SortOrder::reverse, parent)
{
}

PasswordsViewModel::~PasswordsViewModel() = default;

void PasswordsViewModel::setEditorItem(std::shared_ptr<PasswordEditorViewModel> editor)
{
    if (m_editorItem == editor)
        return;
    m_editorItem = std::move(editor);
    emit editorItemChanged();
}

void PasswordsViewModel::setTOTPSetupItem(std::shared_ptr<PassItem> item)
{
    if (m_totpSetupItem == item)
        return;
    m_totpSetupItem = std::move(item);
    emit totpSetupItemChanged();
}

bool PasswordsViewModel::matches(const PassItem& item, const QString& query)
{
    // Every field is looked up, in the same order on each letter, whatever matched: the cache then
    // finds each next to the one before, without hashing the sealed bytes.
    DecryptedTextCache& cache = textCache();
    const bool service = cache.searchTextContains(item.encryptedService, query, item.service);
    const bool nickname = cache.searchTextContains(item.encryptedNickname, query, item.nickname);
    const bool username = cache.searchTextContains(item.encryptedUsername, query);
    return service || nickname || username;
}

void PasswordsViewModel::addSearchedTexts(const PassItem& item, std::vector<QByteArray>& sealed) const
{
    for (const auto* field : { &item.encryptedService, &item.encryptedNickname }) {
        if (*field && !(*field)->isEmpty())
            sealed.push_back(**field);
    }
    if (!item.encryptedUsername.isEmpty())
        sealed.push_back(item.encryptedUsername);
}

PasswordsViewModel::Items PasswordsViewModel::filteredItems(const Items& items, const SidebarSelection& selection)
{
    const QString query = UnicodeText::trimSpaces(searchText()).toLower();
    Items result;
    for (const auto& item : items) {
        bool inScope = false;
        switch (selection.kind()) {
        case SidebarSelection::Kind::vault:
            inScope = !item->deletedAt;
            break;
        case SidebarSelection::Kind::group:
            inScope = !item->deletedAt && item->group && UuidText::format(item->group->id) == selection.groupID();
            break;
        case SidebarSelection::Kind::ungrouped:
            inScope = !item->deletedAt && !item->group;
            break;
        case SidebarSelection::Kind::trash:
            inScope = item->deletedAt.has_value();
            break;
        }
        if (inScope && (query.isEmpty() || matches(*item, query)))
            result.push_back(item);
    }
    return result;
}

std::vector<PasswordsViewModel::Section> PasswordsViewModel::sections(const Items& items, const Groups& groups,
                                                                      const SidebarSelection& selection)
{
    Items filtered = filteredItems(items, selection);
    switch (selection.kind()) {
    case SidebarSelection::Kind::trash:
        // Most recently deleted first; a login without a date counts as deleted long ago.
        std::stable_sort(filtered.begin(), filtered.end(), [](const auto& a, const auto& b) {
            return a->deletedAt.value_or(distantPast) > b->deletedAt.value_or(distantPast);
        });
        return { { QStringLiteral("trash"), QString(), std::move(filtered) } };
    case SidebarSelection::Kind::group:
    case SidebarSelection::Kind::ungrouped:
        sortInListOrder(filtered);
        return { { QStringLiteral("group"), QString(), std::move(filtered) } };
    case SidebarSelection::Kind::vault:
        break;
    }

    sortInListOrder(filtered);
    return groupedSections(filtered, groups, tr("Other"));
}

QString PasswordsViewModel::decryptedService(const PassItem& item)
{
    return textCache().text(item.encryptedService, item.service);
}

QString PasswordsViewModel::decryptedNickname(const PassItem& item)
{
    return textCache().text(item.encryptedNickname, item.nickname);
}

const ServiceNameMatcher::Prepared& PasswordsViewModel::catalogue()
{
    // Read once per screen: rows ask for it on every redraw.
    if (!m_catalogue)
        m_catalogue = std::make_unique<ServiceNameMatcher::Prepared>(ServiceCatalogue::load());
    return *m_catalogue;
}

QString PasswordsViewModel::displayService(const PassItem& item)
{
    return ServiceCatalogue::displayName(decryptedService(item), catalogue());
}

QString PasswordsViewModel::rowSubtitle(const PassItem& item)
{
    const QString nickname = decryptedNickname(item);
    return nickname.isEmpty() ? textCache().text(item.encryptedUsername) : nickname;
}

QString PasswordsViewModel::detailSubtitle(const PassItem& item)
{
    QStringList parts;
    if (item.group)
        parts.append(item.group->decryptedName());
    parts.append(decryptedNickname(item));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

void PasswordsViewModel::openNewEditor()
{
    setEditorItem(std::make_shared<PasswordEditorViewModel>());
}

void PasswordsViewModel::openEditor(const std::shared_ptr<PassItem>& item)
{
    setEditorItem(std::make_shared<PasswordEditorViewModel>(item));
}

void PasswordsViewModel::setTOTP(const std::optional<TOTPAccount>& account, PassItem& item, ModelContext& context)
{
    const QString prefix = tr("Failed to save item:") + u' ';
    try {
        item.encryptedTOTPURI = account ? std::optional<QByteArray>(encryptString(account->uri())) : std::nullopt;
    } catch (const std::exception& error) {
        context.rollback();
        report(error, prefix);
        return;
    }
    save(context, prefix);
}
