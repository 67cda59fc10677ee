#pragma once

#include "app/layout/ListSections.h"
#include "common/UuidText.h"

#include <QAbstractListModel>
#include <QMimeData>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <type_traits>
#include <utility>

// How a dragged row names its item: a record by its UUID, an item kept in a file by its id text.
namespace section_row_ids {

inline QByteArray encode(const QUuid& id)
{
    return UuidText::format(id).toLatin1();
}

inline QByteArray encode(const QString& id)
{
    return id.toUtf8();
}

inline std::optional<QUuid> decode(const QByteArray& data, const QUuid*)
{
    return UuidText::parse(QString::fromLatin1(data));
}

inline std::optional<QString> decode(const QByteArray& data, const QString*)
{
    return data.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(data));
}

} // namespace section_row_ids

// A list model over the rows of a list in sections. The record type must be complete wherever a
// model of it is made.
template<class Item> class SectionRowsModel : public QAbstractListModel
{
public:
    using Rows = SectionRows<Item>;
    using Items = typename Rows::Items;

    explicit SectionRowsModel(QObject* parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

    const std::vector<ListSection<Item>>& sections() const { return m_rows.sections(); }
    // The record of a row; null for a header.
    std::shared_ptr<Item> itemAt(int row) const { return m_rows.item(row); }
    // The row of a record, or -1 when it is not shown (not listed, or in a folded section).
    template<class Id> int rowOf(const Id& id) const { return m_rows.rowOf(id); }
    // The id of the section whose header is at `row`; none for a record's row or a row that is
    // not there.
    std::optional<QString> headerSectionID(int row) const
    {
        if (row < 0 || row >= m_rows.size() || !m_rows.row(row).isHeader())
            return std::nullopt;
        return m_rows.sectionOf(m_rows.row(row)).id;
    }
    // The records listed, folded sections included.
    int itemCount() const { return m_rows.itemCount(); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.size(); }

protected:
    // The roles of a header row besides its title, which it gives as display and accessible text.
    struct HeaderRoles
    {
        int isHeader;
        int count;
        int isCollapsed;
        int sectionID;
    };

    // What the header of `section` answers for `role`; `folded` holds the folded sections' ids.
    static QVariant headerData(const ListSection<Item>& section, int role, const HeaderRoles& roles,
                               const QSet<QString>& folded)
    {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return section.title;
        if (role == roles.isHeader)
            return true;
        if (role == roles.count)
            return static_cast<int>(section.items.size());
        if (role == roles.isCollapsed)
            return folded.contains(section.id);
        if (role == roles.sectionID)
            return section.id;
        return {};
    }

    // The row of `index`, or null for an index outside the rows.
    const typename Rows::Row* rowAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < m_rows.size() ? &m_rows.row(index.row()) : nullptr;
    }

    Rows m_rows;
};

// Rows that can be dragged to another place in their own section while the list is reorderable.
// A dragged row carries only its record's id, under the model's own type: nothing else of the
// record leaves the list. A drop never changes the rows itself: it asks for the new order, and the
// rows follow the store.
template<class Item> class ReorderableRowsModel : public SectionRowsModel<Item>
{
public:
    using typename SectionRowsModel<Item>::Rows;
    using typename SectionRowsModel<Item>::Items;

    explicit ReorderableRowsModel(QString rowMimeType, QObject* parent = nullptr)
        : SectionRowsModel<Item>(parent)
        , m_rowMimeType(std::move(rowMimeType))
    {
    }

    // Whether rows may be dragged at all.
    void setReorderable(bool reorderable) { m_reorderable = reorderable; }
    bool isReorderable() const { return m_reorderable; }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const auto* row = this->rowAt(index);
        if (!row)
            return !index.isValid() && m_reorderable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
        if (row->isHeader())
            return Qt::ItemIsEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_reorderable)
            flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        return flags;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return { m_rowMimeType }; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        for (const QModelIndex& index : indexes) {
            if (const auto item = this->itemAt(index.row())) {
                auto* data = new QMimeData;
                data->setData(m_rowMimeType, section_row_ids::encode(item->id));
                return data;
            }
        }
        return nullptr;
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                         const QModelIndex& parent) const override
    {
        return action == Qt::MoveAction && dropTarget(data, row, parent).has_value();
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override
    {
        const auto move = action == Qt::MoveAction ? dropTarget(data, row, parent) : std::nullopt;
        if (move) {
            if (auto reordered = this->m_rows.reordered(*move))
                reorder(*reordered);
        }
        // The view must not remove or insert rows of its own: the store's save rebuilds the list.
        return false;
    }

protected:
    // A drag ended inside one section: these are its records in their new order.
    virtual void reorder(const Items& items) = 0;

private:
    // Where a drop at `row` (or onto `parent`) moves the dragged record, or nothing.
    std::optional<typename Rows::Move> dropTarget(const QMimeData* data, int row, const QModelIndex& parent) const
    {
        if (!m_reorderable || !data || !data->hasFormat(m_rowMimeType))
            return std::nullopt;
        using Id = std::decay_t<decltype(std::declval<Item>().id)>;
        const auto id = section_row_ids::decode(data->data(m_rowMimeType), static_cast<const Id*>(nullptr));
        if (!id)
            return std::nullopt;
        // Dropped onto a row: in front of it. Past the last row: after the last one.
        const auto& rows = this->m_rows;
        return rows.moveTo(*id, row >= 0 ? row : (parent.isValid() ? parent.row() : rows.size()));
    }

    QString m_rowMimeType;
    bool m_reorderable = false;
};
