#include "features/passwords/PasswordsViewModel.h"

#include "common/Error.h"
#include "common/UuidText.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"
#include "vault/store/RecordOrder.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

// The order of logins in "Recently Deleted" that have no date of deletion.
constexpr Timestamp distantPast = Timestamp::fromReferenceSeconds(-63114076800.0);

void sortByOrderDescending(PasswordsViewModel::Items& items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
}

} // namespace

PasswordsViewModel::PasswordsViewModel(QObject* parent)
    : QObject(parent)
{
    // Opened texts go with the key.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] { m_textCache.removeAll(); });
}

PasswordsViewModel::~PasswordsViewModel() = default;

void PasswordsViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void PasswordsViewModel::setSelectedID(const std::optional<QUuid>& id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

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

void PasswordsViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

bool PasswordsViewModel::matches(const PassItem& item, const QString& query)
{
    // In this order, stopping at the first hit: most searches end at the service.
    return m_textCache.searchText(item.encryptedService, item.service).contains(query)
        || m_textCache.searchText(item.encryptedNickname, item.nickname).contains(query)
        || m_textCache.searchText(item.encryptedUsername).contains(query);
}

PasswordsViewModel::Items PasswordsViewModel::filteredItems(const Items& items, const SidebarSelection& selection)
{
    const QString query = UnicodeText::trimSpaces(m_searchText).toLower();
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
        sortByOrderDescending(filtered);
        return { { QStringLiteral("group"), QString(), std::move(filtered) } };
    case SidebarSelection::Kind::vault:
        break;
    }

    sortByOrderDescending(filtered);
    return groupedSections(filtered, groups, tr("Other"));
}

QString PasswordsViewModel::decryptedService(const PassItem& item)
{
    return m_textCache.text(item.encryptedService, item.service);
}

QString PasswordsViewModel::decryptedNickname(const PassItem& item)
{
    return m_textCache.text(item.encryptedNickname, item.nickname);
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
    return nickname.isEmpty() ? m_textCache.text(item.encryptedUsername) : nickname;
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

void PasswordsViewModel::toggleSection(const QString& sectionID)
{
    if (!m_collapsedSections.remove(sectionID))
        m_collapsedSections.insert(sectionID);
    emit collapsedSectionsChanged();
}

void PasswordsViewModel::openNewEditor()
{
    setEditorItem(std::make_shared<PasswordEditorViewModel>());
}

void PasswordsViewModel::openEditor(const std::shared_ptr<PassItem>& item)
{
    setEditorItem(std::make_shared<PasswordEditorViewModel>(item));
}

bool PasswordsViewModel::save(ModelContext& context, const QString& prefix)
{
    try {
        context.save();
        return true;
    } catch (const std::exception& error) {
        context.rollback();
        setErrorMessage(prefix + Error::describe(error, "PasswordsViewModel"));
        return false;
    }
}

void PasswordsViewModel::move(const Items& items, ModelContext& context)
{
    try {
        Items all = context.fetch<PassItem>();
        sortByOrderDescending(all);
        QSet<QUuid> moved;
        for (const auto& item : items)
            moved.insert(item->id);
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (moved.contains(all[i]->id))
                positions.push_back(i);
        }
        for (std::size_t k = 0; k < positions.size() && k < items.size(); ++k)
            all[positions[k]] = items[k];
        renumberOrder(all, SortOrder::reverse, context);
    } catch (const std::exception& error) {
        context.rollback();
        setErrorMessage(Error::describe(error, "PasswordsViewModel"));
    }
}

void PasswordsViewModel::setTOTP(const std::optional<TOTPAccount>& account, PassItem& item, ModelContext& context)
{
    const QString prefix = tr("Failed to save item:") + u' ';
    try {
        item.encryptedTOTPURI = account ? std::optional<QByteArray>(encryptString(account->uri())) : std::nullopt;
    } catch (const std::exception& error) {
        context.rollback();
        setErrorMessage(prefix + Error::describe(error, "PasswordsViewModel"));
        return;
    }
    save(context, prefix);
}

void PasswordsViewModel::clearSelection(const QUuid& id)
{
    if (m_selectedID == id)
        setSelectedID(std::nullopt);
}

void PasswordsViewModel::moveToTrash(const std::shared_ptr<PassItem>& item, ModelContext& context)
{
    item->deletedAt = Clock::now();
    save(context);
    clearSelection(item->id);
}

void PasswordsViewModel::restore(const std::shared_ptr<PassItem>& item, ModelContext& context)
{
    item->deletedAt.reset();
    save(context);
}

void PasswordsViewModel::deletePermanently(const std::shared_ptr<PassItem>& item, ModelContext& context)
{
    const QUuid id = item->id;
    context.remove(item);
    save(context);
    clearSelection(id);
}

void PasswordsViewModel::emptyTrash(const Items& items, ModelContext& context)
{
    for (const auto& item : items) {
        if (item->deletedAt)
            context.remove(item);
    }
}
