/*
 * Supplies the sidebar's counts and group rows, and carries out the group edits and drops made
 * there. A section takes one of two roads: those with a stored record type go through
 * withStoredTypes to the ModelContext, audio goes to the AudioLibrary, and codes are counted from
 * PassItem rows. A failed fetch or count shows as nothing, while a failed edit is caught and
 * passed to report(). Figures are not cached; contentChanged says when to read them again. The
 * naming prompt lives in m_prompt and m_promptText, opened by beginCreate or beginRename and
 * closed by submitPrompt.
 */
#include "app/sidebar/SidebarViewModel.h"

#include "app/editing/PasteLimit.h"
#include "app/shell/AppModel.h"
#include "common/Error.h"
#include "common/UuidText.h"
#include "vault/files/AudioLibrary.h"
#include "vault/lifecycle/GroupManagement.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContext.h"

#include <QRegularExpression>
#include <algorithm>
#include <type_traits>

namespace {

// The rows show what can be read; a store that cannot be read shows as empty.
template<typename T> std::vector<std::shared_ptr<T>> fetchOrEmpty(ModelContext& context)
{
    try {
        return context.fetch<T>();
    } catch (const std::exception&) {
        return {};
    }
}

// A failed count gives a default RecordCounts, so callers read totals without a check of their
// own. `requiredColumn` is only handed on; the codes section uses it to narrow the count.
template<typename T> RecordCounts countsOrEmpty(ModelContext& context, const std::string& requiredColumn = {})
{
    try {
        return context.recordCounts<T>(requiredColumn);
    } catch (const std::exception&) {
        return {};
    }
}

// Calls `body` with the record and group types of a stored section; `fallback` for the others.
template<typename Body, typename Result> Result withStoredTypes(VaultSection section, Body&& body, Result fallback)
{
    // The bodies get empty tag objects, from which their template lambdas deduce the record and
    // group types. Each branch must return the same Result as the fallback, which is why callers
    // wrap their values in an optional or a list of that exact type.
    switch (section) {
    case VaultSection::passwords:
        return body(std::type_identity<PassItem> {}, std::type_identity<PassGroup> {});
    case VaultSection::notes:
        return body(std::type_identity<Note> {}, std::type_identity<NoteGroup> {});
    case VaultSection::documents:
        return body(std::type_identity<DocumentItem> {}, std::type_identity<DocumentGroup> {});
    case VaultSection::photos:
        return body(std::type_identity<PhotoItem> {}, std::type_identity<PhotoAlbum> {});
    case VaultSection::codes:
    case VaultSection::audio:
        break;
    }
    return fallback;
}

} // namespace

size_t qHash(const GroupReference& group, size_t seed) noexcept
{
    // Hashes the same three fields that operator== compares, so equal references hash alike. A
    // reference whose count has changed is therefore a different key.
    return qHashMulti(seed, group.id, group.name, group.count);
}

QString SidebarViewModel::Prompt::id() const
{
    // A create is told apart by its section and a rename by its group alone, so a changed name or
    // count leaves the id as it was.
    return m_kind == Kind::create ? QStringLiteral("create-") + rawValue(m_section)
                                  : QStringLiteral("rename-") + m_group.id;
}

QString SidebarViewModel::Prompt::title() const
{
    const bool album = m_section == VaultSection::photos;
    if (m_kind == Kind::create)
        return album ? SidebarViewModel::tr("New Album") : SidebarViewModel::tr("New Group");
    return album ? SidebarViewModel::tr("Rename Album") : SidebarViewModel::tr("Rename Group");
}

SidebarViewModel::SidebarViewModel(AppModel& app, AudioLibrary& audio, ModelContext& context, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_audio(audio)
    , m_context(context)
{
    // A rollback changes what a fetch returns just as a save does, so both are forwarded. The
    // signal carries no section: listeners read all their figures anew.
    connect(&context, &ModelContext::didSave, this, &SidebarViewModel::contentChanged);
    connect(&context, &ModelContext::didRollback, this, &SidebarViewModel::contentChanged);
    const AudioLibrary* library = &audio;
    // One loop can connect these five because the signals share one member pointer type; a signal
    // with other parameters would need its own connect.
    for (const auto signal :
         { &AudioLibrary::recordingsChanged, &AudioLibrary::othersChanged, &AudioLibrary::deletedRecordingsChanged,
           &AudioLibrary::deletedOthersChanged, &AudioLibrary::groupsChanged })
        connect(library, signal, this, &SidebarViewModel::contentChanged);
}

void SidebarViewModel::setPrompt(const std::optional<Prompt>& prompt)
{
    // Equality covers the group's name and count too, so a rename of the same group with a newer
    // count is announced as a new prompt.
    if (m_prompt == prompt)
        return;
    m_prompt = prompt;
    emit promptChanged();
}

void SidebarViewModel::setPromptText(const QString& text)
{
    if (m_promptText == text)
        return;
    m_promptText = text;
    emit promptTextChanged();
}

void SidebarViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void SidebarViewModel::report(const std::exception& error)
{
    // A repeated failure must show again even with the same text.
    m_errorMessage.reset();
    setErrorMessage(Error::describe(error, "SidebarViewModel"));
}

void SidebarViewModel::beginCreate(VaultSection section)
{
    // The text is set before the prompt, so a listener on promptChanged already finds the text
    // that the field starts with.
    setPromptText(QString());
    setPrompt(Prompt::create(section));
}

void SidebarViewModel::beginRename(VaultSection section, const GroupReference& group)
{
    setPromptText(group.name);
    setPrompt(Prompt::rename(section, group));
}

void SidebarViewModel::submitPrompt(ModelContext& context, AudioLibrary& audio)
{
    // Text and prompt are taken as copies: the calls below can lead to signals, and a slot that
    // sets either member then leaves the submitted values alone.
    const QString text = m_promptText;
    // Longer than a name holds, from wherever it came: refused as the name field refuses it.
    if (m_prompt && text.size() > PasteLimit::maxNameLength) {
        // The length is in UTF-16 units, so a character outside the basic plane counts as two. A
        // text of exactly maxNameLength still passes.
        setErrorMessage(PasteLimit::refusal(PasteLimit::maxNameLength));
    } else if (m_prompt) {
        const Prompt prompt = *m_prompt;
        try {
            if (prompt.kind() == Prompt::Kind::create) {
                if (prompt.section() == VaultSection::audio)
                    audio.createGroup(text);
                else
                    createGroup(text, prompt.section(), context);
            } else if (prompt.section() == VaultSection::audio) {
                // The group is looked up by id again, since the prompt's reference may be older
                // than the library's list. When the id is gone, nothing is renamed and no message
                // appears.
                const QList<AudioGroup>& groups = audio.groups();
                const auto it = std::find_if(groups.cbegin(), groups.cend(),
                                             [&](const AudioGroup& group) { return group.id == prompt.group().id; });
                if (it != groups.cend())
                    audio.renameGroup(it->id, text);
            } else {
                renameGroup(prompt.group().id, text, prompt.section(), context);
            }
        } catch (const std::exception& error) {
            report(error);
        }
    }
    // The prompt closes after success, refusal and failure alike. The typed text stays in
    // m_promptText until something sets it again.
    setPrompt(std::nullopt);
}

bool SidebarViewModel::moveItems(const QStringList& ids, const std::optional<QString>& toGroup, VaultSection section,
                                 ModelContext& context, AudioLibrary& audio)
{
    try {
        // Audio items are updated one at a time. If the third of five throws, the first two have
        // already been updated, and the drop is still reported as failed.
        if (section == VaultSection::audio) {
            for (const QString& id : ids) {
                // Looked up anew each time: every update replaces the lists.
                for (const QList<AudioItem>* list : { &audio.recordings(), &audio.others() }) {
                    // An id found in neither list is passed over, and the move as a whole still
                    // returns true.
                    const auto it = std::find_if(list->cbegin(), list->cend(),
                                                 [&](const AudioItem& item) { return item.id == id; });
                    if (it != list->cend()) {
                        // A copy, because updateItem replaces the list that `it` points into. The
                        // title goes back unchanged, so the call asks for a new group only.
                        const AudioItem item = *it;
                        audio.updateItem(item.id, item.title, toGroup);
                        break;
                    }
                }
            }
            return true;
        }
        moveItemsToGroup(ids, toGroup, section, context);
        return true;
    } catch (const std::exception& error) {
        report(error);
        return false;
    }
}

std::optional<RecordCounts> SidebarViewModel::storedCounts(VaultSection section) const
{
    // None means that the section has no record type of its own. A count that failed is present
    // but default, so callers can tell the two apart.
    return withStoredTypes(
        section,
        [&]<typename R, typename G>(std::type_identity<R>, std::type_identity<G>) {
            return std::optional<RecordCounts>(countsOrEmpty<R>(m_context));
        },
        std::optional<RecordCounts>());
}

QList<GroupReference> SidebarViewModel::storedGroupReferences(VaultSection section, const RecordCounts& counts) const
{
    return withStoredTypes(
        section,
        [&]<typename R, typename G>(std::type_identity<R>, std::type_identity<G>) {
            auto groups = fetchOrEmpty<G>(m_context);
            // Rows follow the stored `order`; groups that share a value keep the order in which
            // the fetch gave them.
            std::stable_sort(groups.begin(), groups.end(),
                             [](const auto& a, const auto& b) { return a->order < b->order; });
            QList<GroupReference> result;
            // The tally is looked up by the group object itself, and only its live part reaches
            // the row: a group with 4 live and 2 deleted records shows 4.
            for (const auto& group : groups)
                result.append(
                    { UuidText::format(group->id), group->decryptedName(), int(counts.of(group.get()).live) });
            return result;
        },
        QList<GroupReference> {});
}

SidebarViewModel::Counts SidebarViewModel::counts(VaultSection selected) const
{
    Counts result;
    // The tallies are kept from this pass, so that the chosen section's rows, ungrouped figure and
    // trash come from the same count as its item total.
    std::map<VaultSection, RecordCounts> stored;
    for (const VaultSection section : allVaultSections) {
        if (std::optional<RecordCounts> counts = storedCounts(section)) {
            const RecordCounts::Tally total = counts->total();
            // Deleted records are left out of the item figure but still make the vault count as
            // holding records: 0 live and 2 deleted shows 0 and sets the flag.
            result.items[section] = int(total.live);
            result.vaultHoldsRecords = result.vaultHoldsRecords || total.live + total.deleted > 0;
            stored.emplace(section, std::move(*counts));
        } else {
            // Codes and audio arrive here. Codes leave the flag alone, since they are PassItem
            // rows, which the passwords section tallies; audio is added after the loop.
            result.items[section] = itemCount(section);
        }
    }
    const AudioLibrary& audio = m_audio;
    result.vaultHoldsRecords = result.vaultHoldsRecords || !audio.recordings().isEmpty() || !audio.others().isEmpty();
    if (const auto found = stored.find(selected); found != stored.end()) {
        result.groups = storedGroupReferences(selected, found->second);
        // Asking for the null group gives the records that belong to none. The trash below takes
        // the deleted records of the whole section, whatever group they were in.
        result.ungrouped = int(found->second.of(nullptr).live);
        result.trash = int(found->second.total().deleted);
    } else {
        // Audio gets its figures from the library's lists. For codes storedCounts has nothing, so
        // the group list is empty.
        result.groups = groupReferences(selected);
        result.ungrouped = ungroupedCount(selected);
        result.trash = trashCount(selected);
    }
    return result;
}

int SidebarViewModel::itemCount(VaultSection section) const
{
    if (section == VaultSection::audio)
        return int(m_audio.recordings().size() + m_audio.others().size());
    // Codes have no record type of their own: the count runs over PassItem and names the column
    // that holds the two-factor account.
    if (section == VaultSection::codes)
        return int(countsOrEmpty<PassItem>(m_context, "encryptedTOTPURI").total().live);
    return int(storedCounts(section).value_or(RecordCounts {}).total().live);
}

QList<GroupReference> SidebarViewModel::groupReferences(VaultSection section) const
{
    if (section == VaultSection::audio) {
        const AudioLibrary& audio = m_audio;
        QList<GroupReference> result;
        // Rows keep the library's own order, with no sorting here. Each group walks both live
        // lists, so 2 matching recordings and 1 other item give a count of 3.
        for (const AudioGroup& group : audio.groups()) {
            int count = 0;
            for (const QList<AudioItem>* list : { &audio.recordings(), &audio.others() })
                count += int(std::count_if(list->cbegin(), list->cend(),
                                           [&](const AudioItem& item) { return item.groupID == group.id; }));
            result.append({ group.id, group.name, count });
        }
        return result;
    }
    const std::optional<RecordCounts> counts = storedCounts(section);
    // Codes have no counts and so no group rows; the other sections reuse the tally just made for
    // their rows.
    return counts ? storedGroupReferences(section, *counts) : QList<GroupReference> {};
}

int SidebarViewModel::ungroupedCount(VaultSection section) const
{
    if (section == VaultSection::audio) {
        const AudioLibrary& audio = m_audio;
        int count = 0;
        for (const QList<AudioItem>* list : { &audio.recordings(), &audio.others() })
            count += int(std::count_if(list->cbegin(), list->cend(),
                                       [](const AudioItem& item) { return !item.groupID.has_value(); }));
        return count;
    }
    return int(storedCounts(section).value_or(RecordCounts {}).of(nullptr).live);
}

int SidebarViewModel::trashCount(VaultSection section) const
{
    if (section == VaultSection::audio)
        return int(m_audio.deletedRecordings().size() + m_audio.deletedOthers().size());
    return int(storedCounts(section).value_or(RecordCounts {}).total().deleted);
}

bool SidebarViewModel::vaultHoldsRecords() const
{
    // Leaves at the first section that holds anything. counts() works out the same answer during
    // its own pass, so the two conditions must be changed together.
    for (const VaultSection section : allVaultSections) {
        if (const std::optional<RecordCounts> counts = storedCounts(section)) {
            const RecordCounts::Tally total = counts->total();
            if (total.live + total.deleted > 0)
                return true;
        }
    }
    return !m_audio.recordings().isEmpty() || !m_audio.others().isEmpty();
}

std::optional<SidebarViewModel::MoveOptions> SidebarViewModel::moveOptions(const QList<GroupReference>& groups,
                                                                           const GroupReference& group)
{
    // indexOf compares id, name and count, so a reference taken before its count changed is not
    // found and gives no options.
    const qsizetype index = groups.indexOf(group);
    if (index < 0)
        return std::nullopt;
    // In a list of three, index 0 can only move down, 1 can move both ways and 2 only up. A single
    // group can move neither way.
    return MoveOptions { int(index), index > 0, index < groups.size() - 1 };
}

QStringList SidebarViewModel::movedIDs(const QStringList& ids, QList<int> sources, int destination)
{
    // unique() drops only equal neighbours, so the sort has to come first. With four ids, the
    // sources 3, 1, 1, 9 end up as 1, 3.
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    sources.removeIf([&](int source) { return source < 0 || source >= ids.size(); });
    // For four ids, -2 becomes 0 and 9 becomes 4, which means the end of the list.
    destination = std::clamp(destination, 0, int(ids.size()));
    QStringList moving;
    QStringList staying;
    int insertAt = 0;
    for (int i = 0; i < ids.size(); ++i) {
        // `destination` counts places in the old list, while `insertAt` is the same place among
        // the entries that stay. For A B C D with source 0 and destination 3, B and C are staying
        // when i reaches 3, so insertAt is 2 and the result is B C A D.
        if (i == destination)
            insertAt = int(staying.size());
        if (sources.contains(i))
            moving.append(ids[i]);
        else
            staying.append(ids[i]);
    }
    // The loop ends one short of the list's length, so a destination at the very end is never met
    // inside it.
    if (destination == ids.size())
        insertAt = int(staying.size());
    // Each insertion pushes the rest back by one, so adding i keeps the moved entries in their
    // order: A B C D with sources 0 and 1 and destination 4 gives C D A B.
    for (int i = 0; i < moving.size(); ++i)
        staying.insert(insertAt + i, moving[i]);
    return staying;
}

void SidebarViewModel::moveGroups(const QList<GroupReference>& groups, const QList<int>& sources, int destination,
                                  VaultSection section)
{
    QStringList ids;
    for (const GroupReference& group : groups)
        ids.append(group.id);
    const QStringList moved = movedIDs(ids, sources, destination);
    // Dropping a row on its own place changes nothing: in A B C, moving entry 1 to destination 1
    // or 2 gives A B C again.
    if (moved == ids)
        return;
    try {
        if (section == VaultSection::audio)
            m_audio.reorderGroups(moved);
        else
            reorderGroups(moved, section, m_context);
    } catch (const std::exception& error) {
        report(error);
    }
}

void SidebarViewModel::removeGroup(const GroupReference& group, VaultSection section)
{
    // The selection leaves the group before the delete, so the sidebar does not point at a group
    // that is gone. If the delete then fails, the selection stays on the whole section.
    const SidebarSelection selection = m_app.selection();
    if (selection.kind() == SidebarSelection::Kind::group && selection.section() == section
        && selection.groupID() == group.id)
        m_app.setSelection(SidebarSelection::vault(section));
    try {
        if (section == VaultSection::audio) {
            // An id that the library does not list is passed over without a message, as when the
            // group went away in the meantime.
            const QList<AudioGroup>& groups = m_audio.groups();
            if (std::any_of(groups.cbegin(), groups.cend(), [&](const AudioGroup& g) { return g.id == group.id; }))
                m_audio.deleteGroup(group.id);
        } else {
            deleteGroup(group.id, section, m_context);
        }
    } catch (const std::exception& error) {
        report(error);
    }
}

bool SidebarViewModel::drop(const QStringList& texts, const std::optional<QString>& toGroup)
{
    // The ids of all texts are joined first, so one drop makes one moveItems call with one result.
    // The section comes from the current selection, not from the dropped text.
    QStringList ids;
    for (const QString& text : texts)
        ids.append(droppedIDs(text));
    return moveItems(ids, toGroup, m_app.selection().section(), m_context, m_audio);
}

QStringList SidebarViewModel::droppedIDs(const QString& text)
{
    QStringList ids;
    // A run of line breaks is one separator, so "a\r\n\r\nb" gives two ids. A line of spaces alone
    // survives the split and is dropped after trimming. Order and duplicates are kept.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const QString id = line.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}
