#pragma once

#include "common/UuidText.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A record list in sections: one per group while the whole vault is shown, a single untitled one
// elsewhere. A section without a title has no header and cannot fold.
template<class Item> struct ListSection
{
    // A group's identifier text or a fixed word ("ungrouped", "all", "trash", ...); also the key
    // the folded sections are kept by.
    QString id;
    QString title;
    std::vector<std::shared_ptr<Item>> items;

    bool operator==(const ListSection&) const = default;
};

// `items`, already filtered and in order, split by group: a section for each group that has any,
// in the groups' order, then the ungrouped ones, titled `otherTitle` only beside other sections.
// The items are moved, not copied: a copy of each shared pointer touches every record once more.
template<class Item, class Group>
std::vector<ListSection<Item>> groupedSections(std::vector<std::shared_ptr<Item>> items,
                                               std::vector<std::shared_ptr<Group>> groups, const QString& otherTitle)
{
    using Items = std::vector<std::shared_ptr<Item>>;
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    // One pass over the items, however many groups there are.
    QHash<QUuid, Items> byGroup;
    Items ungrouped;
    for (auto& item : items) {
        if (item->group)
            byGroup[item->group->id].push_back(std::move(item));
        else
            ungrouped.push_back(std::move(item));
    }
    std::vector<ListSection<Item>> result;
    for (const auto& group : groups) {
        auto members = byGroup.find(group->id);
        if (members != byGroup.end() && !members->empty())
            result.push_back({ UuidText::format(group->id), group->decryptedName(), std::exchange(*members, {}) });
    }
    if (!ungrouped.empty())
        result.push_back(
            { QStringLiteral("ungrouped"), result.empty() ? QString() : otherTitle, std::move(ungrouped) });
    return result;
}

// The rows of a list in sections: a header for each titled section and, unless that section is
// folded, its items.
template<class Item> class SectionRows
{
public:
    using Items = std::vector<std::shared_ptr<Item>>;
    using Section = ListSection<Item>;

    struct Row
    {
        int section;
        // Index in the section's items; -1 for the header.
        int item;

        bool isHeader() const { return item < 0; }
        bool operator==(const Row&) const = default;
    };

    SectionRows() = default;
    SectionRows(std::vector<Section> sections, const QSet<QString>& folded)
        : m_sections(std::move(sections))
    {
        for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
            const Section& section = m_sections[static_cast<std::size_t>(s)];
            if (!section.title.isEmpty()) {
                m_rows.push_back({ s, -1 });
                if (folded.contains(section.id))
                    continue;
            }
            for (int i = 0; i < static_cast<int>(section.items.size()); ++i)
                m_rows.push_back({ s, i });
        }
    }

    const std::vector<Section>& sections() const { return m_sections; }
    int size() const { return static_cast<int>(m_rows.size()); }
    // `index` must be a row: 0 up to size().
    const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    const Section& sectionOf(const Row& row) const { return m_sections[static_cast<std::size_t>(row.section)]; }

    // The item of a row; null for a header or a row that is not there.
    std::shared_ptr<Item> item(int index) const
    {
        if (index < 0 || index >= size() || row(index).isHeader())
            return nullptr;
        const Row& r = row(index);
        return sectionOf(r).items[static_cast<std::size_t>(r.item)];
    }

    // The row of an item, or -1 when it is not shown (not listed, or in a folded section). `Id` is
    // the type of the items' ids: a record's UUID, or the id text of an item kept in a file.
    template<class Id> int rowOf(const Id& id) const
    {
        // By reference: a copy of each row's pointer costs more than the comparison.
        for (int index = 0; index < size(); ++index) {
            const Row& r = row(index);
            if (!r.isHeader() && sectionOf(r).items[static_cast<std::size_t>(r.item)]->id == id)
                return index;
        }
        return -1;
    }

    // The items listed, folded sections included.
    int itemCount() const
    {
        int count = 0;
        for (const Section& section : m_sections)
            count += static_cast<int>(section.items.size());
        return count;
    }

    // The same sections with the same rows: nothing moved, only what the rows show may differ.
    bool sameRowsAs(const SectionRows& other) const { return m_rows == other.m_rows && m_sections == other.m_sections; }

    // An item moved within its section: from its place to the place in front of `to` (counted
    // before the move; the count for the end).
    struct Move
    {
        int section;
        int from;
        int to;
    };

    // Where the item `id` goes when dropped in front of row `at` (size() for after the last row),
    // or nothing when it is not shown or `at` lies outside its section.
    template<class Id> std::optional<Move> moveTo(const Id& id, int at) const
    {
        const int source = rowOf(id);
        if (source < 0)
            return std::nullopt;
        const int section = row(source).section;
        int place = 0;
        bool inSection = false;
        for (int index = 0; index < size(); ++index) {
            const Row& candidate = row(index);
            if (candidate.section != section || candidate.isHeader())
                continue;
            if (index < at) {
                ++place;
                // Right after a row of the section, or in front of one: still inside it.
                inSection = inSection || index == at - 1;
            } else {
                inSection = inSection || index == at;
                break;
            }
        }
        if (!inSection)
            return std::nullopt;
        return Move { section, row(source).item, place };
    }

    // The items of the move's section in their new order, or nothing when the move changes none.
    std::optional<Items> reordered(const Move& move) const
    {
        return moved(m_sections[static_cast<std::size_t>(move.section)].items, move.from, move.to);
    }

    // `items` with the one at `from` put in front of the one at `to` (counted before the move;
    // the count for the end); nothing when it would stay where it is.
    static std::optional<Items> moved(const Items& items, int from, int to)
    {
        const int count = static_cast<int>(items.size());
        if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1)
            return std::nullopt;
        Items result = items;
        auto item = result[static_cast<std::size_t>(from)];
        result.erase(result.begin() + from);
        result.insert(result.begin() + (to > from ? to - 1 : to), std::move(item));
        return result;
    }

private:
    std::vector<Section> m_sections;
    std::vector<Row> m_rows;
};
