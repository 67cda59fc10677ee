#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The rows of the fill window's list: section headings and logins. A login row keeps only what it
// shows and the login's id, never the password.
class CredentialListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        HeadingRole = Qt::UserRole + 1,
        UsernameRole,
        DomainRole,
    };

    struct Row
    {
        // Empty for a login's row.
        QString heading;
        QUuid id;
        QString title;
        QString username;
        std::optional<QString> domain;
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows);
    const Row& row(int index) const { return m_rows.at(index); }
    bool hasLogins() const { return m_loginCount > 0; }
    // The row of the login `id`, or -1.
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> m_rows;
    int m_loginCount = 0;
};
