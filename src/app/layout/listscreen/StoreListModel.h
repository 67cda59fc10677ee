#pragma once

#include "app/layout/ListSections.h"
#include "app/layout/listscreen/ListScreenModel.h"
#include "app/layout/listscreen/SearchWarmUp.h"
#include "common/Clock.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DecryptedTextCache.h"
#include "vault/store/ModelContext.h"
#include "vault/store/RecordOrder.h"

#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// The view model of a list screen over records of the store: `Item`s (with `id`, `order`,
// `deletedAt` and `group`) in `Group`s (with `order`). Beside the state every list screen holds, it
// keeps the selected record and the opened texts of the screen, and makes the list's changes, each
// saved at once: a failed save is rolled back and reported through `errorMessage`, so a screen
// only asks. The records are passed in on each call and never kept. Main thread only.
template<class Item, class Group> class StoreListModel : public ListScreenModel
{
public:
    using Record = Item;
    using RecordGroup = Group;
    using Items = std::vector<std::shared_ptr<Item>>;
    using Groups = std::vector<std::shared_ptr<Group>>;
    using Section = ListSection<Item>;

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    // Announces the change only when the value differs.
    void setSelectedID(const std::optional<QUuid>& id)
    {
        if (m_selectedID == id)
            return;
        m_selectedID = id;
        emit selectedIDChanged();
    }

    // Opened field texts of this screen; its rows and detail read through it too.
    DecryptedTextCache& textCache() { return m_textCache; }

    // Opens the searched texts of `items` on workers, those the cache lacks.
    void warmUpSearch(const Items& items)
    {
        // `items` is the screen's list, which outlives this model's runs; a reload starts a new one.
        m_searchWarmUp.start([this, &items](std::size_t index, std::vector<QByteArray>& sealed) {
            if (index >= items.size())
                return false;
            addSearchedTexts(*items[index], sealed);
            return true;
        });
    }
    SearchWarmUp& searchWarmUp() { return m_searchWarmUp; }

    // To "Recently Deleted". The record's selection goes, whatever the save gave.
    void moveToTrash(const std::shared_ptr<Item>& item, ModelContext& context)
    {
        item->deletedAt = Clock::now();
        if (save(context))
            didMoveToTrash(item);
        clearSelection(item->id);
    }

    void restore(const std::shared_ptr<Item>& item, ModelContext& context)
    {
        item->deletedAt.reset();
        if (save(context))
            didRestore(item);
    }

    // Deletes the record for good. Its selection goes first, so that what shows it lets it go
    // before it is gone.
    void deletePermanently(const std::shared_ptr<Item>& item, ModelContext& context)
    {
        clearSelection(item->id);
        context.remove(item);
        if (save(context))
            didDeletePermanently(item);
    }

    // Deletes for good those of `items` that are in "Recently Deleted". The selection goes first,
    // whichever record it was.
    void emptyTrash(const Items& items, ModelContext& context)
    {
        setSelectedID(std::nullopt);
        Items trashed;
        std::copy_if(items.begin(), items.end(), std::back_inserter(trashed),
                     [](const auto& item) { return item->deletedAt.has_value(); });
        deleteTrashed(trashed, context);
    }

    // Null takes the record out of every group.
    void setGroup(const std::shared_ptr<Item>& item, std::shared_ptr<Group> group, ModelContext& context)
    {
        item->group = std::move(group);
        // Left pending, the move would show as done, then ride along with the next save.
        save(context);
    }

    // After a drag within one section: `items` are that section's records in their new sequence.
    // Every other record keeps its place in the whole list ("Recently Deleted" included), and all
    // are numbered again in the list's order.
    void move(const Items& items, ModelContext& context)
    {
        try {
            Items all = context.fetch<Item>();
            sortInListOrder(all);
            QSet<QUuid> moved;
            for (const auto& item : items)
                moved.insert(item->id);
            std::vector<std::size_t> places;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (moved.contains(all[i]->id))
                    places.push_back(i);
            }
            for (std::size_t k = 0; k < places.size() && k < items.size(); ++k)
                all[places[k]] = items[k];
            renumberOrder(all, m_listOrder, context);
        } catch (const std::exception& error) {
            context.rollback();
            report(error);
        }
    }

protected:
    // `listOrder`: forward when the list shows the lowest order first, reverse when the highest.
    explicit StoreListModel(SortOrder listOrder, QObject* parent = nullptr)
        : ListScreenModel(parent)
        , m_listOrder(listOrder)
    {
        // Opened texts go with the key.
        connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] { m_textCache.removeAll(); });
    }

    // Saves; on failure rolls back and reports `prefix` and the error's description.
    bool save(ModelContext& context, const QString& prefix = {})
    {
        try {
            context.save();
            return true;
        } catch (const std::exception& error) {
            context.rollback();
            report(error, prefix);
            return false;
        }
    }

    void clearSelection(const QUuid& id)
    {
        if (m_selectedID == id)
            setSelectedID(std::nullopt);
    }

    // Sorts `items` by order as the list shows them; records of equal order keep their sequence.
    void sortInListOrder(Items& items) const
    {
        const bool ascending = m_listOrder == SortOrder::forward;
        const auto before = [ascending](const auto& a, const auto& b) {
            return ascending ? a->order < b->order : a->order > b->order;
        };
        // The store reads records in one order and a search keeps a part of them in it: already in
        // the list's order, or in exactly the opposite one, which no two equal orders make ambiguous.
        if (std::is_sorted(items.begin(), items.end(), before))
            return;
        if (std::adjacent_find(items.begin(), items.end(), [&](const auto& a, const auto& b) { return !before(b, a); })
            == items.end()) {
            std::reverse(items.begin(), items.end());
            return;
        }
        std::stable_sort(items.begin(), items.end(), before);
    }

    // Adds the sealed fields of `item` that a search reads, in the order it reads them.
    virtual void addSearchedTexts(const Item&, std::vector<QByteArray>&) const { }

    // What a screen does once the store saved a record's move to "Recently Deleted", its restore
    // or its deletion for good (files, reminders); nothing after a failed save.
    virtual void didMoveToTrash(const std::shared_ptr<Item>&) { }
    virtual void didRestore(const std::shared_ptr<Item>&) { }
    virtual void didDeletePermanently(const std::shared_ptr<Item>&) { }

    // Deletes the records of "Recently Deleted" that emptying found: all in one save, so a failure
    // keeps every one of them.
    virtual void deleteTrashed(const Items& trashed, ModelContext& context)
    {
        for (const auto& item : trashed)
            context.remove(item);
        if (!save(context))
            return;
        for (const auto& item : trashed)
            didDeletePermanently(item);
    }

private:
    SortOrder m_listOrder;
    std::optional<QUuid> m_selectedID;
    DecryptedTextCache m_textCache;
    SearchWarmUp m_searchWarmUp { m_textCache };
};
