#pragma once

#include "features/passwords/PasswordsViewModel.h"

#include <QAbstractListModel>
#include <QUuid>
#include <vector>

// The rows of the passwords list: for each section a header (when it has a title) and, unless the
// section is folded, its logins. Texts come through the screen's model, so each sealed field is
// opened once. A row can be dragged to another place in its own section only.
class PasswordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        isHeaderRole = Qt::UserRole + 1,
        // Logins: the service as typed (for the icon), the line under it, the creation date
        // (QDateTime), whether a two-factor account is stored, the login's id.
        rawServiceRole,
        subtitleRole,
        dateRole,
        hasTOTPRole,
        itemIDRole,
        // Headers: the number of logins listed in the section, whether it is folded.
        countRole,
        isCollapsedRole,
        sectionIDRole,
    };

    static inline const QString rowMimeType = QStringLiteral("application/x-moravelle-password-row");

    explicit PasswordListModel(PasswordsViewModel& viewModel, QObject* parent = nullptr);

    void setSections(std::vector<PasswordsViewModel::Section> sections);
    const std::vector<PasswordsViewModel::Section>& sections() const { return m_rows.sections(); }
    // Whether rows may be dragged at all (not in Recently Deleted, not while searching).
    void setReorderable(bool reorderable) { m_reorderable = reorderable; }

    // The login of a row; null for a header.
    std::shared_ptr<PassItem> itemAt(int row) const;
    // The row of a login, or -1 when it is not listed.
    int rowOf(const QUuid& id) const;
    // The total number of logins listed, folded sections included.
    int itemCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return { rowMimeType }; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Never changes the rows itself: it asks for the new order, and the rows follow the store.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A drag ended inside one section: these are its logins in their new sequence.
    void reorderRequested(const PasswordsViewModel::Items& items);

private:
    using Rows = SectionRows<PassItem>;
    // Where a drop at `row` (or onto `parent`) moves the dragged login, or nothing.
    std::optional<Rows::Move> dropTarget(const QMimeData* data, int row, const QModelIndex& parent) const;

    PasswordsViewModel& m_viewModel;
    Rows m_rows;
    bool m_reorderable = false;
};
