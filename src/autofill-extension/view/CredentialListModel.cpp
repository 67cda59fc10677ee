/*
 * Feeds the list view from one flat list in which headings and logins are told apart by whether
 * the heading text is empty. setRows replaces everything at once, and the other methods read what
 * it stored.
 */
#include "autofill-extension/view/CredentialListModel.h"

void CredentialListModel::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Headings are not counted, so a list of headings alone still makes hasLogins false.
    m_loginCount = static_cast<int>(
        std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row& row) { return row.heading.isEmpty(); }));
    endResetModel();
}

int CredentialListModel::rowOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // A heading's id is not looked at, so a null id cannot match one; with equal ids the first
        // row wins.
        if (m_rows.at(i).heading.isEmpty() && m_rows.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int CredentialListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CredentialListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.heading.isEmpty() ? row.title : row.heading;
    case HeadingRole:
        return !row.heading.isEmpty();
    case UsernameRole:
        return row.username;
    case DomainRole:
        return row.domain ? QVariant(*row.domain) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags CredentialListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_rows.at(index.row()).heading.isEmpty())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
