/*
 * Filters logins by sidebar scope, then by search text, sorts what is left and cuts it into list
 * sections. sections() does this in one pass; SectionsInParts does it slice by slice, with
 * addStored() for each slice and then finish() once. Both ways filter through filteredItems(), so
 * they agree on which logins are listed. Encrypted fields are read through one shared text cache,
 * for searching as well as for row and detail texts. setTOTP() is the one method here that writes
 * to a login.
 */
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
    // Identity is compared, not content. openEditor() makes a new view model each time, so opening
    // the same login twice still emits.
    if (m_editorItem == editor)
        return;
    m_editorItem = std::move(editor);
    // Emitted after the member is set, so a directly connected slot that calls editorItem() gets
    // the new value.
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
    // Joined only here: written as one || expression, the first match would skip the lookups after
    // it.
    return service || nickname || username;
}

// Appends the same three fields in the order matches() looks them up, so a field added to one
// belongs in the other too.
void PasswordsViewModel::addSearchedTexts(const PassItem& item, std::vector<QByteArray>& sealed) const
{
    // Both fields may be absent: *field tests for a value and **field is the bytes. Absent and
    // empty fields add nothing.
    for (const auto* field : { &item.encryptedService, &item.encryptedNickname }) {
        if (*field && !(*field)->isEmpty())
            sealed.push_back(**field);
    }
    if (!item.encryptedUsername.isEmpty())
        sealed.push_back(item.encryptedUsername);
}

PasswordsViewModel::Items PasswordsViewModel::filteredItems(const Items& items, const SidebarSelection& selection)
{
    // Prepared once for the whole list; matches() expects the query in this trimmed, lower-case
    // form.
    const QString query = UnicodeText::trimSpaces(searchText()).toLower();
    Items result;
    for (const auto& item : items) {
        bool inScope = false;
        switch (selection.kind()) {
        case SidebarSelection::Kind::vault:
            inScope = !item->deletedAt;
            break;
        case SidebarSelection::Kind::group:
            // The selection names its group as text, so the id is formatted before comparing. A
            // login without a group fails before its id is read.
            inScope = !item->deletedAt && item->group && UuidText::format(item->group->id) == selection.groupID();
            break;
        case SidebarSelection::Kind::ungrouped:
            inScope = !item->deletedAt && !item->group;
            break;
        case SidebarSelection::Kind::trash:
            // The group plays no part here: a deleted login that still has one is listed in the
            // trash and nowhere else.
            inScope = item->deletedAt.has_value();
            break;
        }
        // Scope goes first and an empty query skips matches(), so no text is looked up for logins
        // out of scope or when nothing is searched.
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
        // Returned even when nothing matched: the trash and a single group give one section
        // without items, not an empty list.
        return { { QStringLiteral("trash"), QString(), std::move(filtered) } };
    case SidebarSelection::Kind::group:
    case SidebarSelection::Kind::ungrouped:
        sortInListOrder(filtered);
        return { { QStringLiteral("group"), QString(), std::move(filtered) } };
    case SidebarSelection::Kind::vault:
        break;
    }

    sortInListOrder(filtered);
    // finish() builds these sections by itself for lists read in slices, so a change to their ids,
    // titles or order has to be made there too.
    return groupedSections(std::move(filtered), groups, tr("Other"));
}

// Keeps a reference to the model, which must outlive it, and a copy of the search text for
// isCurrent() to compare with later.
PasswordsViewModel::SectionsInParts::SectionsInParts(PasswordsViewModel& model, SidebarSelection selection)
    : m_model(model)
    , m_selection(std::move(selection))
    , m_search(model.searchText())
{
}

void PasswordsViewModel::SectionsInParts::addStored(const Items& logins)
{
    add(logins, true);
}

// The order sections() sorts by: stable, so equal keys keep the fetch order.
bool PasswordsViewModel::SectionsInParts::before(const Entry& a, const Entry& b) const
{
    if (m_selection.kind() == SidebarSelection::Kind::trash) {
        if (a.deletedAt != b.deletedAt)
            return a.deletedAt > b.deletedAt;
    } else if (a.order != b.order) {
        return a.order > b.order;
    }
    // Positions are unique, so two different entries never tie. That lets add() use plain
    // std::sort and still get the result of a stable sort.
    return a.position < b.position;
}

void PasswordsViewModel::SectionsInParts::merge(Run& into, Part part) const
{
    // Keeps empty parts out of every run: the comparison below reads back() and front(), and
    // finish() takes a run that is not empty to hold logins.
    if (part.empty())
        return;
    // Orders mostly follow the rows, so a part usually goes wholly after the rest.
    if (into.empty() || before(into.back().back(), part.front())) {
        into.push_back(std::move(part));
        return;
    }
    // The part overlaps the run, so both become one part. With orders [9, 7] [5, 3] in the run and
    // [6, 1] arriving, 3 does not come before 6, and the result is [9, 7, 6, 5, 3, 1].
    Part merged;
    for (Part& earlier : into)
        merged.insert(merged.end(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    // insert() returns the first element it added, which is where the two sorted halves meet.
    const auto middle
        = merged.insert(merged.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    std::inplace_merge(merged.begin(), middle, merged.end(),
                       [this](const Entry& a, const Entry& b) { return before(a, b); });
    into.clear();
    into.push_back(std::move(merged));
}

void PasswordsViewModel::SectionsInParts::add(const Items& logins, bool stored)
{
    // Parts of another search are dropped at the end; filtering by the new one would open its texts here.
    if (!isCurrent())
        return;
    Part part;
    // This filters by the model's present search text, not by m_search; the check above is what
    // makes them the same.
    for (const auto& item : m_model.filteredItems(logins, m_selection)) {
        // The counters run on across calls. Slices with 3 and 2 matches get -1 to -3 and -4 to -5,
        // and two inserted logins get 1 and 2, so equal keys list as -5 to -1, then 1, 2.
        part.push_back(
            { item->order, item->deletedAt.value_or(distantPast), stored ? -++m_stored : ++m_inserted, item });
    }
    std::sort(part.begin(), part.end(), [this](const Entry& a, const Entry& b) { return before(a, b); });
    if (m_selection.kind() != SidebarSelection::Kind::vault) {
        merge(m_ungrouped, std::move(part));
        return;
    }
    // Splitting a sorted part leaves each piece sorted, as merge() needs, so the groups are not
    // sorted again.
    QHash<QUuid, Part> grouped;
    Part ungrouped;
    for (Entry& entry : part) {
        if (entry.item->group)
            grouped[entry.item->group->id].push_back(std::move(entry));
        else
            ungrouped.push_back(std::move(entry));
    }
    for (auto run = grouped.begin(); run != grouped.end(); ++run)
        merge(m_grouped[run.key()], std::move(run.value()));
    merge(m_ungrouped, std::move(ungrouped));
}

std::vector<PasswordsViewModel::Section> PasswordsViewModel::SectionsInParts::finish(const Items& inserted,
                                                                                     const Groups& groups)
{
    // Once the search text has changed this adds nothing, and the result holds just the earlier
    // parts; isCurrent() tells a caller whether it still fits.
    add(inserted, false);
    // Takes the run by value, so its parts are freed on return. The callers exchange their run for
    // an empty one, which is why a second finish() would not find these logins again.
    const auto take = [](Run run) {
        Items items;
        // Summed first so that the pointers move into one allocation: parts of 500 and 300 reserve
        // 800.
        std::size_t count = 0;
        for (const Part& part : run)
            count += part.size();
        items.reserve(count);
        for (Part& part : run) {
            for (Entry& entry : part)
                items.push_back(std::move(entry.item));
        }
        return items;
    };
    switch (m_selection.kind()) {
    case SidebarSelection::Kind::trash:
        return { { QStringLiteral("trash"), QString(), take(std::exchange(m_ungrouped, {})) } };
    case SidebarSelection::Kind::group:
    case SidebarSelection::Kind::ungrouped:
        return { { QStringLiteral("group"), QString(), take(std::exchange(m_ungrouped, {})) } };
    case SidebarSelection::Kind::vault:
        break;
    }
    // As groupedSections makes them.
    Groups sorted = groups;
    // Groups go lowest order first, the opposite of the logins inside them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    std::vector<Section> result;
    for (const auto& group : sorted) {
        // Looked up with find(), as operator[] would add an empty run for a group without logins.
        // Such a group gets no section.
        const auto members = m_grouped.find(group->id);
        if (members != m_grouped.end() && !members->empty())
            result.push_back(
                { UuidText::format(group->id), group->decryptedName(), take(std::exchange(*members, {})) });
    }
    // The title sets these logins apart from the groups above; with no group section there is
    // nothing to set them apart from, so it stays empty.
    if (!m_ungrouped.empty())
        result.push_back({ QStringLiteral("ungrouped"), result.empty() ? QString() : tr("Other"),
                           take(std::exchange(m_ungrouped, {})) });
    return result;
}

QString PasswordsViewModel::decryptedService(const PassItem& item)
{
    return textCache().text(item.encryptedService, item.service);
}

QString PasswordsViewModel::decryptedNickname(const PassItem& item)
{
    return textCache().text(item.encryptedNickname, item.nickname);
}

// The catalogue is not replaced once made, so the reference holds for as long as the view model
// lives.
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
    // An empty text equals QString(), so this drops a missing nickname or an unnamed group: "Work"
    // and "" give "Work" without a trailing dot.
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
    // Shared by both ways to fail, encrypting and saving. The space is added outside tr() so that
    // translations need not keep it.
    const QString prefix = tr("Failed to save item:") + u' ';
    try {
        // The new value is complete before it is assigned, so a throw leaves the login's old one
        // in place. The optional is spelled out because QByteArray and nullopt have no common type
        // for ?: to pick.
        item.encryptedTOTPURI = account ? std::optional<QByteArray>(encryptString(account->uri())) : std::nullopt;
    } catch (const std::exception& error) {
        context.rollback();
        report(error, prefix);
        return;
    }
    save(context, prefix);
}
